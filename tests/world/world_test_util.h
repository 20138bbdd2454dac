// Shared set-up of the scene, sound and map tests: the core fixture's script manager with a bare
// VM whose MySceneCtrl and TriggerEvent modules write every call into the trace, and the data,
// scene and sound managers.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/AppLocalization.h"
#include "content/AssetUpdateState.h"
#include "content/DataManager.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/ComponentFactory.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SettingsStore.h"
#include "engine/audio/Audio.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/scene/SceneManager.h"
#include "support/ScriptManagerFixture.h"
#include "world/MySceneManager.h"
#include "world/SoundManager.h"

namespace world_test {

using test_support::Trace;

// A scratch installed and persistent content tree for tests that load real packages: nothing
// waits for a background download and the language names are installed.
struct ContentFolders {
  // Root of everything written for one test. The installed and the persistent tree both lie below
  // it, so removing this one folder cleans up both.
  std::filesystem::path base;
  std::string streaming;

  // The engine paths are set before Platform is reset and asked for its folders. `streaming` is
  // taken from that answer, and it is where the tests write their packages, so another order could
  // leave it pointing elsewhere.
  void SetUp(const std::string& tag) {
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    // The process id keeps test programs that run at the same time out of each other's folders.
    base = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    // A run that ended early may have left files under the same name, and old packages would make
    // a test for missing content pass or fail wrongly.
    std::filesystem::remove_all(base);
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    streaming = VelHelper::Platform::AssetStreamingPath();
    std::filesystem::create_directories(streaming);
    std::filesystem::create_directories(VelHelper::Platform::AssetPersistenPath());
    // Drops a state that an earlier test installed. Otherwise its waiting packages would still
    // count as not downloaded.
    VelGame::AssetUpdateState::Install(nullptr);
    VelGame::AppLocalization::ResetForTests();
    VelGame::AppLocalization::InstallNameSource();
  }
  // After the fixture's reset.
  void TearDown() {
    std::error_code ec;
    // With the error code given, a folder that cannot be removed does not throw and does not fail
    // the test.
    std::filesystem::remove_all(base, ec);
  }
};

// Base of the world tests. It starts the script manager, defines script modules that record what
// C++ calls, and then adds the managers under test. Derived fixtures call this SetUp first and add
// their own parts after it.
class WorldTest : public test_support::ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    // The factory is one instance for the whole process and outlives a single test. "Camera"
    // stands for the whole render set here, which is registered only if it is not there yet.
    if (!engine::ComponentFactory::Instance().IsRegistered("Camera")) engine::render::RegisterRenderComponents();
    VelGame::RegisterSceneComponents();
    AddScriptManager([](lua_State* L) {
      // Lets the script ask for the scene type in the middle of a notice. The "now" part of the
      // trace line thus shows whether C++ had already changed the type when it called.
      engine::lua::Function(L, "TypeNow", [] { return static_cast<int>(VelGame::MySceneManager::CurClientSceneType()); });
    });
    // The modules exist before the managers are added, so whatever these call from then on finds
    // its functions. The object argument of Call is written as a number, as an object's name or as
    // "nil", which gives lines such as "Call 1 2 42 true _OnEvent 5 nil".
    Run(R"(
      curMap = 0
      MySceneCtrl = {}
      function MySceneCtrl.OnLoadingMap(s) TraceLine("OnLoadingMap " .. s) end
      function MySceneCtrl.OnChangeClientSceneType(p, c)
        TraceLine("OnChangeClientSceneType " .. p .. " " .. c .. " now " .. TypeNow())
      end
      function MySceneCtrl.OnChangeServerSceneType(p, c) TraceLine("OnChangeServerSceneType " .. p .. " " .. c) end
      function MySceneCtrl.SetLight() TraceLine("SetLight") end
      function MySceneCtrl.GetCurMapID() return curMap end
      TriggerEvent = {}
      function TriggerEvent.Call(e, x, id, has, what, obj, last)
        local o = "nil"
        if type(obj) == "number" then o = tostring(obj) elseif obj ~= nil then o = obj.name end
        TraceLine(table.concat({"Call", e, x, id, tostring(has), what, o, tostring(last)}, " "))
      end
    )");
    data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
    scene = AppFacade::Instance()->AddManager<VelGame::MySceneManager>(VelGame::Manager::Name::Scene);
    sound = AppFacade::Instance()->AddManager<VelGame::SoundManager>(VelGame::Manager::Name::Sound);
  }

  // A camera object tagged as the main camera.
  static engine::SceneObject* MakeMainCamera(const std::string& name = "Main Camera") {
    auto o = engine::SceneObject::Create(name);
    o->tag = "MainCamera";
    o->AddComponent<engine::render::Camera>();
    return o.Get();
  }

  VelGame::DataManager* data = nullptr;
  VelGame::MySceneManager* scene = nullptr;
  VelGame::SoundManager* sound = nullptr;
};

}  // namespace world_test
