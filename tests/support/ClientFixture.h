// The whole-client test fixture: a fresh process state (EngineTest), then the real client's
// start-up on the manual clock: every library's managers and script bindings registered through
// VelGame::RegisterAllManagers (app/Wiring.h), the `Main` object, the start-up routine run to
// its end, with the real script manager and its VM. The scripts are given by the test (Main.lua
// and preload/main.lua are empty unless given); a test may write installed content first
// (InstallContent) and start through the client's first scene (startScene), as the executable
// does. Header-only; only tests that link client_app
// include it, so the lower fixtures stay free of the upper libraries.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/Wiring.h"
#include "core/GameManager.h"
#include "core/Main.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/lua/FileLoader.h"
#include "engine/lua/Lua.h"
#include "engine/scene/SceneManager.h"
#include "support/EngineFixture.h"
#include "support/ScriptFixture.h"
#include "world/ClientScenes.h"

namespace test_support {

class ClientTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Trace().clear();
  }
  void TearDown() override {
    lua.reset();
    L = nullptr;
    EngineTest::TearDown();
    packages_.clear();
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  // Starts the client with these script files (name as the scripts ask for it, e.g.
  // "Logic/Game", -> source), read from in-memory script packages by the real chunk rule.
  // Data folders are empty folders of this test. Returns the VM, with TraceLine bound.
  lua_State* StartClient(const std::map<std::string, std::string>& scripts = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("client_fixture_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "stream");
    std::filesystem::create_directories(dir / "persist");
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetStreamingAssetsPath((dir / "stream").string());
    engine::Application::SetPersistentDataPath((dir / "persist").string());
    VelHelper::Platform::ResetForTests();

    std::map<std::string, std::string> files = {{"Main.lua", "function Main() end"}, {"preload/main.lua", ""}};
    for (const auto& [name, source] : scripts) files[name] = source;
    for (const auto& [name, source] : files) AddScript(name, source);

    InstallContent();

    VelGame::RegisterAllManagers();
    if (startScene) {
      // As the executable starts: the first scene of the build list brings "Main", the
      // interface root "UISystem" and the main camera.
      VelGame::InstallClientBuildList();
      engine::SceneManager::LoadSceneAsync(VelGame::kFirstSceneName);
    } else {
      engine::SceneObject::Create("Main")->AddComponent<Main>();
    }
    for (int i = 0; i < 200 && StartingUp(); ++i) Frames(1);
    EXPECT_FALSE(StartingUp()) << "the start-up routine did not end";
    VelGame::LuaManager* manager = VelGame::Manager::LuaMgr();
    EXPECT_NE(manager, nullptr);
    if (!manager || !manager->lua) return nullptr;
    lua = manager->lua;
    L = lua->L();
    BindTrace(L);
    return L;
  }
  void Run(const std::string& code, const std::string& chunkName = "=test") { lua->DoString(code, chunkName); }

  // Called by StartClient once the data folders exist (empty), before the client starts: a test
  // writes installed content here (VelHelper::Platform::AssetStreamingPath()).
  virtual void InstallContent() {}
  // Set before StartClient: start through the client's first scene instead of a bare "Main".
  bool startScene = false;

  std::shared_ptr<engine::lua::LuaState> lua;
  lua_State* L = nullptr;
  std::filesystem::path dir;

 private:
  static bool StartingUp() {
    VelGame::GameManager* game = VelGame::Manager::GameMgr();
    return !game || game->IsStartingUp();
  }
  void AddScript(const std::string& name, const std::string& source) {
    VelGame::ChunkLocation loc = VelGame::LocateChunk(name);
    std::vector<uint8_t> bytes(source.begin(), source.end());
    for (auto& b : bytes) b ^= loc.key;
    auto& pkg = packages_[loc.packageFile];
    if (!pkg) {
      pkg = std::make_shared<engine::lua::MemoryScriptPackage>();
      engine::lua::FileLoader::Instance().AddBundle(loc.packageFile, pkg);
    }
    pkg->Add(loc.assetName, bytes);
  }

  std::map<std::string, std::shared_ptr<engine::lua::MemoryScriptPackage>> packages_;
};

}  // namespace test_support
