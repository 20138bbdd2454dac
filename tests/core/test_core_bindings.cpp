// The core classes seen from a script.
#include <gtest/gtest.h>

#include "core/CoreBindings.h"
#include "core/Global.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/lua/Lua.h"
#include "support/ScriptFixture.h"

using namespace engine::lua;

namespace {

// Scripts leave their results in globals, and the test reads them back with Str and Num once Run
// has returned.
class CoreBindingsTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    VelHelper::LOG::ApplyLogLevel(2);
    // The clock stands still at 0, so a server time set by a script reads back unchanged however
    // long the test takes. It must be in place before ResetForTests, which takes a time stamp from
    // it.
    VelGame::Global::SetMonotonicClockForTests([] { return 0ULL; });
    VelGame::Global::ResetForTests();  // the login stamp on the test's clock
    // The core bindings must be registered before StartLua is given RunBinders, or the scripts
    // would not find their tables.
    VelHelper::RegisterCoreBindings();
    StartLua(RunBinders);
  }
  std::string Str(const char* name) { return lua->GetGlobal<std::string>(name); }
  double Num(const char* name) { return lua->GetGlobal<double>(name); }
};

TEST_F(CoreBindingsTest, HelperFromScripts) {
  // The pcall turns a raised error into false, so the rest of the script still runs and the
  // outcome can be checked as G and M. StringToInts writes into the array it is given: "1,2"
  // replaces the first two nines and the third stays, giving 1,2,9.
  Run(R"(
    local H = VelHelper.Helper
    A = H.GetAssetName(VelHelper.AssetType.UI, "MainPanel")
    B = H.GetAssetName(VelHelper.AssetType.UI, "MainPanel", "en")
    C = H.IntToString(7, 3)
    D = H.DecryptDES(H.EncryptDES("secret text")) == "secret text"
    E = H.DecryptDES("1234567") == "1234567"
    F = H.StringMD5("abc")
    local ok, err = pcall(H.GetReplace, -1)
    G = ok
    GE = tostring(err)
    local arr = {9, 9, 9}
    I = table.concat(H.StringToInts("1,2", arr), ",")
    J = H.GetFiles("/no/such/folder") == nil
    K = H.SetLastTimeShow(125, 2)
    L = H.MyBitConvertToUint("\1\2\3\4", 0)
    M = pcall(H.MyBitConvertToUint, "\1\2\3", 0)
  )");
  EXPECT_EQ(Str("A"), "ui.mainpanel.kpak");
  EXPECT_EQ(Str("B"), "_en.ui.mainpanel.kpak");
  EXPECT_EQ(Str("C"), "007");
  EXPECT_TRUE(lua->GetGlobal<bool>("D"));
  EXPECT_TRUE(lua->GetGlobal<bool>("E"));
  EXPECT_EQ(Str("F"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(lua->GetGlobal<bool>("G"));
  EXPECT_NE(Str("GE").find("GetReplace"), std::string::npos) << Str("GE");
  EXPECT_EQ(Str("I"), "1,2,9");
  EXPECT_TRUE(lua->GetGlobal<bool>("J"));
  // 125 seconds are 2 minutes and 5 seconds, each written with two digits.
  EXPECT_EQ(Str("K"), "02:05");
  // The first byte is the lowest one: bytes 1, 2, 3, 4 give 0x04030201. With three bytes the call
  // raises an error, which M records as false.
  EXPECT_EQ(Num("L"), 0x04030201);
  EXPECT_FALSE(lua->GetGlobal<bool>("M"));
}

TEST_F(CoreBindingsTest, LogAndGlobalFromScripts) {
  engine::LogCapture cap;
  // The argument forms differ: LogErrorFormat takes its arguments as a table here, and the first
  // argument of LogWarningFormat is a context that does not count, so {0} is the 1 after the
  // format text. UseLog is turned on again once "hidden" has been tried, because the lines after
  // it should not run with logging off.
  Run(R"(
    VelHelper.LOG.Log("plain")
    VelHelper.LOG.Log(42)
    VelHelper.LOG.LogFormat("{0}+{1:00}", "a", 5)
    VelHelper.LOG.LogErrorFormat("t{0}", {7})
    VelHelper.LOG.LogLua("lua line")
    VelHelper.LOG.LogWarningFormat({}, "ctx {0}", 1)
    VelHelper.LOG.UseLog = false
    VelHelper.LOG.Log("hidden")
    A = VelHelper.LOG.UseLog
    VelHelper.LOG.UseLog = true
    VelGame.Global.ServerTime = 1000000
    B = VelGame.Global.ServerTime
    C = VelGame.Global.ServerTimeForSecond
    VelGame.Global.LifeTime = 12
    D = VelGame.Global.LifeTime
    E = VelHelper.Platform.AssetsFolder
    F = VelHelper.Platform.Check()
    VelBase.LocalSetting.SetOnlineSetting("k", 3)
    G = VelBase.LocalSetting.GetOnlineSetting("k")
    G2 = VelBase.LocalSetting.OnlineSetting.k
    VelBase.LocalSetting.ClearOnlineSetting()
    H = VelBase.LocalSetting.GetOnlineSetting("k")
    I = LuaConst.osDir
  )");
  EXPECT_TRUE(cap.Contains("]:plain"));
  EXPECT_TRUE(cap.Contains("]:42"));
  EXPECT_TRUE(cap.Contains("]:a+05"));
  EXPECT_TRUE(cap.Contains("]:t7", engine::LogLevel::Error));
  EXPECT_TRUE(cap.Contains("[L]"));
  EXPECT_TRUE(cap.Contains("]:ctx 1", engine::LogLevel::Warning));
  EXPECT_FALSE(cap.Contains("hidden"));
  EXPECT_FALSE(lua->GetGlobal<bool>("A"));
  EXPECT_EQ(Num("B"), 1000000);
  // The server time is in milliseconds, so 1000000 becomes 1000 seconds.
  EXPECT_EQ(Num("C"), 1000);
  EXPECT_EQ(VelGame::Global::LifeTime, 12);
  EXPECT_EQ(Num("D"), 12);
  EXPECT_EQ(Str("E"), "android");
  EXPECT_TRUE(lua->GetGlobal<bool>("F"));
  EXPECT_EQ(Num("G"), 3);
  EXPECT_EQ(Num("G2"), 3);
  // A key that is not set reads as -1, which is how the script sees that the clear worked.
  EXPECT_EQ(Num("H"), -1);
  EXPECT_EQ(Str("I"), "android");
  // LifeTime is a static of the C++ side that the script wrote to, so it is put back by hand for
  // the tests that follow.
  VelGame::Global::LifeTime = 0;
}

// BrakToVesk over a language table from the scripts: each entry's Str is converted in place
// (the record form with `list`, and the bare list); a broken entry stays and is reported.
TEST_F(CoreBindingsTest, BrakToVeskConvertsALanguageTableInPlace) {
  engine::LogCapture log;
  // In the second entry Lua sees an escaped backslash, so Str holds a backslash and an n as two
  // characters, and the conversion must turn them into one real line break. With a string as its
  // second argument and a number first, the call converts that text and returns it. A list whose
  // items are plain numbers raises an error.
  Run(R"(
    local xml = {list = {{ID = 1, Str = "[ff0000]red[-]"}, {ID = 2, Str = "a\\nb"}, {ID = 3, Str = ""}}}
    VelHelper.Helper.BrakToVesk(xml, "tw")
    A = xml.list[1].Str
    B = xml.list[2].Str
    C = xml.list[3].Str
    local bare = {{ID = 4, Str = "[b]x[/b]"}}
    VelHelper.Helper.BrakToVesk(bare, "tw")
    D = bare[1].Str
    E = VelHelper.Helper.BrakToVesk(5, "[00ff00]g[-]")
    F = pcall(VelHelper.Helper.BrakToVesk, {1, 2}, "tw")
  )");
  EXPECT_EQ(Str("A"), "<color=#ff0000>red</color>");
  EXPECT_EQ(Str("B"), "a\nb");
  EXPECT_EQ(Str("C"), "");
  EXPECT_EQ(Str("D"), "<b>x</b>");
  EXPECT_EQ(Str("E"), "<color=#00ff00>g</color>");
  EXPECT_FALSE(lua->GetGlobal<bool>("F"));
  EXPECT_TRUE(log.Contains("tw  地區错误的语言包信息，錯誤數量1", engine::LogLevel::Error));
}

}  // namespace
