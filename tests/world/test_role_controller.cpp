// The stand-alone mover: its first frame takes the character controller and sets up the follow
// camera on its own object; each frame it faces the input axes and moves a fixed step with a
// downward pull (on flat ground the pull is stopped by the floor).
#include <gtest/gtest.h>

#include "engine/Input.h"
#include "engine/physics/CharacterController.h"
#include "engine/render/Camera.h"
#include "object_test_util.h"
#include "world/CameraController.h"
#include "world/RoleController.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using VelGame::RoleController;

class RoleControllerTest : public object_test::ObjectTest {};

TEST_F(RoleControllerTest, MovesByTheAxesAndSetsUpTheCamera) {
  auto camObj = SceneObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  camObj->AddComponent<engine::render::Camera>();
  auto hero = SceneObject::Create("hero");
  auto* cc = hero->AddComponent<engine::physics::CharacterController>();
  auto* mover = hero->AddComponent<RoleController>();
  Frames(1);
  EXPECT_EQ(mover->characterController.Get(), cc);
  auto* cam = hero->GetComponent<VelGame::CameraController>();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->bInit);

  engine::Input::SetAxis("Horizontal", 1.0f);
  engine::Input::SetAxis("Vertical", 0.0f);
  const Vector3 before = hero->transform()->position();
  Frames(1);
  const Vector3 after = hero->transform()->position();
  EXPECT_NEAR(after.x - before.x, 0.09f, 1e-3f);  // one frame's step, not scaled by frame time
  EXPECT_LT(after.y, before.y);                     // nothing below: the pull takes it down
  EXPECT_NEAR(hero->transform()->forward().x, 1.0f, 1e-4f);
  EXPECT_NEAR(mover->moveDir.y, -100.0f, 1e-4f);

  // No input: it keeps its facing and only falls.
  engine::Input::SetAxis("Horizontal", 0.0f);
  Frames(1);
  EXPECT_NEAR(hero->transform()->forward().x, 1.0f, 1e-4f);
  EXPECT_NEAR(hero->transform()->position().x, after.x, 1e-4f);
}

TEST_F(RoleControllerTest, WithoutACharacterControllerItOnlyTurns) {
  auto hero = SceneObject::Create("hero");
  auto* mover = hero->AddComponent<RoleController>();
  engine::Input::SetAxis("Vertical", -1.0f);
  Frames(2);
  EXPECT_FALSE(mover->characterController);
  EXPECT_EQ(hero->transform()->position(), Vector3());
  EXPECT_NEAR(hero->transform()->forward().z, -1.0f, 1e-4f);
}

}  // namespace
