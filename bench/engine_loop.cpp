// Cost of the engine frame per component callback, as the number of components grows.
// Items processed = component callbacks, so the per-item time should stay flat from 1,000 to
// 100,000 components if the loop is linear.
#include <benchmark/benchmark.h>

#include "engine/Log.h"
#include "engine/Runtime.h"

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

// One frame of 0.02 s: one physics step and one update per frame.
void BM_UpdateComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Populate<Ticker>(n, 10);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.02));
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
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
void BM_RoutinesPerFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  auto o = engine::SceneObject::Create("host");
  auto* h = o->AddComponent<Host>();
  for (int i = 0; i < n; ++i) h->StartRoutine(Spin());
  for (auto _ : state) engine::Runtime::Instance().Frame();
  state.SetItemsProcessed(state.iterations() * n);
  engine::Runtime::Reset();
}
BENCHMARK(BM_RoutinesPerFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
