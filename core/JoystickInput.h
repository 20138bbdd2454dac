// The joystick's move input and its two one-shot requests, shared by the interface (the
// joystick writes them) and the game world (the local player reads the direction each physics
// step; jumps, cut-scenes and the loading scene raise the requests). The joystick component of
// the interface library derives from this, so its users write ScrollCircle::TouchDir there.
// Main thread only.
#pragma once
#include "engine/Math.h"

namespace VelGame {

struct JoystickInput {
  // x to the right, z forward (screen up), y always 0; each part in -1..1; zero when idle.
  static engine::Vector3 TouchDir;
  // Reset the joystick's display and TouchDir at the next physics step.
  static bool reSet;
  // End the current drag at the next physics step.
  static bool forceEnd;
};

}  // namespace VelGame
