// Downloaded map scenes: a scene that is not built in is loaded from its scene package.
#include "world_test_util.h"

#include <unistd.h>

#include <filesystem>

#include "content/AppLocalization.h"
#include "content/AssetUpdateState.h"
#include "content/ResourceManager.h"
#include "content/resource_fixtures.h"
#include "core/Platform.h"
#include "world/ClientScenes.h"

namespace {

using nlohmann::json;
using world_test::Trace;

// Runs the scene manager against real package files in a scratch content tree. Each test writes a
// package or leaves it out, starts a load, steps the engine by hand and then reads the active
// scene, the script trace or the log.
class ScenePackageTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    content.SetUp("scene_pkg_test");
    streaming = content.streaming;
    // The manager is added after the folders are set up, so the engine's content paths already
    // point into the scratch tree when it is created.
    AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
    VelGame::InstallClientBuildList();
    engine::SceneManager::SetLoadFrames(1);
  }
  void TearDown() override {
    WorldTest::TearDown();
    content.TearDown();
  }
  world_test::ContentFolders content;
  std::string streaming;
};

// Covers the whole way from a package on disk to the active scene. The name, build index and root
// objects can only come from the packaged document, so finding "Ground" proves that it was built
// from there.
TEST_F(ScenePackageTest, DownloadedMapSceneComesFromItsPackage) {
  json sceneDoc = {{"name", "map02"},
                   {"buildIndex", 5},
                   {"roots", json::array({{{"name", "Main Camera"},
                                           {"tag", "MainCamera"},
                                           {"components", json::array({{{"type", "Camera"}}})}},
                                          {{"name", "Ground"}}})}};
  // The file name is "sc." plus the scene name, and the entry inside carries the scene name again
  // with the type "scene".
  resfix::WritePackage(streaming, "sc.map02.kpak", {{"map02", "scene", sceneDoc.dump()}});
  scene->LoadScene("map02", true);
  // The load advances by frames, so the loop gives far more than it needs. The end is judged by
  // the state afterwards, not by a frame count.
  for (int i = 0; i < 100; ++i) engine::Runtime::Instance().Frame();
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "map02");
  EXPECT_EQ(engine::SceneManager::GetActiveScene().buildIndex, 5);
  EXPECT_NE(engine::SceneObject::Find("Ground"), nullptr);
  EXPECT_EQ(VelGame::MySceneManager::CurClientSceneType(), VelGame::ClientSceneType::SCENE_MAP);
  EXPECT_EQ(Trace().back(), "OnLoadingMap 0");
  EXPECT_EQ(Trace().size(), 6u);
}

// No package is written for map03. The closing "OnLoadingMap 0" must still follow the opening 1,
// or the scripts would believe that the load goes on for ever.
TEST_F(ScenePackageTest, MissingScenePackageEndsTheLoadWithAnError) {
  engine::LogCapture log;
  scene->LoadScene("map03", false);
  for (int i = 0; i < 10; ++i) engine::Runtime::Instance().Frame();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnLoadingMap 1", "OnLoadingMap 0"}));
  EXPECT_TRUE(log.Contains("map03 cannot be loaded", engine::LogLevel::Error));
}

TEST_F(ScenePackageTest, ScenePackageWaitingForItsDownloadEndsTheLoadToo) {
  auto state = std::make_shared<resfix::FakeUpdateState>();
  // The waiting list is keyed by package file name, while the missing set holds the bare scene
  // name.
  state->waiting["sc.map04.kpak"] = "";
  state->missing.insert("map04");
  VelGame::AssetUpdateState::Install(state);
  EXPECT_FALSE(VelGame::MySceneManager::GetMapAssetsIsAlready("map04"));
  engine::LogCapture log;
  scene->LoadScene("map04", false);
  for (int i = 0; i < 10; ++i) engine::Runtime::Instance().Frame();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"OnLoadingMap 1", "OnLoadingMap 0"}));
  EXPECT_TRUE(log.Contains("scene package of map04 not loaded", engine::LogLevel::Error));
}

// A load through the loading scene first releases the assets nothing holds any more: a cached
// package builds such an asset anew afterwards, while an asset still held stays the same
// instance. A direct load releases nothing.
TEST_F(ScenePackageTest, LoadThroughTheLoadingSceneReleasesUnusedAssets) {
  resfix::WritePackage(streaming, "da.tables.kpak", {{"kept", "data", R"({"a": 1})"}, {"dropped", "data", R"({"b": 2})"}});
  auto* res = VelGame::Manager::ResMgr();
  ASSERT_NE(res, nullptr);
  auto bundle = res->LoadData("tables");
  ASSERT_TRUE(bundle && bundle->Peek());
  std::shared_ptr<engine::Package> pkg = bundle->Peek();
  std::shared_ptr<engine::Asset> kept = pkg->LoadAsset("kept");
  // The temporary strong pointer ends with this statement, so from here only the package's own
  // cache keeps "dropped" alive. "kept" has a strong pointer in the test as well.
  std::weak_ptr<engine::Asset> dropped = pkg->LoadAsset("dropped");
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(dropped.expired()) << "the package keeps its instance";

  scene->LoadScene("login", false);
  EXPECT_FALSE(dropped.expired()) << "a direct load releases nothing";
  for (int i = 0; i < 5; ++i) engine::Runtime::Instance().Frame();

  // No frame runs between this call and the check below, so the release has to happen inside
  // LoadScene itself.
  scene->LoadScene("login", true);
  EXPECT_TRUE(dropped.expired());
  // The same pointer must come back. A second instance would split the holders of one asset from
  // later requests for it.
  EXPECT_EQ(pkg->LoadAsset("kept"), kept);
  EXPECT_NE(pkg->LoadAsset("dropped"), nullptr) << "built again on request";
  for (int i = 0; i < 60; ++i) engine::Runtime::Instance().Frame();
  EXPECT_EQ(engine::SceneManager::GetActiveScene().name, "login");
}

}  // namespace
