// Cost of the engine frame per component callback, as the number of components grows.
// Items processed = component callbacks, so the per-item time should stay flat from 1,000 to
// 100,000 components if the loop is linear; the ratio counters say how flat it is.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "side_by_side.h"

namespace {

struct Ticker : engine::Component {
  int n = 0;
  void Update() override { ++n; }
};
struct Stepper : engine::Component {
  int n = 0;
  void FixedUpdate() override { ++n; }
};
struct Idle : engine::Component {};

template <class C>
void Populate(int count, int perObject) {
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  for (int i = 0; i < count / perObject; ++i) {
    auto o = engine::SceneObject::Create("o");
    for (int k = 0; k < perObject; ++k) o->AddComponent<C>();
  }
}

// Median seconds of one frame over `objects` objects of 10 updating components each.
double FrameSecondsPerObject(int objects) {
  Populate<Ticker>(objects * 10, 10);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));
  engine::Runtime::Instance().RunFrames(3);
  const int inner = std::max(1, 20000 / objects);
  const double t = bench::MedianSeconds([] { engine::Runtime::Instance().Frame(); }, 15, inner);
  engine::Runtime::Reset();
  return t / objects;
}

// One frame of 0.02 s: one physics step and one update per frame; 10 components per object.
// At 100,000 components (10,000 objects) the counter `x_100` is the cost per object divided by
// its cost at 100 objects, measured side by side (goal: at most 1.5).
void BM_UpdateComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate<Ticker>(n, 10);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
  if (n >= 100000) {
    const double small = FrameSecondsPerObject(100);
    const double large = FrameSecondsPerObject(n / 10);
    state.counters["ns_per_object_at_100"] = small * 1e9;
    state.counters["ns_per_object"] = large * 1e9;
    state.counters["x_100"] = large / small;
  }
}
BENCHMARK(BM_UpdateComponents)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate<Stepper>(n, 10);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
}
BENCHMARK(BM_PhysicsStepComponents)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Components without per-frame hooks: a frame should cost (almost) nothing per component.
void BM_IdleComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate<Idle>(n, 10);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
}
BENCHMARK(BM_IdleComponents)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Routines resumed once per frame.
engine::Routine Spin() {
  for (;;) co_await engine::WaitFrame();
}
struct Host : engine::Component {};
void StartSpinners(int n) {
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  auto o = engine::SceneObject::Create("host");
  auto* h = o->AddComponent<Host>();
  for (int i = 0; i < n; ++i) h->StartRoutine(Spin());
}
double FrameSecondsPerRoutine(int n) {
  StartSpinners(n);
  engine::Runtime::Instance().RunFrames(3);
  const double t = bench::MedianSeconds([] { engine::Runtime::Instance().Frame(); }, 15, std::max(1, 100000 / n));
  engine::Runtime::Reset();
  return t / n;
}
// At 100,000 routines the counter `x_1000` is the cost per routine divided by its cost at 1,000
// routines, measured side by side (goal: flat, about 1).
void BM_RoutinesPerFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  StartSpinners(n);
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
  if (n >= 100000) {
    const double small = FrameSecondsPerRoutine(1000);
    const double large = FrameSecondsPerRoutine(n);
    state.counters["ns_per_routine_at_1000"] = small * 1e9;
    state.counters["ns_per_routine"] = large * 1e9;
    state.counters["x_1000"] = large / small;
  }
}
BENCHMARK(BM_RoutinesPerFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
