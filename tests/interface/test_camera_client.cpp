// The follow camera and the head labels on the real client's start-up: the local player's
// InitCameraController puts the real controller on the main camera, whose late step re-projects
// the real head-label manager's labels; both stop together when the camera is switched off, and
// ResetHeadPos for a destroyed target is a clean script error.
#include <gtest/gtest.h>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/render/Camera.h"
#include "support/ClientFixture.h"
#include "ui/HeadManager.h"
#include "world/CameraController.h"

namespace {

class CameraClientTest : public test_support::ClientTest {};

TEST_F(CameraClientTest, ScriptsDriveTheRealCameraAndLabels) {
  ASSERT_NE(StartClient(), nullptr);
  auto camObj = engine::SceneObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  auto* camera = camObj->AddComponent<engine::render::Camera>();
  auto label = engine::SceneObject::Create("label");
  auto* rect = label->ReplaceTransform<engine::ui::RectTransform>();
  ASSERT_TRUE(VelGame::Manager::HeadMgr() != nullptr);
  auto roleObj = engine::SceneObject::Create("role");
  lua->SetGlobal("player", roleObj->AddComponent<VelGame::BaseObject>());
  Run(R"lua(
    local role = player
    role.transform.position = Vector3.New(0, 0, 20)
    role:InitCameraController()
    cam = GameObject.Find("Main Camera"):GetComponent("CameraController")
    assert(cam ~= nil and cam.distance == 9 and cam.offsetZ > 1.09)
    label = GameObject.Find("label").transform
    VelGame.Manager.HeadMgr:AddHUD(1, 5, role.transform, label, 2)
    assert(VelGame.Manager.HeadMgr:RoleHasHead(1, 5))
    cam:SetShake(0.3, -0.3, 0.6, 0, VelGame.EShakeType.SHAKE_Y)
  )lua");
  Frames(1);
  auto* ctl = camObj->GetComponent<VelGame::CameraController>();
  ASSERT_NE(ctl, nullptr);
  EXPECT_TRUE(ctl->bShake);
  EXPECT_NEAR(camera->transform()->position().y, 9.0f, 1e-4f);
  const engine::Vector2 placed = rect->anchoredPosition();
  EXPECT_NE(placed, engine::Vector2());
  // Switched off: no placement, no shake time, no label pass.
  Run("player:bEnableCameraControl(false); player.transform.position = Vector3.New(5, 0, 20)");
  rect->SetAnchoredPosition(engine::Vector2(1, 1));
  const float shakeTime = ctl->tempTime;
  Frames(2);
  EXPECT_EQ(rect->anchoredPosition(), engine::Vector2(1, 1));
  EXPECT_EQ(ctl->tempTime, shakeTime);
  Run("player:bEnableCameraControl(true)");
  Frames(1);
  EXPECT_NE(rect->anchoredPosition(), engine::Vector2(1, 1));
  EXPECT_NEAR(camera->transform()->position().x, 5.0f, 1e-4f);
  // A destroyed target: the script sees a clean error.
  Run(R"lua(
    Object.DestroyImmediate(player.gameObject)
    local ok, err = pcall(function() VelGame.Manager.HeadMgr:ResetHeadPos(1, 5, 3) end)
    assert(not ok and tostring(err):find("was destroyed"), tostring(err))
    VelGame.Manager.HeadMgr:RemoveHUD(1, 5)
    assert(not VelGame.Manager.HeadMgr:RoleHasHead(1, 5))
  )lua");
}

}  // namespace
