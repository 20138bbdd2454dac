// The configuration, data and localisation classes seen from a script.
#include <gtest/gtest.h>

#include "data_test_util.h"
#include "content/HelperContentServices.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/UiBindings.h"
#include "engine/ui/Graphic.h"
#include "engine/lua/Lua.h"

using namespace data_test;
using engine::lua::LuaState;

namespace {

// Gives each test a fresh script state over the data fixture. Tests run a script that leaves its
// results in globals, then read those back from C++ and compare.
class DataBindingsTest : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    // The three registrations must come before RunBinders, which installs into the new state only
    // what has been registered by then. Start follows once the classes are in place.
    engine::lua::RegisterEngineBinders();
    VelGame::RegisterFrameBindings();
    VelGame::RegisterContentDataBindings();
    lua = LuaState::Create();
    engine::lua::RunBinders(lua->L());
    lua->Start();
  }
  void TearDown() override {
    // The script state goes first, while the data objects its values may refer to still exist.
    lua.reset();
    DataFixture::TearDown();
  }
  void Run(const std::string& code) { lua->DoString(code, "=test"); }
  // Reads a global as a string, which is why the scripts pass booleans and nil through tostring
  // before storing them.
  std::string Str(const char* name) { return lua->GetGlobal<std::string>(name); }
  std::shared_ptr<LuaState> lua;
};

TEST_F(DataBindingsTest, ScriptsReachTheTablesAndTheConfiguration) {
  src->AddData("da.language.kpak", "l", "XMLLanguage", LangJson({{1, "{0}!", ""}, {2, "two", "org"}}));
  dm->LoadLanguage();
  dm->badWord = {"ab"};
  // The key is spelled AppVesion, and the script reads the field under that same spelling.
  std::string cfg = R"({"UrlList":[{"Type":1,"URL":"http://127.0.0.1/"}],"Version":{"ShowVersion":"s","AppVesion":"3"}})";
  dm->LoadAppConfig(std::vector<uint8_t>(cfg.begin(), cfg.end()));
  VelBase::BaseData::baseURLList = {{1, "u1"}};
  VelHelper::MyColor::Init(2, "ff0000");
  Run(R"(
    local dm = VelGame.Manager.DataMgr
    A = dm:GetString(1, "hi")
    B = dm:GetString(2) .. "|" .. dm:GetOrgString(2) .. "|" .. tostring(dm:GetString(0) == "")
    C = table.concat(dm:GetStringListByID(1, 5), ",")
    D = dm:GetNewWordsForBad("xaby") .. dm:ReplaceWorldToStar("xaby") .. tostring(dm:CheckWords("ab"))
    E = dm.appConfig:GetURLByType(1) .. dm.appConfig.Version.AppVesion .. dm.appConfig:ToString()
    F = VelBase.BaseData.GetURLStringByID(1) .. VelBase.BaseData.baseURLList[1].StrInfo
    VelBase.BaseData.GameBaseVersion = "9.9"
    G = tostring(dm:FunctionCanUseFromAppInfo(5)) .. tostring(dm:LuaGetAppInfo())
    VelGame.AppLocalization.Localization = "en"
    H = VelHelper.MyColor.GetColor("t", 2, true) .. VelHelper.MyColor.GetColor(2, 2)
    I = tostring(dm.LoadOver) .. tostring(dm:GetAction(5))
    local u = BaseURLInfo.New()
    u.ID = 4
    u.StrInfo = "x"
    J = u.ID .. u.StrInfo
    K = dm:LuaGetAppConfig()
  )");
  EXPECT_EQ(Str("A"), "hi!");
  EXPECT_EQ(Str("B"), "two|org|true");
  // The range 1 to 5 holds two loaded ids, and they arrive as a Lua table that table.concat
  // accepts.
  EXPECT_EQ(Str("C"), "1,2");
  // Three results joined: GetNewWordsForBad turns xaby into x**y, ReplaceWorldToStar turns it into
  // x***y, and CheckWords reports true for ab.
  EXPECT_EQ(Str("D"), "x**yx***ytrue");
  EXPECT_EQ(Str("E"), "http://127.0.0.1/3___Version:[s]-[3]");
  EXPECT_EQ(Str("F"), "u1u1");
  // The script assigned a static member, so the C++ side must see the new value and not a copy
  // held by Lua.
  EXPECT_EQ(VelBase::BaseData::GameBaseVersion, "9.9");
  // With no app info to hand to the script (nil), function 5 still counts as usable.
  EXPECT_EQ(Str("G"), "truenil");
  EXPECT_EQ(VelGame::AppLocalization::Localization, "en");
  // The argument types pick the overload. A string with a flag gives the short tag without a
  // closing one; a number is looked up as a text id, so 2 becomes "two" inside a full colour tag.
  EXPECT_EQ(Str("H"), "<#ff0000>t<color=#ff0000>two</color>");
  EXPECT_EQ(Str("I"), "falsenil");
  EXPECT_EQ(Str("J"), "4x");
  EXPECT_EQ(Str("K"), dm->LuaGetAppConfig());
}

// The sprite, material and string-table members, the languages' package registry, the
// shadow-light slot and the byte-array forms of MyFile, from a script.
class DataMembersTest : public DataBindingsTest {
 protected:
  void SetUp() override {
    // Has to precede the base SetUp, because that is where the binders run; a later registration
    // would not reach this state.
    engine::lua::RegisterUiBinders();  // sprites and materials cross as the interface's classes
    DataBindingsTest::SetUp();
    VelGame::InstallHelperContentServices();
  }
};

TEST_F(DataMembersTest, ScriptsReachSpritesMaterialsAndTheStringTables) {
  auto atlas = std::make_shared<VelGame::SpriteAtlas>("common");
  auto hero = std::make_shared<engine::ui::Sprite>();
  hero->name = "hero";
  atlas->sprites.push_back(hero);
  dm->SpriteBundles.push_back(atlas);
  // GetSprite goes from id to name to sprite: 5001 gives "hero", which is then found in the atlas
  // above. Id 9 has no name and ends as nil.
  dm->resIdDic[5001] = "hero";
  auto glow = std::make_shared<VelGame::MaterialAsset>();
  glow->name = "glow";
  dm->_materials["glow"] = glow;
  src->AddData("da.language.kpak", "l", "XMLLanguage", LangJson({{1, "one", ""}}));
  dm->LoadLanguage();
  auto lightObj = engine::SceneObject::Create("shadowslight");
  auto* light = lightObj->AddComponent<VelGame::ShadowLightControlBase>();
  dm->shadowLightC = engine::Ref<VelGame::ShadowLightControlBase>(light);
  Run(R"(
    local dm = VelGame.Manager.DataMgr
    A = dm:GetSpriteByName("hero").name .. " " .. tostring(dm:GetSpriteByName("none"))
    B = dm:GetSprite(5001).name .. " " .. tostring(dm:GetSprite(9))
    C = dm:GetMaterial("glow").name .. " " .. tostring(dm:GetMaterial("none"))
    local lang = dm.LanguageData
    D = lang[1] .. " " .. tostring(lang[99])
    dm.LanguageData = {[7] = "seven"}
    dm.LanguageOrgData = {[7] = "org7"}
    E = dm:GetString(7) .. " " .. dm:GetOrgString(7) .. " " .. tostring(dm.LanguageData[1])
    dm.basetips = {cn = {{ID = 3, Str = "three", OrgStr = ""}}}
    dm:SetBaseLanguage()
    F = dm:GetString(3) .. " " .. #dm.basetips.cn .. " " .. dm.basetips.cn[1].Str
    dm.LanguageLocal = {en = {[1] = "eins"}}
    G = dm.LanguageLocal.en[1]
    VelGame.AppLocalization.local_assets = {en = {["ui.bag.kpak"] = 0}}
    VelGame.AppLocalization.Localization = "en"
    H = VelGame.AppLocalization.GetLocalizationName("ui.bag.kpak") .. " " ..
        tostring(VelGame.AppLocalization.local_assets.en["ui.bag.kpak"])
    I = tostring(dm.shadowLightC.gameObject.name)
    J = pcall(function() dm.shadowLightC = GameObject.New("x").transform end)
    K = tostring(dm.shadowLightC ~= nil)
    dm.shadowLightC = nil
    L = tostring(dm.shadowLightC)
    M = VelHelper.MyFile.LoadFileString({104, 105}, false) .. " " .. VelHelper.MyFile.LoadFile({97, 10, 98}, false):ReadLine()
    N = VelHelper.MyFile.LoadFileString("/no/such/file", false)
  )");
  EXPECT_EQ(Str("A"), "hero nil");
  EXPECT_EQ(Str("B"), "hero nil");
  EXPECT_EQ(Str("C"), "glow nil");
  EXPECT_EQ(Str("D"), "one nil");
  // Assigning LanguageData replaces the whole table, so id 1 from the loaded package is gone.
  EXPECT_EQ(Str("E"), "seven org7 nil");
  EXPECT_EQ(Str("F"), "three 1 three");
  EXPECT_EQ(Str("G"), "eins");
  ASSERT_EQ(dm->LanguageLocal.count("en"), 1u);
  // The stored value is a pointer to a table, built here from the nested Lua table.
  EXPECT_EQ(dm->LanguageLocal["en"]->at(1), "eins");
  EXPECT_EQ(Str("H"), "en 0");
  EXPECT_EQ(VelGame::AppLocalization::local_assets["en"].count("ui.bag.kpak"), 1u);
  EXPECT_EQ(Str("I"), "shadowslight");
  // A Transform is the wrong type for this slot, so the assignment raises an error and pcall
  // returns false. K then shows that the earlier light is still in place.
  EXPECT_FALSE(lua->GetGlobal<bool>("J"));
  EXPECT_EQ(Str("K"), "true");
  EXPECT_EQ(Str("L"), "nil");
  EXPECT_FALSE(dm->shadowLightC);
  // Bytes 104 and 105 spell "hi". The second array is "a", a newline and "b", so ReadLine stops
  // after "a".
  EXPECT_EQ(Str("M"), "hi a");
  // A file that does not exist yields an empty string, neither nil nor a script error.
  EXPECT_EQ(Str("N"), "");
}

}  // namespace
