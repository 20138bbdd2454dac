// The per-frame script looper: a component that ticks the scripts' event tables.
//
//   Update      -> UpdateBeat(deltaTime, unscaledDeltaTime)
//   LateUpdate  -> LateUpdateBeat(), then one incremental step of the script collector
//   FixedUpdate -> FixedUpdateBeat(fixedDeltaTime)
// A handler's error comes out of the hook as LuaException (the engine logs it and ends that
// callback). A closed VM is not ticked.
#pragma once
#include <memory>

#include "engine/Component.h"
#include "engine/lua/LuaState.h"

namespace engine::lua {

class LuaLooper : public engine::Component {
 public:
  // Binds the looper to the VM (after LuaState::Start has defined the entry points).
  void SetState(std::shared_ptr<LuaState> state);
  LuaState* State() const { return state_.get(); }

  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  // The ticks with explicit times (the hooks pass the engine's clock).
  void TickUpdate(float deltaTime, float unscaledDeltaTime);
  void TickLateUpdate();
  void TickFixedUpdate(float fixedDeltaTime);

 private:
  bool Alive() const { return state_ && !state_->IsClosed() && !state_->ClosePending(); }
  std::shared_ptr<LuaState> state_;
  LuaFunction update_;
  LuaFunction lateUpdate_;
  LuaFunction fixedUpdate_;
};

// Resumable script functions: their waits (coroutine.step, coroutine.wait,
// coroutine.waitforendofframe) run as engine routines on `host`. Replaces an earlier host.
void RegisterRoutines(LuaState& state, engine::Component* host);

}  // namespace engine::lua
