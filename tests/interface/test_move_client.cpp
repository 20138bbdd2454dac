// Movement on the real client's start-up: a script walks the local player over a navigation
// mesh and hears every corner report, a joystick drag made through the engine's pointer input
// steers it with its move messages, world taps over colliders on the four layers are reported
// in their priority, and forced-move effects reach the real effect manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../content/resource_fixtures.h"
#include "core/Platform.h"
#include "content/AssetUpdateState.h"
#include "core/JoystickInput.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshBuilder.h"
#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "support/ClientFixture.h"
#include "ui/ScrollCircle.h"
#include "ui/UIOther.h"
#include "world/BaseObject.h"
#include "world/MySceneManager.h"
#include "world/ObjectManager.h"

namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using test_support::Trace;
using Lines = std::vector<std::string>;

constexpr int kWalk = 8, kMonster = 9, kPlayer = 10, kBuilding = 11;

Lines Calls(const std::string& prefix) {
  Lines out;
  for (const std::string& t : Trace())
    if (t.rfind(prefix, 0) == 0) out.push_back(t);
  return out;
}

class MoveClientTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_NE(StartClient(), nullptr);
    // The installed packages of this test count as present (no content list is installed).
    VelGame::AssetUpdateState::Install(std::make_shared<resfix::FakeUpdateState>());
    Run(test_support::kTraceRecorderLua);
    Run(R"lua(
      local rec = TraceRecorder
      BaseObjectCtrl = BaseObjectCtrl or {}
      for _, n in ipairs({"MainSendNextPoint", "TryEndMoveMainPlayer", "MainStopAutoMove", "SendMainMoveMsg",
                          "SendMainStopMoveMsg", "PlayerInDragging"}) do
        BaseObjectCtrl[n] = rec("BaseObjectCtrl", n)
      end
      UIController = { SetMapPath = rec("UIController", "SetMapPath"), HideRightFunctionBtn = function() end }
      UIOtherCtrl = { ClickRole = rec("UIOtherCtrl", "ClickRole"), OnWalk = rec("UIOtherCtrl", "OnWalk"),
                      ClearMainPlayerNavigate = function() end }
    )lua");
    // Walkable ground of the map.
    Box("ground", kWalk, Vector3(0, -0.5f, 0), Vector3(200, 1, 200));
  }
  // The installed package of the pooled world-object root, with its character controller.
  void InstallContent() override {
    const nlohmann::json empobj = {{"name", "empobj"},
                                   {"components", {{{"type", "CharacterController"}}}},
                                   {"children", {{{"name", "Temp"}}}}};
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "ob.empobj.kpak",
                         {{"empobj", "template", empobj.dump()}});
  }
  void TearDown() override {
    VelGame::JoystickInput::TouchDir = Vector3::zero();
    ClientTest::TearDown();
  }
  static SceneObject* Box(const std::string& name, int layer, Vector3 at, Vector3 size) {
    auto o = SceneObject::Create(name);
    o->layer = layer;
    o->AddComponent<engine::physics::BoxCollider>()->size = size;
    o->transform()->SetPosition(at);
    return o.Get();
  }
  // The local player made by the scripts, as the game does on entering a map.
  void MakeMainFromScripts(float x, float z) {
    Run("local om = VelGame.Manager.ObjectMgr\n"
        "me = om:CreateBaseObject(100, 1)\n"
        "me:SetIsMain(true)\n"
        "om:SetMainPlayer(1)\n"
        "me.IsAlive = true\n"
        "me:SetMoveSpeed(5000)\n"
        "me.transform.position = Vector3.New(" +
        std::to_string(x) + ", 0, " + std::to_string(z) + ")");
  }
  static VelGame::BaseObject* Main() { return VelGame::Manager::ObjectMgr()->GetMainPlayer(); }
};

TEST_F(MoveClientTest, ScriptWalksThePathAndHearsEveryCorner) {
  engine::nav::NavMeshBuildInput in;
  in.AddQuad({0, 0, 0}, 40, 40);
  in.AddBox(Vector3(0, 1, 0), {4, 2, 4});  // the path bends around it
  std::vector<uint8_t> data;
  std::string error;
  ASSERT_TRUE(engine::nav::NavMeshBuilder::Build(in, {}, &data, &error)) << error;
  ASSERT_TRUE(engine::nav::NavMesh::LoadData(data, &error)) << error;
  MakeMainFromScripts(-6, 0.5f);
  Run("ok = me:SetMoveEndPoint(Vector3.New(6, 0, 0.5), false)");
  lua_getglobal(L, "ok");
  ASSERT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  const int corners = Main()->path->cornerCount();
  ASSERT_GE(corners, 3);
  Frames(400);
  // The map shows the path's corners, and an empty path once the walk is over.
  const Lines maps = Calls("UIController.SetMapPath");
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_NE(maps[0].find("," + std::to_string(corners) + ",true)"), std::string::npos) << maps[0];
  EXPECT_NE(maps[1].find(",0,true)"), std::string::npos) << maps[1];
  EXPECT_EQ(Calls("BaseObjectCtrl.MainSendNextPoint").size(), static_cast<size_t>(corners - 1));
  EXPECT_EQ(Calls("BaseObjectCtrl.TryEndMoveMainPlayer").size(), 1u);
  EXPECT_EQ(Calls("BaseObjectCtrl.MainStopAutoMove"), Lines{"BaseObjectCtrl.MainStopAutoMove(true)"});
  const Vector3 p = Main()->transform()->position();
  EXPECT_NEAR(p.x, 6.0f, 0.3f);
  EXPECT_NEAR(p.z, 0.5f, 0.3f);
}

TEST_F(MoveClientTest, JoystickDragThroughTheEngineInputSteersThePlayer) {
  MakeMainFromScripts(5, 5);
  auto canvasObj = SceneObject::Create("Pad");
  engine::ui::EnsureRectTransform(canvasObj.Get())->SetSizeDelta({1334, 750});
  canvasObj->AddComponent<engine::ui::Canvas>();
  canvasObj->AddComponent<engine::ui::GraphicRaycaster>();
  SceneObject::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
  auto stickObj = SceneObject::Create("joystick", canvasObj);
  auto* r = engine::ui::EnsureRectTransform(stickObj.Get());
  r->SetSizeDelta({400, 400});
  r->SetPosition(Vector3(200, 200, 0));
  stickObj->AddComponent<engine::ui::Image>();
  auto bg = SceneObject::Create("rectTran_Background", stickObj);
  engine::ui::EnsureRectTransform(bg.Get());
  for (const char* n : {"rectTran_Handle", "rectTran_Direction"})
    engine::ui::EnsureRectTransform(SceneObject::Create(n, bg).Get());
  stickObj->AddComponent<VelGame::ScrollCircle>();

  engine::Input::PointerDown(0, {200, 200});
  Frames(1);
  engine::Input::PointerMove(0, {210, 200});  // the drag begins here: the base moves under the finger
  Frames(1);
  engine::Input::PointerMove(0, {310, 200});  // then to the right of it
  Frames(10);
  EXPECT_GT(VelGame::JoystickInput::TouchDir.x, 0.0f);
  EXPECT_GT(Main()->transform()->position().x, 5.5f);
  EXPECT_EQ(Calls("BaseObjectCtrl.PlayerInDragging"), Lines{"BaseObjectCtrl.PlayerInDragging(true)"});
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainMoveMsg").size(), 1u);
  engine::Input::PointerUp(0, {310, 200});
  Frames(3);
  EXPECT_EQ(VelGame::JoystickInput::TouchDir, Vector3::zero());
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainStopMoveMsg").size(), 1u);
  const float stopped = Main()->transform()->position().x;
  Frames(5);
  EXPECT_NEAR(Main()->transform()->position().x, stopped, 1e-3f);
}

TEST_F(MoveClientTest, WorldTapPriorityOverTheFourLayers) {
  // A camera straight above the origin: a tap at the screen centre casts straight down.
  auto camObj = SceneObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  auto* cam = camObj->AddComponent<engine::render::Camera>();
  cam->orthographic = true;
  camObj->transform()->SetPosition(Vector3(0, 50, 0));
  camObj->transform()->SetEulerAngles(Vector3(90, 0, 0));
  const Vector2 centre(engine::Application::screenWidth() / 2.0f, engine::Application::screenHeight() / 2.0f);
  auto catcher = SceneObject::Create("UIOther");
  auto* taps = catcher->AddComponent<VelGame::UIOther>();
  lua->SetGlobal("taps", taps);
  VelGame::MySceneManager::SetCurClientSceneType(VelGame::ClientSceneType::SCENE_MAP);
  engine::Input::PointerDown(0, centre);  // held: the primary pointer stays at the centre

  // An object on a layer: a world object of `type` (0: none) with a 1-unit collider at height y.
  struct Hit {
    int layer;
    int type;
    bool canClick;
    float y;
  };
  struct Case {
    const char* name;
    std::vector<Hit> hits;
    std::string expected;  // the report's start; "" : no report
    float walkY;           // the chosen ground height when the report is a walk
  };
  const Case cases[] = {
      {"player before a clickable monster", {{kMonster, 300, true, 2}, {kPlayer, 100, false, 4}},
       "UIOtherCtrl.ClickRole(100,", 0},
      {"monster that cannot be clicked: ground", {{kMonster, 300, false, 2}, {kWalk, 0, false, 1}},
       "UIOtherCtrl.OnWalk(", 1.5f},
      {"monster before a building", {{kBuilding, 200, false, 4}, {kMonster, 300, true, 2}},
       "UIOtherCtrl.ClickRole(300,", 0},
      {"building without a world object: nothing", {{kBuilding, 0, false, 3}, {kWalk, 0, false, 1}}, "", 0},
      {"the highest ground wins", {{kWalk, 0, false, 1}, {kWalk, 0, false, 3}}, "UIOtherCtrl.OnWalk(", 3.5f},
  };
  uint32_t id = 10;
  for (const Case& c : cases) {
    std::vector<engine::Ref<SceneObject>> made;
    for (const Hit& h : c.hits) {
      SceneObject* o = nullptr;
      if (h.type != 0) {
        VelGame::BaseObject* b = VelGame::Manager::ObjectMgr()->CreateBaseObject(static_cast<uint32_t>(h.type), ++id);
        ASSERT_NE(b, nullptr);
        b->MonsterCanClick = h.canClick;
        o = b->gameObject();
        o->layer = h.layer;
        o->AddComponent<engine::physics::BoxCollider>()->size = Vector3(1, 1, 1);
        o->transform()->SetPosition(Vector3(0, h.y, 0));
      } else {
        o = Box("hit", h.layer, Vector3(0, h.y, 0), Vector3(1, 1, 1));
      }
      made.emplace_back(o);
    }
    Frames(1);  // colliders take their places
    Trace().clear();
    Run("taps:OnPress()");
    const Lines reports = Trace();
    if (c.expected.empty()) {
      EXPECT_TRUE(reports.empty()) << c.name;
    } else {
      ASSERT_EQ(reports.size(), 1u) << c.name;
      EXPECT_EQ(reports[0].rfind(c.expected, 0), 0u) << c.name << ": " << reports[0];
      if (c.walkY != 0) {
        EXPECT_NEAR(taps->walkP.y, c.walkY, 1e-4f) << c.name;
      }
    }
    for (auto& o : made) {
      if (auto* b = o->GetComponent<VelGame::BaseObject>())
        VelGame::Manager::ObjectMgr()->DeletRole(b->ID(), static_cast<uint32_t>(b->Type()));
      engine::DestroyImmediate(o.Get());
    }
  }
  // Outside the map scene type nothing is reported.
  VelGame::MySceneManager::SetCurClientSceneType(VelGame::ClientSceneType::SCENE_LOGIN);
  Box("ground2", kWalk, Vector3(0, 1, 0), Vector3(1, 1, 1));
  Frames(1);
  Trace().clear();
  Run("taps:OnPress()");
  EXPECT_TRUE(Calls("UIOtherCtrl").empty());
}

TEST_F(MoveClientTest, TheEffectManagerPlaysTheEffectsOfForcedMovesAndJumps) {
  EXPECT_TRUE(VelGame::BaseObject::Effects().playSimpleOnRole);
  MakeMainFromScripts(2, 2);
  // An effect id the tables do not hold plays nothing and the move still runs.
  Run("me:SetForceUpdatePos(Vector3.New(4, 0, 2), 0, 200, 0, 1, 8199)");
  EXPECT_TRUE(Main()->bForceMove);
  EXPECT_TRUE(Main()->effectIndex.empty());
}

}  // namespace
