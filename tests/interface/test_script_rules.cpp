// The binding rules on the real client's script runtime: chained writes through nested records
// reach the native records (map records, the application configuration, the map table's list),
// the placement records copy, static writes follow the instance rule, and argument errors name
// their position.
#include <gtest/gtest.h>

#include <string>

#include "content/DataManager.h"
#include "core/Global.h"
#include "core/Manager.h"
#include "support/ClientFixture.h"
#include "world/MySceneManager.h"

namespace {

// Runs small Lua chunks against the started client and checks their effect from both sides. A
// chunk leaves its results in Lua globals, which the tests read back and compare with expected
// values or with the native managers' own records. Expected failures go through a helper that
// turns the raised error into text, so whole tables of code and message pairs can be compared
// exactly. The client must have started before a chunk runs, because the chunks reach the managers
// through VelGame.
class ScriptRulesTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_NE(StartClient(), nullptr);
  }
  // Returns the error text of a chunk, or "" when it ran. The source travels in the global Code,
  // so it needs no quoting, and the chunk name '=s' is what puts "s:1:" in front of the messages.
  // A syntax error is not returned: the assert around loadstring sits outside the pcall and raises
  // in the wrapper itself.
  std::string ErrorOf(const std::string& code) {
    lua->SetGlobal("Code", code);
    Run("local f = assert(loadstring(Code, '=s')) local ok, e = pcall(f) Err = ok and '' or tostring(e)");
    return lua->GetGlobal<std::string>("Err");
  }
  template <class R>
  R Get(const char* name) {
    return lua->GetGlobal<R>(name);
  }
};

// A chain such as m.Rlist.regioninfo.MapType = 5 first reads two nested records and only then
// writes. If one of those reads gave a copy, the write would be lost without an error, so the
// values are read back through a fresh chain or from the native object.
TEST_F(ScriptRulesTest, ChainedWritesThroughNestedRecordsReachTheNativeRecords) {
  Run(R"(
    -- a map record made by the script
    local m = VelGame.MapRegion.New()
    m.Rlist.regioninfo.MapType = 5
    A = m.Rlist.regioninfo.MapType
    -- the application configuration, and the one the data manager holds
    local c = XMLAppConfig.New()
    c.Version.AppVesion = "2.1"
    B = c.Version.AppVesion
    local dm = VelGame.Manager.DataMgr
    dm.appConfig = c
    dm.appConfig.Version.ShowVersion = "shown"
    dm.appConfig.UrlList = { MyURL.New() }
    dm.appConfig.UrlList[1].URL = "http://127.0.0.1/"
    -- the map table's list of maps, handed to the scene manager
    local g = VelGame.GameMaps.New()
    g.MapsInfo = { VelGame.MapRegion.New(), VelGame.MapRegion.New() }
    g.MapsInfo[1].MapID = 7
    g.MapsInfo[2].MapID = 8
    g.MapsInfo[2].Rlist.regioninfo.MapType = 3
    C = g.MapsInfo[1].MapID
    VelGame.Manager.SceneMgr:OnMapConfigLoadEnd(g)   -- the scene manager keeps a copy of the table
  )");
  EXPECT_EQ(Get<int>("A"), 5);
  EXPECT_EQ(Get<std::string>("B"), "2.1");
  EXPECT_EQ(Get<int>("C"), 7);
  auto* dm = VelGame::Manager::DataMgr();
  ASSERT_NE(dm, nullptr);
  ASSERT_TRUE(dm->appConfig);
  EXPECT_EQ(dm->appConfig->Version.AppVesion, "2.1");
  EXPECT_EQ(dm->appConfig->Version.ShowVersion, "shown");
  // Lua counts list entries from 1, so UrlList[1] in the script is UrlList[0] here.
  ASSERT_EQ(dm->appConfig->UrlList.size(), 1u);
  EXPECT_EQ(dm->appConfig->UrlList[0].URL, "http://127.0.0.1/");
  auto* scene = VelGame::Manager::SceneMgr();
  ASSERT_NE(scene, nullptr);
  // Map 8 is the second list entry, and its MapType was set before the table was handed over, so 3
  // must have come across with it.
  EXPECT_EQ(scene->GetMapType(8), 3);
  // Through the scene manager's own record, also from a later chunk.
  Run("VelGame.MySceneManager.GetMapInfoByID(7).Rlist.regioninfo.MapType = 9");
  EXPECT_EQ(scene->GetMapType(7), 9);
}

// The opposite of the nested records: reading pos yields a separate value. Setting p.x to 4 leaves
// n.pos.x at 0, and only assigning p back to n.pos makes it 4.
TEST_F(ScriptRulesTest, PlacementRecordsAndVectorsCopy) {
  Run(R"(
    local n = VelGame.NPCInfo.New()
    local p = n.pos
    p.x = 4                      -- a copy: the record keeps its position
    A = n.pos.x
    n.pos = p
    B = n.pos.x
  )");
  EXPECT_EQ(Get<double>("A"), 0);
  EXPECT_EQ(Get<double>("B"), 4);
}

TEST_F(ScriptRulesTest, StaticWritesFollowTheInstanceRule) {
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"VelGame.Global.ServerTimeForSecond = 5", "s:1: cannot set 'ServerTimeForSecond' of VelGame.Global (read-only)"},
      {"VelGame.Global.NoSuchValue = 5", "s:1: cannot set 'NoSuchValue' of VelGame.Global (no such static member)"},
      {"VelGame.Manager.GameMgr = 7", "s:1: cannot set 'GameMgr' of VelGame.Manager (read-only)"},
      {"ConstCMD.AppStart = 3", "s:1: cannot set 'AppStart' of ConstCMD (read-only)"},
      {"VelGame.Manager.Name.Game = 4", "s:1: cannot set 'Game' of enum VelGame.Manager.Name (read-only)"},
      {"VelGame.Global.LifeTime = 42", ""},
      {"VelGame.MyModule = { x = 1 } MyScriptGlobal = 1", ""},
  };
  // An empty expected error means the write has to succeed; the text is compared whole, so a
  // changed wording fails too.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  EXPECT_EQ(VelGame::Global::LifeTime, 42);
  // Read back after the rejected writes: a setter that raised its error but still stored the value
  // would show here, for example as AppStart 3 instead of 1.
  Run(R"(
    A = VelGame.Global.ServerTimeForSecond
    B = VelGame.Manager.GameMgr ~= nil and VelGame.Manager.GameMgr ~= 7
    C = ConstCMD.AppStart
    D = VelGame.Manager.Name.Game
  )");
  EXPECT_EQ(Get<double>("A"), VelGame::Global::ServerTimeForSecond());
  EXPECT_TRUE(Get<bool>("B"));
  EXPECT_EQ(Get<int>("C"), 1);
  EXPECT_EQ(Get<int>("D"), 0);
}

// Positions count self as argument 1. With ':' the table passed to DoFile is therefore #2, while
// with '.' the string 'Main.lua' lands in the self slot and is reported as #1.
TEST_F(ScriptRulesTest, ArgumentErrorsNameTheirPosition) {
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"VelGame.Manager.LuaMgr:DoFile({})", "s:1: bad argument #2 to 'DoFile' (string expected, got table)"},
      {"VelGame.Manager.LuaMgr.DoFile('Main.lua')",
       "s:1: bad argument #1 to 'DoFile' (LuaManager expected as self, got string; call methods with ':')"},
      {"VelGame.Manager.DataMgr:GetString('x')",
       "s:1: no overload of VelGame.DataManager.GetString takes (DataManager, string); candidates: "
       "(DataManager, number, string), (DataManager, number)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
}

}  // namespace
