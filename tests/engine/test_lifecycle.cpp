/*
 * Checks when component callbacks run and what destroying, disabling or throwing does to them.
 * Tracer components write "tag:callback" lines into g_trace, and Take hands over the lines
 * gathered since the last call, so each check covers just the steps before it. The fixture sets a
 * manual clock of 0.02 s per frame, which is one physics step, so each frame gives a trace that
 * can be listed in full. Handles of type Ref are read after a destroy to see whether they still
 * count as alive.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {
std::vector<std::string> g_trace;

// Overrides each callback the engine can visit, which the callback mask test relies on: a new
// callback flag in kCallbackAll needs an override here too.
struct Tracer : Component {
  std::string tag;
  explicit Tracer(std::string t) : tag(std::move(t)) {}
  void Add(const char* what) { g_trace.push_back(tag + ":" + what); }
  void Awake() override { Add("Awake"); }
  void OnEnable() override { Add("OnEnable"); }
  void Start() override { Add("Start"); }
  void FixedUpdate() override { Add("FixedUpdate"); }
  void Update() override { Add("Update"); }
  void LateUpdate() override { Add("LateUpdate"); }
  void OnDisable() override { Add("OnDisable"); }
  void OnDestroy() override { Add("OnDestroy"); }
  void OnApplicationPause(bool p) override { Add(p ? "Pause(1)" : "Pause(0)"); }
  void OnApplicationQuit() override { Add("Quit"); }
};

struct Idle : Component {};

struct Thrower : Component {
  void Update() override { throw std::runtime_error("boom in update"); }
};

class Lifecycle : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    g_trace.clear();
  }
};

// Empties the trace as well as returning it. Tests also call it for that effect alone, to drop the
// wake-up lines before the part they check.
std::vector<std::string> Take() {
  auto t = g_trace;
  g_trace.clear();
  return t;
}
}  // namespace

TEST_F(Lifecycle, AwakeAndEnableInsideAddComponentStartBeforeFirstUpdate) {
  auto o = SceneObject::Create("a");
  o->AddComponent<Tracer>("a");
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  Runtime::Instance().Frame();  // 0.02 s: exactly one physics step
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:Start", "a:FixedUpdate", "a:Update", "a:LateUpdate"}));
  Destroy(o);
  Runtime::Instance().Frame();
  // A destroy waits for the end of the frame, so the object still gets a full round of callbacks
  // first.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:FixedUpdate", "a:Update", "a:LateUpdate", "a:OnDisable", "a:OnDestroy"}));
  EXPECT_FALSE(o.IsAlive());
}

TEST_F(Lifecycle, InactiveObjectWakesOnFirstActivation) {
  auto o = SceneObject::Create("a");
  o->SetActive(false);
  o->AddComponent<Tracer>("a");
  // Adding to an inactive object runs no callback at all; Awake is put off until the first
  // activation.
  EXPECT_TRUE(Take().empty());
  Runtime::Instance().Frame();
  EXPECT_TRUE(Take().empty());
  o->SetActive(true);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  o->SetActive(false);
  o->SetActive(true);
  // Awake runs once in a component's life, while OnEnable and OnDisable follow each change.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:OnDisable", "a:OnEnable"}));
}

TEST_F(Lifecycle, DisabledComponentWakesButNeitherEnablesNorStarts) {
  auto o = SceneObject::Create("a");
  o->SetActive(false);
  auto* t = o->AddComponent<Tracer>("a");
  t->SetEnabled(false);
  o->SetActive(true);
  Runtime::Instance().Frame();
  // Awake depends on the object being active, but OnEnable, Start and the updates also need the
  // component to be enabled.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:Awake"}));
  t->SetEnabled(true);
  Runtime::Instance().Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:OnEnable", "a:Start", "a:FixedUpdate", "a:Update", "a:LateUpdate"}));
}

TEST_F(Lifecycle, ParentDeactivationReachesChildrenAndCallbacksRunInCreationOrder) {
  auto p = SceneObject::Create("p");
  auto c = SceneObject::Create("c", p);
  // The child's component is added first on purpose. The order of callbacks follows the creation
  // of the components, not the hierarchy, so "c" comes before "p".
  c->AddComponent<Tracer>("c");
  p->AddComponent<Tracer>("p");
  Runtime::Instance().Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"c:Awake", "c:OnEnable", "p:Awake", "p:OnEnable", "c:Start", "p:Start",
                                              "c:FixedUpdate", "p:FixedUpdate", "c:Update", "p:Update", "c:LateUpdate",
                                              "p:LateUpdate"}));
  p->SetActive(false);
  EXPECT_FALSE(c->activeInHierarchy());
  EXPECT_TRUE(c->activeSelf());
  // Deactivation does go down the hierarchy, parent first. The child's own flag stays set; only
  // its state in the hierarchy changes.
  EXPECT_EQ(Take(), (std::vector<std::string>{"p:OnDisable", "c:OnDisable"}));
  Runtime::Instance().Frame();
  EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, PauseAndQuit) {
  auto o = SceneObject::Create("a");
  o->AddComponent<Tracer>("a");
  Take();
  Runtime::Instance().SetPaused(true);
  Runtime::Instance().SetPaused(true);  // no change, no call
  Runtime::Instance().SetPaused(false);
  Runtime::Instance().Quit();
  // Quit tears the objects down itself, without another frame.
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:Pause(1)", "a:Pause(0)", "a:Quit", "a:OnDisable", "a:OnDestroy"}));
  EXPECT_TRUE(Runtime::Instance().IsQuitRequested());
  EXPECT_EQ(Runtime::Instance().ObjectCount(), 0u);
}

TEST_F(Lifecycle, DestroySemantics) {
  struct Case {
    const char* name;
    float delay;
    bool immediate;
    int framesAlive;  // frames after which the ref still reads alive
  };
  // The 0.1 s delay at 0.02 s per frame leaves the object alive after four frames (0.08 s) and
  // ends it in the fifth. The -1 of the immediate case makes the frame loop run zero times.
  const Case cases[] = {
      {"end of frame", 0.0f, false, 0},
      {"delayed 0.1s at 0.02s frames", 0.1f, false, 4},
      {"immediate", 0.0f, true, -1},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto o = SceneObject::Create("x");
    Ref<Transform> tr = o->transform();
    if (cs.immediate) {
      DestroyImmediate(o);
    } else {
      Destroy(o, cs.delay);
      EXPECT_TRUE(o.IsAlive());  // still there until the end of the frame
    }
    for (int f = 0; f < cs.framesAlive; ++f) {
      Runtime::Instance().Frame();
      EXPECT_TRUE(o.IsAlive()) << "frame " << f;
    }
    if (!cs.immediate) Runtime::Instance().Frame();
    EXPECT_FALSE(o.IsAlive());
    EXPECT_FALSE(tr.IsAlive());
    EXPECT_EQ(o.Get(), nullptr);
    // Get returns null for a dead handle, while the arrow throws, so a use after destroy shows up
    // as an exception that can be caught.
    EXPECT_THROW(o->SetActive(true), std::logic_error);
    // A second destroy of a dead handle is harmless.
    Destroy(o);
    DestroyImmediate(o);
    Runtime::Instance().Frame();
  }
}

TEST_F(Lifecycle, DoubleDestroyCallsOnDestroyOnceAndDestroysChildren) {
  auto p = SceneObject::Create("p");
  auto c = SceneObject::Create("c", p);
  c->AddComponent<Tracer>("c");
  Take();
  Destroy(p);
  Destroy(p);
  // The child is now due to die twice, by its own request and with its parent, and must still get
  // a single OnDestroy.
  Destroy(c);
  Runtime::Instance().Frame();
  auto t = Take();
  EXPECT_EQ(std::count(t.begin(), t.end(), "c:OnDestroy"), 1);
  EXPECT_FALSE(c.IsAlive());
  EXPECT_FALSE(p.IsAlive());
}

TEST_F(Lifecycle, DestroyComponentOnlyAndRefCast) {
  auto o = SceneObject::Create("a");
  auto* t = o->AddComponent<Tracer>("a");
  Ref<Tracer> rt = t;
  Ref<Component> rc = rt;  // derived to base
  EXPECT_EQ(RefCast<Tracer>(rc), rt);
  // A cast to a type the component does not have gives an empty handle and does not throw.
  EXPECT_FALSE(RefCast<Idle>(rc).IsAlive());
  Take();
  DestroyImmediate(rc);
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:OnDisable", "a:OnDestroy"}));
  EXPECT_FALSE(rt.IsAlive());
  EXPECT_TRUE(o.IsAlive());
  EXPECT_EQ(o->GetComponent<Tracer>(), nullptr);
  // The transform cannot be destroyed on its own.
  LogCapture cap;
  // An object needs its transform for as long as it lives, so the request is refused with an error
  // line.
  Destroy(o->transform());
  Runtime::Instance().Frame();
  EXPECT_TRUE(o.IsAlive());
  EXPECT_TRUE(cap.Contains("Transform cannot be destroyed", LogLevel::Error));
}

TEST_F(Lifecycle, RefGenerationSurvivesSlotReuse) {
  auto a = SceneObject::Create("a");
  Ref<SceneObject> old = a;
  DestroyImmediate(a);
  auto b = SceneObject::Create("b");
  // The upper 32 bits of a key hold the slot. This has to hold first, or the checks below would
  // pass without a slot ever being reused.
  ASSERT_EQ(old.Key() >> 32, b.Key() >> 32);  // b has a's slot, with a new generation
  EXPECT_FALSE(old.IsAlive());
  EXPECT_TRUE(b.IsAlive());
  EXPECT_FALSE(old == b);
  Ref<SceneObject> none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Get(), nullptr);
}

// A component may destroy its own object from inside a callback. The handles must read dead at
// once, but the memory has to last until the callback returns, because the code after the call
// still touches members.
TEST_F(Lifecycle, DestroyImmediateOfSelfInsideUpdateIsSafe) {
  struct SelfDestroyer : Component {
    std::string label = "still here";
    bool deadAtOnce = false;
    std::string seenName, seenLabel;
    void Update() override {
      SceneObject* go = gameObject();
      Ref<SelfDestroyer> self = this;
      DestroyImmediate(go);
      deadAtOnce = !self.IsAlive();
      // The memory of both stays valid for the rest of this call (the sanitizer build checks).
      seenName = go->name;
      seenLabel = label;
      g_trace.push_back(deadAtOnce ? "dead at once: " + seenName + ", " + seenLabel : "still alive");
    }
  };
  auto o = SceneObject::Create("a");
  o->AddComponent<SelfDestroyer>();
  Runtime::Instance().Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"dead at once: a, still here"}));
  EXPECT_FALSE(o.IsAlive());
}

TEST_F(Lifecycle, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
  LogCapture cap;
  auto bad = SceneObject::Create("bad");
  // Added before the good tracer, so the exception comes earlier in the update order and would cut
  // off "g" if it ended the phase.
  bad->AddComponent<Thrower>();
  auto good = SceneObject::Create("good");
  good->AddComponent<Tracer>("g");
  struct AwakeThrower : Component {
    void Awake() override { throw std::runtime_error("awake failed"); }
  };
  // The exception from Awake stays inside AddComponent and is logged; the test goes on as usual.
  bad->AddComponent<AwakeThrower>();
  Take();
  Runtime::Instance().Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"g:Start", "g:FixedUpdate", "g:Update", "g:LateUpdate"}));
  bool sawUpdate = false, sawAwake = false;
  for (auto& e : cap.Entries()) {
    if (e.level != LogLevel::Error) continue;
    // The context of the log entry is the name of the object whose callback threw.
    if (e.message.find("boom in update") != std::string::npos && e.context == "bad") sawUpdate = true;
    if (e.message.find("awake failed") != std::string::npos && e.context == "bad") sawAwake = true;
  }
  EXPECT_TRUE(sawUpdate);
  EXPECT_TRUE(sawAwake);
}

TEST_F(Lifecycle, OnlyOverridingComponentsAreVisited) {
  // The mask is worked out from the type: no override gives 0, and an override inherited from a
  // base counts as well.
  EXPECT_EQ(detail::CallbacksOf<Idle>(), 0u);
  EXPECT_EQ(detail::CallbacksOf<Thrower>(), unsigned(kCallbackUpdate));
  EXPECT_EQ(detail::CallbacksOf<Tracer>(), unsigned(kCallbackAll));
  struct Derived : Thrower {};
  EXPECT_EQ(detail::CallbacksOf<Derived>(), unsigned(kCallbackUpdate));
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextPhase) {
  struct Adder : Component {
    bool added = false;
    void Update() override {
      if (!added) {
        added = true;
        gameObject()->AddComponent<Tracer>("n");
      }
    }
  };
  auto o = SceneObject::Create("a");
  o->AddComponent<Adder>();
  Runtime::Instance().Frame();
  // Woken at once; started at the next start point (before the late updates), updated next frame.
  auto t = Take();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0], "n:Awake");
  EXPECT_EQ(t[1], "n:OnEnable");
  EXPECT_EQ(t, (std::vector<std::string>{"n:Awake", "n:OnEnable", "n:Start", "n:LateUpdate"}));
  Runtime::Instance().Frame();
  auto t2 = Take();
  EXPECT_NE(std::find(t2.begin(), t2.end(), "n:Update"), t2.end());
  // Start must come exactly once over both frames.
  EXPECT_EQ(std::count(t.begin(), t.end(), "n:Start") + std::count(t2.begin(), t2.end(), "n:Start"), 1);
  EXPECT_EQ(t2, (std::vector<std::string>{"n:FixedUpdate", "n:Update", "n:LateUpdate"}));
}

TEST_F(Lifecycle, ComponentAddedInsideAPhysicsStepStartsAndUpdatesInThatFrame) {
  struct StepAdder : Component {
    bool added = false;
    void FixedUpdate() override {
      if (added) return;
      added = true;
      gameObject()->AddComponent<Tracer>("n");
    }
  };
  auto o = SceneObject::Create("a");
  o->AddComponent<StepAdder>();
  Runtime::Instance().Frame();  // one physics step
  // There is no FixedUpdate line, as the step that added the component does not visit it. A start
  // point follows the physics, so Start still comes before this frame's Update.
  EXPECT_EQ(Take(), (std::vector<std::string>{"n:Awake", "n:OnEnable", "n:Start", "n:Update", "n:LateUpdate"}));
}

TEST_F(Lifecycle, DelayedComponentDestroyAndDeactivateSelfInUpdate) {
  struct Hider : Component {
    void Update() override { gameObject()->SetActive(false); }
    void OnDisable() override { g_trace.push_back("hidden"); }
  };
  auto o = SceneObject::Create("a");
  o->AddComponent<Hider>();
  auto* t = o->AddComponent<Tracer>("t");
  Take();
  Runtime::Instance().Frame();
  auto tr = Take();
  // The hider runs first (creation order) and deactivates the object: the tracer's Update and
  // LateUpdate do not run.
  EXPECT_EQ(tr, (std::vector<std::string>{"t:Start", "t:FixedUpdate", "hidden", "t:OnDisable"}));
  o->SetActive(true);
  Ref<Tracer> rt = t;
  // Due after 0.05 s: two frames make 0.04 s and the third 0.06 s. The hider deactivates the
  // object again in the first of them, and the delay runs on regardless.
  Destroy(t, 0.05f);
  Runtime::Instance().RunFrames(2);
  EXPECT_TRUE(rt.IsAlive());
  Runtime::Instance().Frame();
  EXPECT_FALSE(rt.IsAlive());
  EXPECT_TRUE(o.IsAlive());
}

// Callbacks of a dying object try to move its child away, add objects and components to it, wake
// it up and destroy a sibling a second time. None of this may leave an object behind or repeat an
// OnDestroy.
TEST_F(Lifecycle, TeardownCallbacksThatEditTheDyingHierarchyAreSafe) {
  struct Sibling : Tracer {
    using Tracer::Tracer;
  };
  struct Meddler : Component {
    Ref<Component> sibling;
    Ref<SceneObject> child;
    void OnDisable() override {
      if (auto* c = child.Get()) c->transform()->SetParent(nullptr);  // refused while dying
      SceneObject::Create("born during teardown", gameObject());
    }
    void OnDestroy() override {
      // The sibling belongs to the object being torn down, so it is up for destruction by two
      // routes at once.
      DestroyImmediate(sibling);
      gameObject()->AddComponent<Tracer>("late");
      gameObject()->SetActive(true);
      if (auto* s = sibling.Get()) s->SetEnabled(true);
    }
  };
  auto root = SceneObject::Create("root");
  auto kid = SceneObject::Create("kid", root);
  auto* m = root->AddComponent<Meddler>();
  m->sibling = root->AddComponent<Sibling>("s");
  m->child = kid;
  Take();
  DestroyImmediate(root);
  EXPECT_FALSE(root.IsAlive());
  EXPECT_FALSE(kid.IsAlive());
  // Zero also covers the object created in OnDisable, which must not outlive its dying parent.
  EXPECT_EQ(Runtime::Instance().ObjectCount(), 0u);
  auto t = Take();
  EXPECT_EQ(std::count(t.begin(), t.end(), "s:OnDestroy"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "late:Awake"), 0);
}

TEST_F(Lifecycle, ToggleActiveInsideOnEnableSettles) {
  struct Flipper : Component {
    int enables = 0, disables = 0;
    void OnEnable() override {
      // Only the first enable switches the object off, while AddComponent is still running. That
      // gives one enable and one disable; the later activation makes the second enable and stays
      // on.
      if (++enables == 1) gameObject()->SetActive(false);
    }
    void OnDisable() override { ++disables; }
  };
  auto o = SceneObject::Create("o");
  auto* f = o->AddComponent<Flipper>();
  EXPECT_FALSE(o->activeInHierarchy());
  EXPECT_EQ(f->enables, 1);
  EXPECT_EQ(f->disables, 1);
  o->SetActive(true);
  EXPECT_TRUE(o->activeInHierarchy());
  EXPECT_EQ(f->enables, 2);
  Runtime::Instance().Frame();
  // Start waits for a frame, even though the component has been enabled twice by now.
  EXPECT_TRUE(f->started());
}
