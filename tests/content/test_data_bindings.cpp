// The configuration, data and localisation classes seen from a script.
#include <gtest/gtest.h>

#include "data_test_util.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/Lua.h"

using namespace data_test;
using engine::lua::LuaState;

namespace {

class DataBindingsTest : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    engine::lua::RegisterEngineBinders();
    VelGame::RegisterFrameBindings();
    VelGame::RegisterContentDataBindings();
    lua = LuaState::Create();
    engine::lua::RunBinders(lua->L());
    lua->Start();
  }
  void TearDown() override {
    lua.reset();
    DataFixture::TearDown();
  }
  void Run(const std::string& code) { lua->DoString(code, "=test"); }
  std::string Str(const char* name) { return lua->GetGlobal<std::string>(name); }
  std::shared_ptr<LuaState> lua;
};

TEST_F(DataBindingsTest, ScriptsReachTheTablesAndTheConfiguration) {
  src->AddData("da.language.kpak", "l", "XMLLanguage", LangJson({{1, "{0}!", ""}, {2, "two", "org"}}));
  dm->LoadLanguage();
  dm->badWord = {"ab"};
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
  EXPECT_EQ(Str("C"), "1,2");
  EXPECT_EQ(Str("D"), "x**yx***ytrue");
  EXPECT_EQ(Str("E"), "http://127.0.0.1/3___Version:[s]-[3]");
  EXPECT_EQ(Str("F"), "u1u1");
  EXPECT_EQ(VelBase::BaseData::GameBaseVersion, "9.9");
  EXPECT_EQ(Str("G"), "truenil");
  EXPECT_EQ(VelGame::AppLocalization::Localization, "en");
  EXPECT_EQ(Str("H"), "<#ff0000>t<color=#ff0000>two</color>");
  EXPECT_EQ(Str("I"), "falsenil");
  EXPECT_EQ(Str("J"), "4x");
  EXPECT_EQ(Str("K"), dm->LuaGetAppConfig());
}

}  // namespace
