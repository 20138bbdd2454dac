// The world objects on the real client's start-up: after the wiring of every library and the
// start-up routine, manager 10 is the real object manager, the scripts reach it as
// Manager.ObjectMgr, and CreateBaseObject from a script VM with the client's bindings makes a
// registered world object on the installed "empobj" template. The scripts are a stand-in (the
// demo run, tests/e2e, does the same from the demo's own scripts).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../content/resource_fixtures.h"
#include "../core/test_startup_fakes.h"
#include "app/Wiring.h"
#include "core/AppFacade.h"
#include "core/Main.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaState.h"
#include "engine/physics/CharacterController.h"
#include "world/ObjectManager.h"

namespace fs = std::filesystem;
using VelGame::Manager;

namespace {

class ClientObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    startup_fakes::ResetAll();
    base = fs::temp_directory_path() / ("client_objects_" + std::to_string(::getpid()));
    fs::remove_all(base);
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    // The installed object package "ob.empobj.kpak": a root with a character controller and
    // the placeholder child "Temp", as the demo content has it.
    const nlohmann::json empobj = {
        {"name", "empobj"},
        {"components", {{{"type", "CharacterController"}, {"fields", {{"radius", 0.4}}}}}},
        {"children", {{{"name", "Temp"}}}}};
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "ob.empobj.kpak",
                         {{"empobj", "template", empobj.dump()}});
    VelGame::RegisterAllManagers();
    startup_fakes::RegisterFake<startup_fakes::FakeLua>(Manager::Name::Lua);  // the scripts
    engine::SceneObject::Create("Main")->AddComponent<Main>();
    engine::Runtime::Instance().RunFrames(4);
    // The start-up check that would read the local file list does not run here: every file
    // counts as local, as after a finished check.
    VelGame::AssetUpdateState::Install(std::make_shared<resfix::FakeUpdateState>());
  }
  void TearDown() override {
    startup_fakes::ResetAll();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  fs::path base;
};

TEST_F(ClientObjectsTest, TheRealObjectManagerIsManagerTenAndCreatesFromLua) {
  VelGame::ObjectManager* om = Manager::ObjectMgr();
  ASSERT_NE(om, nullptr);
  EXPECT_EQ(AppFacade::Instance()->GetManager<Manager>(Manager::Name::BaseObject), om);
  EXPECT_EQ(om->gameObject()->name, "Manager");

  auto state = engine::lua::LuaState::Create();
  engine::lua::RunBinders(state->L());
  state->Start();
  state->DoString(R"lua(
    local om = VelGame.Manager.ObjectMgr
    local bo = om:CreateBaseObject(300, 42)
    CREATED = bo ~= nil and bo.ID == 42 and bo.Type == 300 and om:GetRole(300, 42) == bo
    NAME = bo.gameObject.name
    HAS_TEMP = bo.transform:Find("Temp") ~= nil
    NESTED = VelGame.BaseObject.MyEquipEffect.New() ~= nil
  )lua",
                  "=test");
  EXPECT_TRUE(state->GetGlobal<bool>("CREATED"));
  EXPECT_EQ(state->GetGlobal<std::string>("NAME"), "empobj@0");
  EXPECT_TRUE(state->GetGlobal<bool>("HAS_TEMP"));
  EXPECT_TRUE(state->GetGlobal<bool>("NESTED"));

  VelGame::BaseObject* bo = om->GetRole(300, 42);
  ASSERT_NE(bo, nullptr);
  auto* cc = bo->gameObject()->GetComponent<engine::physics::CharacterController>();
  ASSERT_NE(cc, nullptr);
  EXPECT_FLOAT_EQ(cc->radius, 0.4f);
  EXPECT_EQ(cc->center, engine::Vector3(0, 1, 0));
  // The object takes part in the real frame's physics steps.
  bo->SetIsAlive(true);
  bo->SetSkillPlay(0.04f, false);
  engine::Runtime::Instance().RunFrames(5);
  EXPECT_FALSE(bo->bUseSkill);
}

}  // namespace
