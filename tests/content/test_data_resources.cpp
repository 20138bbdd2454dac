// The data tables read through the resource manager from real content packages.
#include <gtest/gtest.h>

#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/MyColor.h"
#include "content/ResourceDataSource.h"
#include "resource_fixtures.h"

namespace {

namespace rec = VelHelper::record;
using VelGame::DataManager;

// Runs the data manager on a real resource environment. The manifest package is written before the
// manager is added, and the manager pointer is borrowed from AppFacade, so TearDown releases only
// the environment.
class DataResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = std::make_unique<resfix::Env>();
    resfix::WritePackage(env->streaming, env->ManifestFile(), {resfix::ManifestAsset({})});
    dm = AppFacade::Instance()->AddManager<DataManager>(VelGame::Manager::Name::Data);
  }
  void TearDown() override { env.reset(); }
  std::unique_ptr<resfix::Env> env;
  DataManager* dm = nullptr;
};

TEST_F(DataResourcesTest, TablesAtlasesAndLanguagesFromPackages) {
  // Guards the premise of the test: the tables must come through the resource manager, not through
  // a substitute source.
  ASSERT_NE(dynamic_cast<VelGame::ResourceDataSource*>(VelGame::DataSources::Get()), nullptr);
  VelGame::XMLResID res;
  res.list = {{10, "fx_fire", ""}};
  VelGame::XMLLanguage lang;
  lang.list = {{1, "hello", "org"}};
  resfix::WritePackage(env->streaming, "da.common.kpak", {{"resid", "data", rec::RecordToText(res)}});
  // The package mixes a data asset with a plain text one, and the language rows must load
  // regardless of the extra asset.
  resfix::WritePackage(env->streaming, "da.language.kpak", {{"l1", "data", rec::RecordToText(lang)}, {"note", "text", "x"}});
  nlohmann::json atlas = {{"texture", "icons_tex"}, {"sprites", {{{"name", "star"}, {"x", 0}, {"y", 0}, {"w", 8}, {"h", 8}}}}};
  resfix::WritePackage(env->streaming, "at.icons.kpak", {{"icons", "atlas", atlas.dump()}});
  // Stands in for the script function that names the atlases. Only GetAtlas gets an answer,
  // "icons", which leads to at.icons.kpak.
  DataManager::scriptText = [](const std::string&, const std::string& f) { return f == "GetAtlas" ? std::string("icons") : std::string(); };

  dm->Init();
  EXPECT_EQ(dm->GetResName(10), "fx_fire");
  EXPECT_EQ(dm->GetString(1), "hello");
  EXPECT_EQ(dm->GetOrgString(1), "org");
  auto star = dm->GetSpriteByName("star");
  ASSERT_TRUE(star);
  EXPECT_EQ(star->rect.width, 8.0f);
  EXPECT_EQ(star->texture->name, "icons_tex");
}

TEST_F(DataResourcesTest, FrameSteppedSwitchLoadsThroughTheResourceManager) {
  VelGame::XMLLanguage lang;
  lang.list = {{2, "bonjour", ""}};
  resfix::WritePackage(env->streaming, "_fr.da.language.kpak", {{"l", "data", rec::RecordToText(lang)}});
  VelGame::AppLocalization::SetLocal("_fr.da.language.kpak");
  VelGame::AppLocalization::Localization = "fr";
  // The text refresh is replaced by a routine that ends at once, so the switch has no labels to
  // wait for.
  DataManager::refreshTextsAsync = []() -> engine::Routine { co_return; };
  dm->ReLoadLanguageAnsync();
  // The limit of 60 frames turns a switch that never ends into a failed check instead of a hang.
  for (int i = 0; i < 60 && dm->IsLanguageSwitchRunning(); ++i) engine::Runtime::Instance().Frame();
  EXPECT_FALSE(dm->IsLanguageSwitchRunning());
  EXPECT_EQ(dm->GetString(2), "bonjour");
  // The cache entry carries the variant's full name, prefix included.
  EXPECT_TRUE(env->rm->IsCached("_fr.da.language.kpak"));
}

}  // namespace
