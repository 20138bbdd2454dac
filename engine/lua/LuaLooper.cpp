/*
 * Drives script code from engine frame hooks and engine routines. SetState starts the VM and
 * fetches the entry points, which the Tick methods call while Alive() holds. Separately,
 * __RoutineWait starts WaitThenResume on the host component, which calls the script back after the
 * wait.
 */
#include "engine/lua/LuaLooper.h"

#include "engine/Routine.h"
#include "engine/Time.h"
#include "engine/lua/LuaClass.h"

namespace engine::lua {

void LuaLooper::SetState(std::shared_ptr<LuaState> state) {
  state_ = std::move(state);
  // Cleared before the early return, so a null or closed state leaves no entry points from the
  // previous VM.
  update_ = LuaFunction();
  lateUpdate_ = LuaFunction();
  fixedUpdate_ = LuaFunction();
  if (!state_ || state_->IsClosed()) return;
  state_->Start();
  update_ = state_->GetFunction("__LooperUpdate", false);
  lateUpdate_ = state_->GetFunction("__LooperLateUpdate", false);
  fixedUpdate_ = state_->GetFunction("__LooperFixedUpdate", false);
}

void LuaLooper::Update() { TickUpdate(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()); }
void LuaLooper::LateUpdate() { TickLateUpdate(); }
void LuaLooper::FixedUpdate() { TickFixedUpdate(engine::Time::fixedDeltaTime()); }

void LuaLooper::OnDestroy() {
  update_ = LuaFunction();
  lateUpdate_ = LuaFunction();
  fixedUpdate_ = LuaFunction();
  state_.reset();
}

void LuaLooper::TickUpdate(float deltaTime, float unscaledDeltaTime) {
  if (Alive()) update_.Call(deltaTime, unscaledDeltaTime);
}

void LuaLooper::TickLateUpdate() {
  if (!Alive()) return;
  lateUpdate_.Call();
  // Checked again because a handler run just above may have closed the VM or asked for it.
  if (Alive()) state_->StepGC(0);
}

void LuaLooper::TickFixedUpdate(float fixedDeltaTime) {
  if (Alive()) fixedUpdate_.Call(fixedDeltaTime);
}

namespace {

engine::Routine WaitThenResume(int kind, double value, LuaFunction resume) {
  if (kind == 0) {
    // Waits at least one frame: 0 gives 1, and 2.7 truncates to 2.
    int frames = value < 1 ? 1 : static_cast<int>(value);
    for (int i = 0; i < frames; ++i) co_await engine::WaitFrame();
  } else if (kind == 1) {
    co_await engine::WaitSeconds(value);
  } else {
    co_await engine::WaitEndOfFrame();
  }
  resume.Call();
}

}  // namespace

void RegisterRoutines(LuaState& state, engine::Component* host) {
  // The lambda can outlive the host, so it looks the component up on each call.
  engine::Ref<engine::Component> ref(host);
  Function(state.L(), "__RoutineWait", [ref](int kind, double value, LuaFunction resume) {
    engine::Component* c = ref.Get();
    if (!c) throw ArgError("the routine host of the scripts is gone");
    if (!resume) throw ArgError("no coroutine to resume");
    c->StartRoutine(WaitThenResume(kind, value, std::move(resume)));
  });
}

}  // namespace engine::lua
