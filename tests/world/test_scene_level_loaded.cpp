// Every loaded scene reaches Main.lua's OnLevelWasLoaded with its build index, through the hook
// that the scene manager installs before the script manager starts.
#include <gtest/gtest.h>

#include "core/AppFacade.h"
#include "core/LOG.h"
#include "core/script/LuaManager.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/lua/FileLoader.h"
#include "engine/lua/Lua.h"
#include "engine/scene/SceneManager.h"
#include "world/ClientScenes.h"
#include "world/MySceneManager.h"

namespace {

using engine::lua::FileLoader;
using engine::lua::MemoryScriptPackage;

// Puts one script where the loader will look for it: LocateChunk turns the name into a package
// file, an asset name and a key, and each source byte is XORed with that key. The caller has to
// pass the same map each time, since a package is created and registered with the loader only on
// the first script that falls into it; later ones join it.
void AddScript(const std::string& name, const std::string& source,
               std::map<std::string, std::shared_ptr<MemoryScriptPackage>>& packages) {
  auto loc = VelGame::LocateChunk(name);
  std::vector<uint8_t> bytes(source.begin(), source.end());
  for (auto& b : bytes) b ^= loc.key;
  auto& pkg = packages[loc.packageFile];
  if (!pkg) {
    pkg = std::make_shared<MemoryScriptPackage>();
    FileLoader::Instance().AddBundle(loc.packageFile, pkg);
  }
  pkg->Add(loc.assetName, bytes);
}

// Runs a real login load with both managers and lets the script collect the levels it hears. The
// state reset here is shared by the whole process, so it is cleared before the test as well as
// after it.
TEST(SceneLevelLoaded, ScriptsHearTheBuildIndexOfEveryLoadedScene) {
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  AppFacade::ResetForTests();
  VelGame::Manager::ResetAccessorCaches();
  engine::SceneManager::ResetForTests();
  VelGame::MySceneManager::ResetClassState();
  FileLoader::Instance().Reset();
  VelHelper::LOG::SetUseLog(true);
  VelGame::InstallScriptLoader();
  FileLoader::Instance().beZip = true;
  // Drops a hook that an earlier test may have left, so the one in use below is this test's own.
  VelGame::LuaManager::SetSceneLoadedSubscribe(nullptr);

  std::map<std::string, std::shared_ptr<MemoryScriptPackage>> packages;
  AddScript("Main.lua", R"(
      Levels = {}
      function Main() end
      function OnLevelWasLoaded(level) Levels[#Levels + 1] = level end
    )",
            packages);
  // An empty source still makes an entry in its package, so the name can be found and runs
  // nothing.
  AddScript("preload/main.lua", "", packages);

  VelGame::InstallClientBuildList();
  engine::SceneManager::SetLoadFrames(1);
  auto* scene = AppFacade::Instance()->AddManager<VelGame::MySceneManager>(VelGame::Manager::Name::Scene);
  auto* lua = AppFacade::Instance()->AddManager<VelGame::LuaManager>(VelGame::Manager::Name::Lua);
  lua->MyInitialize();
  ASSERT_TRUE(lua->lua);

  scene->GoLoginScene();
  // Enough frames for the loading scene, its pause and the login scene after it.
  for (int i = 0; i < 100; ++i) engine::Runtime::Instance().Frame();
  // Joins the Lua list into one string global, so that a single comparison checks the values,
  // their order and their number.
  lua->lua->DoString("LevelText = table.concat(Levels, ',')");
  // The loading scene has build index 1 and login 2. The first scene, index 0, is not loaded here,
  // so no 0 appears.
  EXPECT_EQ(lua->lua->GetGlobal<std::string>("LevelText"), "1,2");
  EXPECT_EQ(VelGame::MySceneManager::CurClientSceneType(), VelGame::ClientSceneType::SCENE_LOGIN);

  engine::Runtime::Reset();
  AppFacade::ResetForTests();
  VelGame::Manager::ResetAccessorCaches();
  engine::SceneManager::ResetForTests();
  FileLoader::Instance().Reset();
  VelGame::LuaManager::SetSceneLoadedSubscribe(nullptr);
}

}  // namespace
