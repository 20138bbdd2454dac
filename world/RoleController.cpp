/*
 * Drives a single object straight from the input axes, with no use of the object registry. Start
 * looks up the character controller and makes sure a camera controller is there; Update turns the
 * object and then moves it.
 */
#include "world/RoleController.h"

#include "core/LOG.h"
#include "engine/ComponentFactory.h"
#include "engine/Input.h"
#include "engine/Transform.h"
#include "world/CameraController.h"

namespace VelGame {

using engine::Vector3;
using VelHelper::LOG;

void RoleController::Start() {
  characterController = GetComponent<engine::physics::CharacterController>();
  if (LOG::UseLog())
    LOG::Log(characterController ? "RoleController: character controller found"
                                 : "RoleController: no character controller",
             gameObject()->name);
  CameraController* cam = GetComponent<CameraController>();
  if (!cam) cam = gameObject()->AddComponent<CameraController>();
  cam->Init();
}

void RoleController::Update() {
  moveDir = Vector3(engine::Input::GetAxis("Horizontal"), 0.0f, engine::Input::GetAxis("Vertical"));
  // Turning comes before the pull is added, so the object stays level. Without input it keeps its
  // last direction.
  if (moveDir != Vector3()) transform()->SetRotation(engine::Quaternion::LookRotation(moveDir));
  moveDir += Vector3(0.0f, kPull, 0.0f);
  // Full forward input gives (0, -100, 1) * 0.09: 0.09 units ahead and 9 down in one frame, before
  // collisions.
  if (engine::physics::CharacterController* cc = characterController.Get()) cc->Move(moveDir * kFrameMove);
}

void RegisterRoleController() {
  if (!engine::ComponentFactory::Instance().IsRegistered("RoleController"))
    engine::ComponentFactory::Register<RoleController>("RoleController");
}

}  // namespace VelGame
