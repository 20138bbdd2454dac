/*
 * Polls Escape on Update and hands a press to the scripts.
 */
#include "core/InputController.h"

#include "engine/Input.h"

namespace VelGame {

void InputController::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) CallScript("UIController", "CloseLatestUI");
}

}  // namespace VelGame
