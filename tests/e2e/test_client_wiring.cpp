// The links between libraries that the real client's start-up makes (app/Wiring.cpp), checked on
// the real client started through its first scene, with the real scripts' VM: once the start-up
// check panel is open, its late-bound atlas is requested and answered by the atlas loader of the
// interface root; the text-mesh sprite assets of the data manager's game-start load become the
// labels' fallbacks; and the scene manager stops a real background download of the hot-update
// manager (from a loopback content server) when the phone leaves Wi-Fi.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../content/resource_fixtures.h"
#include "content/DataManager.h"
#include "content/UpdateManager.h"
#include "core/Helper.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "support/ClientFixture.h"
#include "tools/devserver/ContentServer.h"
#include "ui/UIManager.h"
#include "world/MySceneManager.h"

namespace {

using nlohmann::json;
using VelGame::Manager;

std::string Png(int w, int h) {
  engine::render::Texture2D picture(w, h, true);
  std::vector<uint8_t> png = picture.EncodeToPNG();
  return std::string(png.begin(), png.end());
}

// A sheet of sprites ({"texture", "sprites"}) as atlas and text-sprite packages hold them.
std::string Sheet(const std::string& texture, const std::vector<std::string>& names) {
  json sprites = json::array();
  int x = 0;
  for (const auto& n : names) sprites.push_back({{"name", n}, {"x", x++ * 2}, {"y", 0}, {"w", 2}, {"h", 2}});
  return json{{"texture", texture}, {"sprites", sprites}}.dump();
}

class ClientWiringTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    startScene = true;
  }
  void TearDown() override {
    engine::ui::SetDefaultSpriteAsset(nullptr);
    ClientTest::TearDown();
  }
  void InstallContent() override {
    const std::string installed = VelHelper::Platform::AssetStreamingPath();
    std::filesystem::create_directories(installed);
    // The start-up check panel, with an image packed in the late-binding atlas "checkdata".
    const json panel = {
        {"name", "UICheckData"},
        {"rectTransform", json::object()},
        {"components", json::array({{{"type", "UIData"}, {"fields", {{"uiDeep", 10}, {"isLuaUI", false}}}},
                                    {{"type", "UICheckData"}}})},
        {"children", json::array({{{"name", "Logo"},
                                   {"rectTransform", json::object()},
                                   {"components", json::array({{{"type", "Image"},
                                                                {"fields", {{"sprite", {{"name", "logo"},
                                                                                        {"atlas", "checkdata"}}}}}}})}}})}};
    resfix::WritePackage(installed, "ui.uicheckdata.kpak", {{"UICheckData", "template", panel.dump()}});
    resfix::WritePackage(installed, "at.checkdata.kpak",
                         {{"checkdata", "atlas", Sheet("checkdata_tex", {"logo"})}, {"checkdata_tex", "texture", Png(2, 2)}});
    // A text-mesh sprite sheet the scripts name for the labels.
    resfix::WritePackage(installed, "sp.emoji.kpak", {{"emoji", "atlas", Sheet("emoji_tex", {"smile", "wink"})}});
  }

  // Frames (with real time for the transfers) until `done`, at most about five seconds.
  bool FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2500 && !done(); ++i) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
};

TEST_F(ClientWiringTest, StartUpLinksTheAtlasLoaderTheLabelSpritesAndTheDownloadGuard) {
  ASSERT_NE(StartClient({{"Main.lua", "function Main() end\nLuaBase = { GetSprites = function() return 'emoji' end }"}}),
            nullptr);
  auto* ui = Manager::UIMgr<VelGame::UIManager>();
  auto* data = Manager::DataMgr();
  Hollin::UpdateManager* update = Hollin::UpdateManager::Instance();
  ASSERT_TRUE(ui && data && update);
  engine::SceneObject* panel = ui->GetUI("UICheckData");
  ASSERT_NE(panel, nullptr) << "the start-up opened the check panel";

  // The atlas request path: the panel's image asked for "checkdata"; the atlas loader on the
  // interface root loaded it and registered it with the data manager.
  auto* logo = panel->transform()->Find("Logo")->gameObject()->GetComponent<engine::ui::Image>();
  ASSERT_TRUE(logo && logo->sprite);
  ASSERT_NE(logo->sprite->texture, nullptr);
  EXPECT_EQ(logo->sprite->texture->name, "checkdata_tex");
  EXPECT_EQ(logo->sprite->texture->width, 2);
  ASSERT_EQ(data->spriteAtlasInfo.count("checkdata"), 1u);
  EXPECT_EQ(data->GetSpriteByName("logo"), logo->sprite);

  // The text-sprite receiver: the game-start load of the data manager hands the sheets the
  // scripts name to the labels' default sprite asset, where labels find their inline sprites.
  Run("VelGame.Manager.DataMgr:Init()");
  const auto& fallbacks = engine::ui::DefaultSpriteAsset()->fallbacks;
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_EQ(fallbacks[0]->name, "emoji");
  auto label = engine::SceneObject::Create("Label");
  auto* text = label->AddComponent<engine::ui::Text>();
  text->SetText("hi <sprite name=\"wink\">");
  const auto placed = text->sprites();
  ASSERT_EQ(placed.size(), 1u);
  ASSERT_NE(placed[0].sprite, nullptr);
  EXPECT_EQ(placed[0].sprite->name, "wink");

  // The download guard: a background download of the real hot-update manager runs on Wi-Fi and
  // stops at the first physics step off it.
  std::filesystem::path root = dir / "server";
  std::filesystem::create_directories(root);
  devserver::ContentServer server(root.string());
  ASSERT_TRUE(server.Start());
  const std::string big(4096, 'x');
  const json list = {{"AssetList", json::array({{{"Version", 2},
                                                 {"Name", "big.kpak"},
                                                 {"MD5Code", VelHelper::Helper::StringMD5(big)},
                                                 {"FileBytes", big.size()},
                                                 {"Flag", 1}}})}};
  const std::string listText = list.dump();
  server.SetFile("/cdn/android/UpdateFile.kpak",
                 VelHelper::Helper::EncryptDES(std::vector<uint8_t>(listText.begin(), listText.end())));
  server.SetFile("/cdn/android/2/big.kpak", big);
  devserver::ContentFault stall;
  stall.stallAt = 100;
  server.SetFault("/cdn/android/2/big.kpak", stall);
  update->SetUIContoller(nullptr, false);
  const std::string base = server.BaseUrl() + "cdn/android/";
  update->SetInfo(base, base);
  engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  update->CheckAssets();
  ASSERT_TRUE(FramesUntil([&] { return update->HasServerList(); }));
  update->SetUpdateInfo(5, true, 0, false);
  ASSERT_EQ(update->DownloadSet().size(), 1u);
  update->StartUpdate();
  ASSERT_TRUE(FramesUntil([&] { return update->NowIsDownFileInBg(); }));
  Frames(5);
  EXPECT_TRUE(update->NowIsDownFileInBg()) << "on Wi-Fi the download goes on";
  engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  Frames(1);
  EXPECT_FALSE(update->NowIsDownFileInBg());
  EXPECT_TRUE(update->DownloadSet().empty());
  server.ReleaseStalls();
  server.Stop();
}

}  // namespace
