#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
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
std::vector<std::string> g_log;

struct Host : Component {};

// Each test frame is 0.05 s unless a test changes the step.
class Routines : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    clock_ = UseManualClock(0.05);
    g_log.clear();
    obj_ = SceneObject::Create("host");
    host_ = obj_->AddComponent<Host>();
  }
  ManualClock* clock_ = nullptr;
  Ref<SceneObject> obj_;
  Host* host_ = nullptr;
};

std::string At(const char* what) { return std::string(what) + "@" + std::to_string(Time::frameCount()); }

Routine Steps() {
  g_log.push_back(At("a"));
  co_await WaitFrame();
  g_log.push_back(At("b"));
  co_yield nullptr;
  g_log.push_back(At("c"));
}

// A counter object whose lifetime shows whether the routine frame was destroyed.
struct Probe {
  int* alive;
  explicit Probe(int* a) : alive(a) { ++*alive; }
  ~Probe() { --*alive; }
};

Routine Forever(int* alive, int* ticks) {
  Probe p(alive);
  for (;;) {
    ++*ticks;
    co_await WaitFrame();
  }
}
}  // namespace

TEST_F(Routines, FirstStepRunsAtOnceThenOncePerFrame) {
  host_->StartRoutine(Steps());
  EXPECT_EQ(g_log, (std::vector<std::string>{"a@0"}));
  Frames(2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a@0", "b@1", "c@2"}));
  EXPECT_EQ(Runtime::Instance().RoutineCount(), 0u);
}

TEST_F(Routines, WaitKindsResumeWhenDue) {
  struct Case {
    const char* name;
    std::function<Routine()> make;
    int expectFrame;  // frame on which "done" is logged
  };
  auto secs = [] () -> Routine { co_await WaitSeconds(0.12); g_log.push_back(At("done")); };
  auto real = [] () -> Routine { co_await WaitSecondsRealtime(0.2); g_log.push_back(At("done")); };
  auto eof = [] () -> Routine { co_await WaitEndOfFrame(); g_log.push_back(At("done")); };
  auto fixed = [] () -> Routine { co_await WaitFixedStep(); g_log.push_back(At("done")); };
  const Case cases[] = {
      {"scaled seconds 0.12 at 0.05 per frame", secs, 3},
      {"realtime 0.2", real, 4},
      {"end of frame started between frames", eof, 1},
      {"next physics step", fixed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runtime::Reset();
    UseManualClock(0.05);
    auto o = SceneObject::Create("h");
    auto* h = o->AddComponent<Host>();
    g_log.clear();
    h->StartRoutine(c.make());
    Frames(6);
    EXPECT_EQ(g_log, (std::vector<std::string>{"done@" + std::to_string(c.expectFrame)}));
  }
}

TEST_F(Routines, ScaledWaitFollowsTimeScale) {
  auto r = []() -> Routine { co_await WaitSeconds(0.1); g_log.push_back(At("scaled")); };
  auto rr = []() -> Routine { co_await WaitSecondsRealtime(0.1); g_log.push_back(At("real")); };
  Time::SetTimeScale(0.5f);
  host_->StartRoutine(r());
  host_->StartRoutine(rr());
  Frames(4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"real@2", "scaled@4"}));
  Time::SetTimeScale(-3.0f);
  EXPECT_EQ(Time::timeScale(), 0.0f);
}

TEST_F(Routines, EndOfFrameRunsAfterLateUpdate) {
  struct Late : Component {
    void LateUpdate() override { g_log.push_back(At("late")); }
  };
  obj_->AddComponent<Late>();
  auto r = []() -> Routine {
    for (int i = 0; i < 2; ++i) {
      co_await WaitEndOfFrame();
      g_log.push_back(At("eof"));
    }
  };
  host_->StartRoutine(r());
  Frames(2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"late@1", "eof@1", "late@2", "eof@2"}));
}

TEST_F(Routines, WaitAsyncAndNestedRoutine) {
  auto op = std::make_shared<AsyncOperation>();
  int completions = 0;
  op->OnCompleted([&](AsyncOperation&) { ++completions; });
  auto child = [](std::shared_ptr<AsyncOperation> o) -> Routine {
    g_log.push_back(At("child start"));
    co_await WaitAsync(o);
    g_log.push_back(At("child done"));
  };
  auto parent = [&]() -> Routine {
    co_await child(op);
    g_log.push_back(At("parent after child"));
  };
  host_->StartRoutine(parent());
  Frames(2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"child start@0"}));
  op->SetProgress(0.5f);
  EXPECT_FLOAT_EQ(op->progress(), 0.5f);
  op->Complete();
  op->Complete();
  EXPECT_EQ(completions, 1);
  Frames(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"child start@0", "child done@3", "parent after child@3"}));
}

TEST_F(Routines, ChildExceptionReachesParent) {
  // The child fails after a wait, or in its first step, before it ever waits.
  for (bool waitFirst : {true, false}) {
    SCOPED_TRACE(waitFirst ? "after a wait" : "before the first wait");
    g_log.clear();
    LogCapture cap;
    auto child = [](bool wait) -> Routine {
      if (wait) co_await WaitFrame();
      throw std::runtime_error("child failed");
    };
    auto parent = [&]() -> Routine {
      try {
        co_await child(waitFirst);
      } catch (const std::exception& e) {
        g_log.push_back(std::string("caught ") + e.what());
      }
      co_await WaitFrame();
      throw std::runtime_error("parent failed");
    };
    host_->StartRoutine(parent());
    Frames(3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"caught child failed"}));
    EXPECT_TRUE(cap.Contains("parent failed", LogLevel::Error));
    EXPECT_FALSE(cap.Contains("child failed", LogLevel::Error));  // caught by the parent, not logged
    EXPECT_EQ(Runtime::Instance().RoutineCount(), 0u);
  }
}

TEST_F(Routines, StopByHandleFromOutsideAndInside) {
  int alive = 0, ticks = 0;
  RoutineHandle h = host_->StartRoutine(Forever(&alive, &ticks));
  EXPECT_TRUE(host_->IsRoutineRunning(h));
  Frames(2);
  EXPECT_EQ(ticks, 3);
  host_->StopRoutine(h);
  EXPECT_EQ(alive, 0);  // frame destroyed at once
  EXPECT_FALSE(host_->IsRoutineRunning(h));
  Frames(2);
  EXPECT_EQ(ticks, 3);
  host_->StopRoutine(h);  // again: harmless

  RoutineHandle self;
  auto selfStop = [&]() -> Routine {
    co_await WaitFrame();
    host_->StopRoutine(self);
    g_log.push_back("after stop");  // runs to the next wait
    co_await WaitFrame();
    g_log.push_back("never");
  };
  self = host_->StartRoutine(selfStop());
  Frames(3);
  EXPECT_EQ(g_log, (std::vector<std::string>{"after stop"}));
}

TEST_F(Routines, HostDestroyedOrDeactivatedStopsButDisablingDoesNot) {
  int alive = 0, ticks = 0;
  struct Case {
    const char* name;
    std::function<void(Ref<SceneObject>, Host*)> act;
    bool keepsRunning;
    int ticksAfter;  // one tick at start, one in frame 1, then what follows the act
  };
  const Case cases[] = {
      {"component disabled", [](Ref<SceneObject>, Host* h) { h->SetEnabled(false); }, true, 5},
      {"object deactivated", [](Ref<SceneObject> o, Host*) { o->SetActive(false); }, false, 2},
      {"parent deactivated", [](Ref<SceneObject> o, Host*) { o->transform()->parent()->gameObject()->SetActive(false); }, false, 2},
      // a deferred destroy lets the routine run once more in that frame
      {"component destroyed", [](Ref<SceneObject>, Host* h) { Destroy(h); }, false, 3},
      {"object destroyed immediately", [](Ref<SceneObject> o, Host*) { DestroyImmediate(o); }, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = SceneObject::Create("parent");
    auto o = SceneObject::Create("o", parent);
    auto* h = o->AddComponent<Host>();
    ticks = 0;
    h->StartRoutine(Forever(&alive, &ticks));
    Frames(1);
    c.act(o, h);
    Frames(3);
    EXPECT_EQ(ticks, c.ticksAfter);
    if (!c.keepsRunning) {
      EXPECT_EQ(alive, 0);
    }
    DestroyImmediate(parent);
    EXPECT_EQ(alive, 0);
  }
}

TEST_F(Routines, StartOnInactiveObjectDoesNothing) {
  LogCapture cap;
  obj_->SetActive(false);
  int alive = 0, ticks = 0;
  RoutineHandle h = host_->StartRoutine(Forever(&alive, &ticks));
  EXPECT_FALSE(h);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(cap.Contains("inactive", LogLevel::Warning));
}

TEST_F(Routines, ResetDestroysSuspendedFrames) {
  int alive = 0, ticks = 0;
  host_->StartRoutine(Forever(&alive, &ticks));
  auto nested = [&]() -> Routine { co_await Forever(&alive, &ticks); };
  host_->StartRoutine(nested());
  EXPECT_EQ(alive, 2);
  Runtime::Reset();
  EXPECT_EQ(alive, 0);
}

TEST_F(Routines, InvokeAndInvokeRepeating) {
  int once = 0, rep = 0, named = 0;
  host_->RegisterMethod("Ping", [&] { ++named; });
  host_->Invoke([&] { ++once; }, 0.1f);
  host_->InvokeRepeating([&] { ++rep; }, 0.05f, 0.1f, "rep");
  host_->Invoke("Ping", 0.0f);
  EXPECT_TRUE(host_->IsInvoking());
  EXPECT_TRUE(host_->IsInvoking("rep"));
  EXPECT_FALSE(host_->IsInvoking("other"));
  Frames(1);  // t = 0.05
  EXPECT_EQ(named, 1);
  EXPECT_EQ(once, 0);
  EXPECT_EQ(rep, 1);
  Frames(1);  // t = 0.10
  EXPECT_EQ(once, 1);
  EXPECT_EQ(rep, 1);
  Frames(3);  // t = 0.25: repeats at 0.15 and 0.25
  EXPECT_EQ(rep, 3);
  host_->CancelInvoke("rep");
  EXPECT_FALSE(host_->IsInvoking("rep"));
  Frames(4);
  EXPECT_EQ(rep, 3);

  LogCapture cap;
  host_->Invoke("Missing", 0.0f);
  Frames(1);
  EXPECT_TRUE(cap.Contains("Missing", LogLevel::Warning));

  // Invokes keep running while disabled and inactive, and end with the component.
  host_->InvokeRepeating([&] { ++rep; }, 0.0f, 0.05f);
  host_->SetEnabled(false);
  obj_->SetActive(false);
  Frames(2);
  EXPECT_EQ(rep, 5);
  DestroyImmediate(obj_);
  Frames(2);
  EXPECT_EQ(rep, 5);
}

TEST_F(Routines, InvokeRepeatingWithZeroRateCallsOnce) {
  int n = 0;
  host_->InvokeRepeating([&] { ++n; }, 0.0f, 0.0f);
  Frames(5);
  EXPECT_EQ(n, 1);
}

TEST_F(Routines, FixedStepWaitsSeeTheFixedDeltaAndSkipFramesWithoutSteps) {
  clock_->SetStep(0.01);  // a physics step every second frame
  std::vector<float> deltas;
  auto r = [&]() -> Routine {
    for (int i = 0; i < 2; ++i) {
      co_await WaitFixedStep();
      deltas.push_back(Time::deltaTime());
      g_log.push_back(At("step"));
    }
  };
  host_->StartRoutine(r());
  Frames(4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"step@2", "step@4"}));
  EXPECT_EQ(deltas, (std::vector<float>{0.02f, 0.02f}));
}

TEST_F(Routines, FixedStepWaitStartedInsideAStepResumesAtTheNextStep) {
  // 0.05 s frames: two physics steps in the first frame, three in the second.
  struct Starter : Component {
    bool started = false;
    void FixedUpdate() override {
      if (started) return;
      started = true;
      StartRoutine([]() -> Routine {
        g_log.push_back("start@" + std::to_string(Runtime::Instance().physicsStepCount()));
        co_await WaitFixedStep();
        g_log.push_back("resume@" + std::to_string(Runtime::Instance().physicsStepCount()));
      }());
    }
  };
  obj_->AddComponent<Starter>();
  Frames(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"start@1", "resume@2"}));
}

TEST_F(Routines, ExceptionInFirstStepIsLoggedAndNothingRuns) {
  LogCapture cap;
  auto r = []() -> Routine {
    throw std::runtime_error("first step failed");
    co_return;
  };
  RoutineHandle h = host_->StartRoutine(r());
  EXPECT_TRUE(h);
  EXPECT_FALSE(host_->IsRoutineRunning(h));
  bool found = false;
  for (auto& e : cap.Entries())
    if (e.level == LogLevel::Error && e.message.find("first step failed") != std::string::npos && e.context == "host")
      found = true;
  EXPECT_TRUE(found);
  Frames(2);
  EXPECT_EQ(Runtime::Instance().RoutineCount(), 0u);
}

TEST_F(Routines, RoutineDestroyingItsOwnHostEndsSafely) {
  int alive = 0;
  auto r = [&]() -> Routine {
    Probe p(&alive);
    co_await WaitFrame();
    DestroyImmediate(obj_);
    g_log.push_back("continued to the next wait");
    co_await WaitFrame();
    g_log.push_back("never");
  };
  host_->StartRoutine(r());
  EXPECT_EQ(alive, 1);
  Frames(3);
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(obj_.IsAlive());
  EXPECT_EQ(g_log, (std::vector<std::string>{"continued to the next wait"}));
}

TEST_F(Routines, RoutineDestroyingAnotherSuspendedHost) {
  auto victim = SceneObject::Create("victim");
  auto* vh = victim->AddComponent<Host>();
  int alive = 0, ticks = 0;
  vh->StartRoutine(Forever(&alive, &ticks));
  auto killer = [&]() -> Routine {
    co_await WaitFrame();
    DestroyImmediate(victim);
  };
  host_->StartRoutine(killer());
  Frames(3);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(ticks, 2);  // ran in frame 1 (before the killer in start order), then gone
}

TEST_F(Routines, StopAllRoutinesAndHandlesOfOtherHosts) {
  int alive = 0, ticks = 0;
  auto other = SceneObject::Create("other")->AddComponent<Host>();
  RoutineHandle h1 = host_->StartRoutine(Forever(&alive, &ticks));
  host_->StartRoutine(Forever(&alive, &ticks));
  other->StopRoutine(h1);  // not its routine: nothing happens
  EXPECT_TRUE(host_->IsRoutineRunning(h1));
  EXPECT_EQ(alive, 2);
  host_->StopAllRoutines();
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(host_->IsRoutineRunning(h1));
}

TEST_F(Routines, NestedFramesAreDestroyedWhenTheHostGoesMidWait) {
  int alive = 0, ticks = 0;
  auto inner = [&]() -> Routine {
    Probe p(&alive);
    co_await Forever(&alive, &ticks);
  };
  auto outer = [&]() -> Routine {
    Probe p(&alive);
    co_await inner();
  };
  host_->StartRoutine(outer());
  EXPECT_EQ(alive, 3);
  Frames(2);
  EXPECT_EQ(ticks, 3);
  obj_->SetActive(false);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(Runtime::Instance().RoutineCount(), 0u);
}

namespace {
// Logs "<id>" then waits, in turn, for each kind of `pattern` (0 frame, 1 end of frame, 2 physics
// step, 3 scaled seconds), forever.
Routine Cycler(int id, std::vector<int> pattern, std::vector<std::pair<int, int>>* seen) {
  for (size_t turn = 0;; ++turn) {
    const int kind = pattern[turn % pattern.size()];
    seen->push_back({Time::frameCount(), id});
    switch (kind) {
      case 0: co_await WaitFrame(); break;
      case 1: co_await WaitEndOfFrame(); break;
      case 2: co_await WaitFixedStep(); break;
      default: co_await WaitSeconds(0.07); break;
    }
  }
}
}  // namespace

// Routines move between the waits of different phases; within each resumption phase they still
// run in the order they were started, each once, and one started during a phase's walk waits
// for that phase's next walk.
TEST_F(Routines, EachPhaseResumesItsRoutinesInStartOrder) {
  clock_->SetStep(0.03);  // some frames have a physics step, some do not
  std::vector<std::pair<int, int>> seen;  // (frame, id) in resumption order
  const std::vector<std::vector<int>> patterns = {{0}, {1, 0}, {2, 1, 3}, {3, 0, 2}, {0, 1}, {1}, {2}, {3, 1}};
  for (size_t i = 0; i < patterns.size(); ++i) host_->StartRoutine(Cycler(int(i), patterns[i], &seen));
  int lateStarted = 0;
  auto starter = [&]() -> Routine {
    for (;;) {
      co_await WaitFrame();
      if (Time::frameCount() == 3) {
        host_->StartRoutine(Cycler(100, {0}, &seen));  // first step now; then from frame 4 on
        ++lateStarted;
      }
    }
  };
  host_->StartRoutine(starter());
  seen.clear();
  Frames(12);
  ASSERT_EQ(lateStarted, 1);
  // Every routine's turns follow its pattern: count the resumptions per frame and routine.
  std::map<std::pair<int, int>, int> perFrame;
  for (auto& s : seen) ++perFrame[s];
  for (auto& [key, n] : perFrame) EXPECT_LE(n, 3) << "frame " << key.first << " routine " << key.second;
  // Routine 0 waits a frame each turn: once per frame, frames 1..12.
  for (int f = 1; f <= 12; ++f) EXPECT_EQ((perFrame[{f, 0}]), 1) << f;
  // The late routine: its first step on frame 3, then once in each later frame.
  EXPECT_EQ((perFrame[{3, 100}]), 1);
  for (int f = 4; f <= 12; ++f) EXPECT_EQ((perFrame[{f, 100}]), 1) << f;
  // Within one frame, the routines that wait a frame and resume together do so in start order:
  // the ids of routine 0, 4 (every other turn) and 100 appear rising among the frame waiters.
  for (int f = 4; f <= 12; ++f) {
    std::vector<int> order;
    for (auto& s : seen)
      if (s.first == f && (s.second == 0 || s.second == 100)) order.push_back(s.second);
    EXPECT_EQ(order, (std::vector<int>{0, 100})) << f;
  }
}

// Methods registered by name belong to their component alone: removed with a null callable,
// and gone with the component (a new component, wherever it lives, starts with none).
TEST_F(Routines, MethodsByNameBelongToTheirComponent) {
  int a = 0, b = 0;
  host_->RegisterMethod("A", [&] { ++a; });
  host_->RegisterMethod("B", [&] { ++b; });
  auto* other = obj_->AddComponent<Host>();
  EXPECT_FALSE(other->CallMethodByName("A"));
  EXPECT_TRUE(host_->CallMethodByName("A"));
  host_->RegisterMethod("A", nullptr);
  EXPECT_FALSE(host_->CallMethodByName("A"));
  EXPECT_TRUE(host_->CallMethodByName("B"));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  for (int i = 0; i < 20; ++i) {  // freed components' memory is reused by later ones
    DestroyImmediate(obj_->GetComponent<Host>());
    auto* fresh = obj_->AddComponent<Host>();
    EXPECT_FALSE(fresh->CallMethodByName("B")) << i;
    fresh->RegisterMethod("B", [&] { ++b; });
  }
}
