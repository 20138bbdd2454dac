// Shared set-up of the scene, sound and map tests: a clean engine, facade and settings store, a
// script manager with a bare VM whose MySceneCtrl and TriggerEvent modules write every call into
// a trace, and the data, scene and sound managers.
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
#include "world/MySceneManager.h"
#include "world/SoundManager.h"

namespace world_test {

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// A scratch installed and persistent content tree for tests that load real packages: nothing
// waits for a background download and the language names are installed.
struct ContentFolders {
  std::filesystem::path base;
  std::string streaming;

  void SetUp(const std::string& tag) {
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    base = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    streaming = VelHelper::Platform::AssetStreamingPath();
    std::filesystem::create_directories(streaming);
    std::filesystem::create_directories(VelHelper::Platform::AssetPersistenPath());
    VelGame::AssetUpdateState::Install(nullptr);
    VelGame::AppLocalization::ResetForTests();
    VelGame::AppLocalization::InstallNameSource();
  }
  // After the engine has been torn down.
  void TearDown() {
    VelGame::AppLocalization::ResetForTests();
    VelHelper::Helper::SetLocalizationNameSource(nullptr);
    VelHelper::Platform::ResetForTests();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    engine::Runtime::Reset();
    engine::Application::ResetForTests();
    AppFacade::ResetForTests();
    VelGame::Manager::ResetAccessorCaches();
    engine::SceneManager::ResetForTests();
    VelGame::MySceneManager::ResetClassState();
    VelGame::SoundManager::ResetClassState();
    VelGame::Global::ResetForTests();
    engine::SettingsStore::Instance().DeleteAll();
    engine::AudioLog::Clear();
    engine::AudioListener::ResetState();
    VelHelper::LOG::SetUseError(true);
    VelHelper::LOG::SetUseLog(true);
    Trace().clear();
    if (!engine::ComponentFactory::Instance().IsRegistered("Camera")) engine::render::RegisterRenderComponents();
    VelGame::RegisterSceneComponents();

    lua = AppFacade::Instance()->AddManager<VelGame::LuaManager>(VelGame::Manager::Name::Lua);
    lua->lua = engine::lua::LuaState::Create();
    lua->lua->Start();
    L = lua->lua->L();
    engine::lua::BindMath(L);
    engine::lua::BindEngineCore(L);
    engine::lua::Function(L, "TraceLine", [](const std::string& s) { Trace().push_back(s); });
    engine::lua::Function(L, "TypeNow", [] { return static_cast<int>(VelGame::MySceneManager::CurClientSceneType()); });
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
  void TearDown() override {
    VelGame::TriggerEvent::SetMainPlayerTest(nullptr);
    VelGame::MySceneManager::SetBackgroundDownloadControl(nullptr, nullptr);
    VelGame::MySceneManager::SetJoystickForceEnd(nullptr);
    engine::SceneManager::ResetForTests();
    engine::Runtime::Reset();
    AppFacade::ResetForTests();
    VelGame::Manager::ResetAccessorCaches();
    VelGame::MySceneManager::ResetClassState();
    VelGame::SoundManager::ResetClassState();
    engine::SettingsStore::Instance().DeleteAll();
  }
  void Run(const std::string& code) { lua->lua->DoString(code, "test"); }

  // A camera object tagged as the main camera.
  static engine::SceneObject* MakeMainCamera(const std::string& name = "Main Camera") {
    auto o = engine::SceneObject::Create(name);
    o->tag = "MainCamera";
    o->AddComponent<engine::render::Camera>();
    return o.Get();
  }

  VelGame::LuaManager* lua = nullptr;
  VelGame::DataManager* data = nullptr;
  VelGame::MySceneManager* scene = nullptr;
  VelGame::SoundManager* sound = nullptr;
  lua_State* L = nullptr;
};

}  // namespace world_test
