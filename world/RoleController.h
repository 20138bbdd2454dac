// RoleController: the stand-alone mover for scenes without world objects. Each frame it moves
// its object with the object's character controller from the engine's input axes "Horizontal"
// and "Vertical" (a fixed distance per frame, with a constant downward pull), turns the object to
// face the way it moves, and at its first frame sets up the follow camera for its own object.
// Content puts it on a scene object; the scripts do not see it. Main thread only.
#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/physics/CharacterController.h"

namespace VelGame {

class RoleController : public engine::Component {
 public:
  // The motion of one frame is moveDir times this (per frame, not scaled by the frame time).
  static constexpr float kFrameMove = 0.09f;
  // The constant downward pull added to the input direction.
  static constexpr float kPull = -100.0f;

  engine::Ref<engine::physics::CharacterController> characterController;
  engine::Vector3 moveDir;

  void Start() override;
  void Update() override;
};

// The component type "RoleController".
void RegisterRoleController();

}  // namespace VelGame
