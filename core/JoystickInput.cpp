/*
 * Holds the storage of the shared joystick state and, through a core reset hook, returns it to
 * idle with no request pending.
 */
#include "core/JoystickInput.h"

#include "engine/ResetHooks.h"

namespace VelGame {

engine::Vector3 JoystickInput::TouchDir;
bool JoystickInput::reSet = false;
bool JoystickInput::forceEnd = false;

namespace {
const engine::ResetHook kResetJoystickInput(engine::ResetLayer::Core, "core.joystick", [] {
  JoystickInput::TouchDir = engine::Vector3::zero();
  JoystickInput::reSet = false;
  JoystickInput::forceEnd = false;
});
}  // namespace

}  // namespace VelGame
