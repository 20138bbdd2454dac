// The helpers on the real client's start-up: after the wiring of every library and the start-up
// routine, Helper's sprite, texture, material and asynchronous texture calls (native and from
// a script VM) reach the real data and resource managers. The scripts are a stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../content/resource_fixtures.h"
#include "../core/test_startup_fakes.h"
#include "app/Wiring.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/Main.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/ui/GraphicMaterial.h"

namespace fs = std::filesystem;
using VelGame::Manager;
using VelHelper::Helper;

namespace {

class ClientHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    startup_fakes::ResetAll();
    base = fs::temp_directory_path() / ("client_helpers_" + std::to_string(::getpid()));
    fs::remove_all(base);
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    // The installed texture package "te.icon.kpak" with a 2 x 3 picture.
    engine::render::Texture2D picture(2, 3, true);
    std::vector<uint8_t> png = picture.EncodeToPNG();
    resfix::WritePackage(VelHelper::Platform::AssetStreamingPath(), "te.icon.kpak",
                         {{"icon", "texture", std::string(png.begin(), png.end())}});
    VelGame::RegisterAllManagers();
    startup_fakes::RegisterFake<startup_fakes::FakeLua>(Manager::Name::Lua);  // the scripts
    engine::SceneObject::Create("Main")->AddComponent<Main>();
    engine::Runtime::Instance().RunFrames(4);
  }
  void TearDown() override {
    startup_fakes::ResetAll();
    std::error_code ec;
    fs::remove_all(base, ec);
  }

  fs::path base;
};

TEST_F(ClientHelpersTest, HelpersReachTheRealDataAndResourceManagers) {
  auto* dm = Manager::DataMgr();
  auto* rm = Manager::ResMgr();
  ASSERT_NE(dm, nullptr);
  ASSERT_NE(rm, nullptr);
  ASSERT_FALSE(Manager::GameMgr()->IsStartingUp());
  // The data manager's tables as the game start fills them.
  dm->resIdDic[5001] = "icon";
  dm->resIdDic[5002] = "hero";
  auto atlas = std::make_shared<VelGame::SpriteAtlas>("common");
  auto hero = std::make_shared<engine::ui::Sprite>();
  hero->name = "hero";
  atlas->sprites.push_back(hero);
  dm->SpriteBundles.push_back(atlas);
  auto glow = std::make_shared<VelGame::MaterialAsset>();
  glow->name = "glow";
  dm->_materials["glow"] = glow;

  auto obj = engine::SceneObject::Create("panel");
  engine::ui::EnsureRectTransform(obj.Get());
  auto* img = obj->AddComponent<engine::ui::Image>();
  auto* raw = engine::SceneObject::Create("raw", obj)->AddComponent<engine::ui::RawImage>();

  Helper::SetSprite(img, 5002);
  EXPECT_EQ(img->sprite, hero);
  Helper::SetSpriteName(img, "hero");
  EXPECT_EQ(img->sprite, hero);
  Helper::SetTextureID(raw, 5001);
  ASSERT_NE(raw->texture, nullptr);
  EXPECT_EQ(raw->texture->name, "icon");
  EXPECT_EQ(raw->texture->width, 2);
  EXPECT_EQ(raw->texture->height, 3);
  EXPECT_TRUE(rm->IsCached("te.icon.kpak"));
  // One shared material for every user of the name.
  Helper::SetImageMaterial(img, "glow");
  Helper::SetMaterial(raw, "glow");
  ASSERT_NE(engine::render::GraphicMaterial(*img), nullptr);
  EXPECT_EQ(engine::render::GraphicMaterial(*img)->name, "glow");
  EXPECT_EQ(engine::render::GraphicMaterial(*img), engine::render::GraphicMaterial(*raw));

  // The same from a script VM with the client's bindings, the asynchronous load included.
  raw->SetTexture(nullptr);
  auto state = engine::lua::LuaState::Create();
  engine::lua::RunBinders(state->L());
  state->Start();
  state->SetGlobal("raw", raw);
  state->DoString(R"(
    VelHelper.Helper.SetTextureID(raw, 5001)
    SYNC = raw.texture.name
    local h = VelHelper.Helper.New()
    h:GetTexutreAnsyc("icon", function(t) ASYNC = t.name end)
  )", "=test");
  EXPECT_EQ(state->GetGlobal<std::string>("SYNC"), "icon");
  engine::Runtime::Instance().RunFrames(3);
  EXPECT_EQ(state->GetGlobal<std::string>("ASYNC"), "icon");
}

}  // namespace
