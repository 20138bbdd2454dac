/*
 * Checks what one engine frame does: how many physics steps it takes, what the time values read,
 * in which order the phases run, and which objects outlive a mass destroy. Where exact numbers
 * matter, a manual clock moves time by a fixed amount per frame, so the expected values can be
 * worked out by hand. Components note what they see in their own fields or in g_trace, which the
 * fixture clears before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {
std::vector<std::string> g_trace;

struct Stepper : Component {
  int steps = 0;
  // The deltas start at -1, which no check here expects, so a callback that never ran cannot pass
  // for a correct reading.
  float fixedDelta = -1.0f;
  float updateDelta = -1.0f;
  bool inFixed = false;
  void FixedUpdate() override {
    ++steps;
    fixedDelta = Time::deltaTime();
    inFixed = Time::inFixedTimeStep();
  }
  void Update() override { updateDelta = Time::deltaTime(); }
};

class Frame : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_trace.clear();
  }
};
}  // namespace

TEST_F(Frame, PhysicsStepsPerFrameCarryTheRemainder) {
  struct Case {
    double step;
    std::vector<int> stepsPerFrame;
  };
  // With a fixed step of 0.02 s, frames of 0.05 s go 0.05 = 2 steps and 0.01 left, then 0.06 = 3
  // steps and nothing left. A 0.5 s frame is cut to 0.1 s, which gives 5 steps, and the lost time
  // is not made up later.
  const Case cases[] = {
      {0.05, {2, 3, 2, 3}},   // 0.05 = 2 steps + 0.01 carried
      {0.02, {1, 1, 1, 1}},
      {0.01, {0, 1, 0, 1}},
      {0.5, {5, 5, 5, 5}},    // capped at 0.1 s of catch-up per frame
      {0.0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // The expected counts assume an empty remainder, so each case starts on a reset runtime.
    Runtime::Reset();
    UseManualClock(c.step);
    auto o = SceneObject::Create("s");
    auto* s = o->AddComponent<Stepper>();
    std::vector<int> got;
    for (size_t f = 0; f < c.stepsPerFrame.size(); ++f) {
      int before = s->steps;
      Runtime::Instance().Frame();
      got.push_back(s->steps - before);
    }
    EXPECT_EQ(got, c.stepsPerFrame);
  }
}

TEST_F(Frame, DeltaReadsAsFixedStepInsidePhysicsAndTimeScaleStopsSteps) {
  UseManualClock(0.05);
  auto o = SceneObject::Create("s");
  auto* s = o->AddComponent<Stepper>();
  Runtime::Instance().Frame();
  EXPECT_FLOAT_EQ(s->fixedDelta, 0.02f);
  EXPECT_TRUE(s->inFixed);
  EXPECT_FLOAT_EQ(s->updateDelta, 0.05f);
  EXPECT_FALSE(Time::inFixedTimeStep());
  // At scale 0 the frames still run and Update is still called, but with a delta of 0, so no time
  // builds up for physics. The unscaled delta stays at 0.05.
  Time::SetTimeScale(0.0f);
  int before = s->steps;
  Runtime::Instance().RunFrames(3);
  EXPECT_EQ(s->steps, before);
  EXPECT_FLOAT_EQ(s->updateDelta, 0.0f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.05f);
}

TEST_F(Frame, TimeValues) {
  ManualClock* clock = UseManualClock(0.1);
  EXPECT_EQ(Time::frameCount(), 0);
  Runtime::Instance().RunFrames(3);
  EXPECT_EQ(Time::frameCount(), 3);
  EXPECT_NEAR(Time::time(), 0.3, 1e-6);
  EXPECT_NEAR(Time::unscaledTime(), 0.3, 1e-6);
  EXPECT_NEAR(Time::realtimeSinceStartup(), 0.3, 1e-6);
  Time::SetTimeScale(2.0f);
  // The scene is marked at time 0.3. The next frame adds 0.1 * 2 = 0.2 scaled seconds, so time
  // reads 0.5 and the time since the load 0.2.
  Runtime::Instance().MarkSceneLoaded();
  Runtime::Instance().Frame();
  EXPECT_NEAR(Time::time(), 0.5, 1e-6);
  EXPECT_NEAR(Time::unscaledTime(), 0.4, 1e-6);
  EXPECT_NEAR(Time::deltaTime(), 0.2, 1e-6);
  EXPECT_NEAR(Time::timeSinceLevelLoad(), 0.2, 1e-6);
  // Moves the real time alone, from 0.4 to 1.4; the frame times stay put until a frame runs.
  clock->AdvanceRealtime(1.0);
  EXPECT_NEAR(Time::realtimeSinceStartup(), 1.4, 1e-6);
  EXPECT_NEAR(Time::unscaledTime(), 0.4, 1e-6);
  EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.02f);
  // Ten more frames of 0.1 s make 14, so the second is counted in unscaled time; at scale 2,
  // scaled time would need just five.
  Runtime::Instance().RunSeconds(1.0);
  EXPECT_EQ(Time::frameCount(), 14);
}

TEST_F(Frame, PhaseOrderWithHooksQueueAndDeferredDestroy) {
  UseManualClock(0.02);
  struct Rec : Component {
    void FixedUpdate() override { g_trace.push_back("FixedUpdate"); }
    void Update() override { g_trace.push_back("Update"); }
    void LateUpdate() override { g_trace.push_back("LateUpdate"); }
    void OnDestroy() override { g_trace.push_back("OnDestroy"); }
  };
  auto o = SceneObject::Create("r");
  o->AddComponent<Rec>();
  auto& rt = Runtime::Instance();
  // EndOfFrame is registered first on purpose: the expected trace then follows from the phases and
  // not from the order of registration.
  const std::pair<FramePhase, const char*> phases[] = {
      {FramePhase::EndOfFrame, "hook:EndOfFrame"}, {FramePhase::BeginFrame, "hook:Begin"},
      {FramePhase::FixedStep, "hook:FixedStep"},   {FramePhase::Update, "hook:Update"},
      {FramePhase::Animators, "hook:Animators"},   {FramePhase::LateUpdate, "hook:LateUpdate"}};
  for (auto& [ph, name] : phases) {
    std::string n = name;
    rt.AddFrameHook(ph, [n] { g_trace.push_back(n); });
  }
  // The trace below goes on past this hook, so an exception in one hook must be logged without
  // ending the frame.
  auto throwing = rt.AddFrameHook(FramePhase::Update, [] { throw std::runtime_error("hook failed"); });
  MainThreadQueue::Instance().Post([] { g_trace.push_back("queued"); });
  // Due invokes run before the routines waiting a frame, both after the updates.
  auto* rec = o->GetComponent<Rec>();
  rec->StartRoutine([]() -> Routine {
    co_await WaitFrame();
    g_trace.push_back("routine");
  }());
  rec->Invoke([] { g_trace.push_back("invoke"); }, 0.0f);
  // Destroyed before the frame, yet the object still gets its callbacks, invoke and routine in it;
  // OnDestroy comes last, after the EndOfFrame hook.
  Destroy(o);
  LogCapture cap;
  rt.Frame();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"queued", "hook:Begin", "FixedUpdate", "hook:FixedStep", "Update",
                                               "hook:Update", "invoke", "routine", "hook:Animators", "LateUpdate",
                                               "hook:LateUpdate", "hook:EndOfFrame", "OnDestroy"}));
  EXPECT_TRUE(cap.Contains("hook failed", LogLevel::Error));
  rt.RemoveFrameHook(throwing);
  g_trace.clear();
  rt.Frame();
  // Just the six hooks are left: the object is gone and the queued call ran once.
  EXPECT_EQ(g_trace.size(), 6u);
  EXPECT_EQ(cap.Count("hook failed"), 1u);
}

TEST_F(Frame, DestroyAllNotKeptSparesKeptRoots) {
  auto kept = SceneObject::Create("Manager");
  DontDestroyOnLoad(kept.Get());
  auto keptChild = SceneObject::Create("child", kept);
  auto gone = SceneObject::Create("scene");
  auto goneChild = SceneObject::Create("child2", gone);
  LogCapture cap;
  DontDestroyOnLoad(goneChild.Get());  // not a root: keeps its root, with a warning
  auto other = SceneObject::Create("other");
  EXPECT_TRUE(cap.Contains("root", LogLevel::Warning));
  Runtime::Instance().DestroyAllNotKept();
  EXPECT_TRUE(kept.IsAlive());
  EXPECT_TRUE(keptChild.IsAlive());
  // Survives because marking its child kept the whole root.
  EXPECT_TRUE(gone.IsAlive());
  EXPECT_FALSE(other.IsAlive());
}

TEST_F(Frame, RealClockRunsFrames) {
  Runtime::Instance().SetClock(std::make_unique<RealClock>());
  Runtime::Instance().SetTargetFrameRate(0);  // unpaced
  Runtime::Instance().RunFrames(3);
  EXPECT_EQ(Time::frameCount(), 3);
  EXPECT_GE(Time::unscaledDeltaTime(), 0.0f);
  EXPECT_GE(Time::realtimeSinceStartupAsDouble(), Time::unscaledTime());
  Runtime::Instance().SetTargetFrameRate(30);
}
