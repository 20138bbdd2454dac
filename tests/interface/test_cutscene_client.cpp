// The cut-scene controller on the real client's start-up: the scripts reach the real manager
// through Manager.MyScript, its physics step calls MyScriptLuaController, the cut-scene camera is
// a copy of the main camera, and a running cut-scene opens the effect gate under "ScriptEffect"
// and stops the object manager's sweep.
#include <gtest/gtest.h>

#include "engine/SceneObject.h"
#include "engine/render/Camera.h"
#include "support/ClientFixture.h"
#include "world/MyScriptController.h"
#include "world/ObjectManager.h"

namespace {

using test_support::Trace;

// Runs a whole cut-scene from Lua and checks its effects in C++. The script installs the Execute
// and Stop callbacks first, then makes the script object and the camera copy, and sets startScript
// last, once the times are at zero. After that the frames drive the controller. Its flags are
// class-wide, so the script and the C++ checks see the same values without passing an object.
class CutSceneClientTest : public test_support::ClientTest {};

TEST_F(CutSceneClientTest, ScriptsRunACutSceneOnTheRealController) {
  ASSERT_NE(StartClient(), nullptr);
  auto camObj = engine::SceneObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  // The copy's field of view isn't set anywhere in the test, so finding 35 on it later shows that
  // CreateCamera took it from here.
  camObj->AddComponent<engine::render::Camera>()->SetFieldOfView(35.0f);
  camObj->transform()->SetPosition({0, 5, -5});
  Run(R"lua(
    MyScriptLuaController = {
      Execute = function()
        TraceLine("Execute")
        local C = VelGame.MyScriptController
        C.fNextTime = C.temptime + 1
      end,
      Stop = function()
        TraceLine("Stop")
        VelGame.MyScriptController.startScript = false
        VelGame.MyScriptController.CurMovieID = 0
      end,
    }
    local ctl = VelGame.Manager.MyScript
    assert(ctl ~= nil)
    local C = VelGame.MyScriptController
    C.Init()
    assert(C.GetScriptObj().name == "ScriptEffect")
    C.CreateCamera()
    C.ShowMainCamera(false)
    C.SetCameraMov(1, Vector3.New(0, 5, -5), Vector3.New(0, 5, 0), 0.5)
    ctl:SetShake(-0.2, 0.2, 0.3, 0, 2)
    C.CurMovieID = 12
    C.temptime = 0
    C.fNextTime = 0
    C.startScript = true
  )lua");
  auto* objects = VelGame::Manager::ObjectMgr();
  ASSERT_NE(objects, nullptr);
  EXPECT_TRUE(VelGame::ObjectManager::CutScene().running());
  EXPECT_EQ(VelGame::ObjectManager::CutScene().root(), VelGame::MyScriptController::GetScriptObj());
  EXPECT_FALSE(camObj->activeSelf());
  engine::SceneObject* copy = VelGame::MyScriptController::objCamera.Get();
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(copy->GetComponent<engine::render::Camera>()->fieldOfView(), 35.0f);
  Frames(30);
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace().front(), "Execute");
  // The camera started at z = -5 and was sent to 0; the 0.3 tolerance is wider than the 0.2 handed
  // to SetShake.
  EXPECT_NEAR(copy->transform()->localPosition().z, 0.0f, 0.3f);
  // Brings on the end: the controller calls Stop, and that Lua callback clears startScript, as
  // checked below.
  Run("VelGame.MyScriptController.nextTime = -1");
  Frames(3);
  EXPECT_EQ(Trace().back(), "Stop");
  EXPECT_FALSE(VelGame::MyScriptController::startScript());
  Run(R"lua(
    VelGame.MyScriptController.ShowMainCamera(true)
    VelGame.MyScriptController.DestroyObjCamera()
  )lua");
  EXPECT_TRUE(camObj->activeSelf());
  EXPECT_EQ(VelGame::MyScriptController::objCamera.Get(), nullptr);
}

}  // namespace
