// The script manager: chunk loader naming and deciphering, start-up order, named calls, scene
// loads, deferred close, script packages and LuaHelper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_config.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/script/LuaHelper.h"
#include "core/script/LuaManager.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "support/EngineFixture.h"

using engine::lua::FileLoader;
using engine::lua::LuaException;
using engine::lua::MemoryScriptPackage;
using VelGame::LuaManager;

namespace {

// A chunk as the packer stores it: every byte XOR-ed with the key of its file name.
std::vector<uint8_t> Enciphered(std::string_view source, std::string_view requested) {
  // The key comes from the requested name, not from the bytes, so a script must be enciphered
  // under the very name it is later asked for. XOR is its own inverse, so applying the same key on
  // reading gives the source back.
  uint8_t key = VelGame::LocateChunk(requested).key;
  std::vector<uint8_t> out(source.begin(), source.end());
  for (auto& b : out) b ^= key;
  return out;
}

// Every script a test needs is put into in-memory packages first; the manager is created
// afterwards on the root object, because its start-up already runs scripts.
class LuaManagerTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    VelGame::InstallScriptLoader();
    FileLoader::Instance().beZip = true;
    root = engine::SceneObject::Create("Manager");
  }
  // Registers the script packages holding the given files (requested name -> source).
  void AddScripts(const std::vector<std::pair<std::string, std::string>>& files) {
    // Files are grouped by the package their name leads to. "Logic/Game" and "Logic/LuaBase.lua"
    // both go into in.logic.kpak, while "Main.lua" goes into in.kpak.
    for (const auto& [name, source] : files) {
      auto loc = VelGame::LocateChunk(name);
      // A reference into the map: a package name met for the first time yields a null pointer,
      // which the branch below fills in place. Later calls find the same package and add to it
      // instead of registering a second one.
      auto& pkg = packages[loc.packageFile];
      if (!pkg) {
        pkg = std::make_shared<MemoryScriptPackage>();
        FileLoader::Instance().AddBundle(loc.packageFile, pkg);
      }
      pkg->Add(loc.assetName, Enciphered(source, name));
    }
  }
  std::map<std::string, std::shared_ptr<MemoryScriptPackage>> packages;
  // The extra text is appended to Main.lua and so runs as part of that chunk. The preload script
  // appends to Order, which Main.lua creates, so it would fail if it ran first.
  void AddStartScripts(const std::string& extraMain = "") {
    AddScripts({{"Main.lua", R"(
        Order = {}
        MainCalls = 0
        Levels = {}
        function Main() MainCalls = MainCalls + 1; Order[#Order + 1] = "Main" end
        function OnLevelWasLoaded(level) Levels[#Levels + 1] = level end
      )" + extraMain},
                {"preload/main.lua", "Order[#Order + 1] = 'preload'"}});
  }
  // Call this only after the scripts are added: MyInitialize runs Main.lua and preload/main.lua at
  // once and throws when one is missing.
  LuaManager* Start() {
    auto* mgr = root->AddComponent<LuaManager>();
    mgr->MyInitialize();
    return mgr;
  }
  engine::Ref<engine::SceneObject> root;
};

TEST(LuaChunkNames, FollowThePackageAndAssetRule) {
  const long long addend = client_config::NAME_KEY_ADDEND;
  struct Case {
    const char* requested;
    const char* package;
    const char* asset;
    // First character of the file name in lower case, taken after the folder part is removed: 'g'
    // for "Logic/Game".
    int keyFirstUnit;
    // Length of the file name with ".lua" but without ".bytes". "Logic/Game" counts as "Game.lua",
    // which is 8. In "/Root" the leading slash is part of the name, so "/Root.lua" gives 9.
    int keyLength;
  } cases[] = {
      {"Main.lua", "in.kpak", "Main.lua.bytes", 'm', 8},
      {"Logic/Game", "in.logic.kpak", "Game.lua.bytes", 'g', 8},
      {"preload/main.lua", "in.preload.kpak", "main.lua.bytes", 'm', 8},
      {"Logic/Sub/Item.lua", "in.logic.sub.kpak", "Item.lua.bytes", 'i', 8},
      {"/Root", "in.kpak", "/Root.lua.bytes", '/', 9},
      {"Logic/LuaBase.lua", "in.logic.kpak", "LuaBase.lua.bytes", 'l', 11},
  };
  for (const auto& c : cases) {
    auto loc = VelGame::LocateChunk(c.requested);
    EXPECT_EQ(loc.packageFile, c.package) << c.requested;
    EXPECT_EQ(loc.assetName, c.asset) << c.requested;
    // Only the low byte of the sum is the key. For "Main.lua" that is 8 + 109 ('m') + the addend,
    // cut to eight bits.
    EXPECT_EQ(loc.key, static_cast<uint8_t>((c.keyLength + c.keyFirstUnit + addend) & 0xFF)) << c.requested;
  }
}

TEST_F(LuaManagerTest, ReadZipFileDeciphersAndMissingPiecesGiveNothing) {
  // The explicit length 7 keeps the zero byte inside the quotes; built from the bare literal, the
  // string would end there. It shows that chunks are handled as counted bytes, not as C strings.
  AddScripts({{"Logic/Game", std::string("x = '\0'", 7)}});
  auto bytes = VelGame::ReadZipFile(FileLoader::Instance(), "Logic/Game");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string("x = '\0'", 7));
  // The package in.logic.kpak is registered here, so this covers a lookup that fails inside a
  // package, unlike the next one.
  EXPECT_FALSE(VelGame::ReadZipFile(FileLoader::Instance(), "Logic/Other"));  // asset missing
  EXPECT_FALSE(VelGame::ReadZipFile(FileLoader::Instance(), "UI/Panel"));     // package missing
  EXPECT_TRUE(LuaManager::ReadZipFile("Logic/Game"));
}

TEST_F(LuaManagerTest, StartupRunsMainOnceThenPreloadAndHooksScenes) {
  VelGame::LuaManager::SceneLoadedCallback notify;
  bool unhooked = false;
  // The test plays the scene system: it keeps the callback to fire it by hand and returns the
  // function that unsubscribes. This must be set before Start, since the manager subscribes during
  // its start-up.
  LuaManager::SetSceneLoadedSubscribe([&](LuaManager::SceneLoadedCallback cb) {
    notify = std::move(cb);
    return std::function<void()>([&] { unhooked = true; });
  });
  AddStartScripts();
  LuaManager* mgr = Start();
  ASSERT_TRUE(mgr->lua);
  EXPECT_EQ(mgr->lua->GetGlobal<int>("MainCalls"), 1);
  // Lua tables count from 1, so entry 1 is what ran first. Order shows that the function Main has
  // already been called when preload/main.lua runs.
  auto order = mgr->lua->GetGlobal<engine::lua::LuaTable>("Order");
  ASSERT_EQ(order.Length(), 2u);
  EXPECT_EQ(order.Get<std::string>(1), "Main");
  EXPECT_EQ(order.Get<std::string>(2), "preload");
  EXPECT_TRUE(mgr->levelLoaded);
  ASSERT_TRUE(mgr->loop);
  ASSERT_TRUE(notify);
  // Only the first argument reaches the script: (3, 0) makes OnLevelWasLoaded append 3.
  notify(3, 0);
  notify(5, 0);
  auto levels = mgr->lua->GetGlobal<engine::lua::LuaTable>("Levels");
  ASSERT_EQ(levels.Length(), 2u);  // once per scene load
  EXPECT_EQ(levels.Get<int>(1), 3);
  EXPECT_EQ(levels.Get<int>(2), 5);
  // Close must call the unsubscribe function, or a later scene load would reach a manager without
  // a VM.
  mgr->Close();
  EXPECT_TRUE(unhooked);
}

TEST_F(LuaManagerTest, LooperTicksWithTheFrame) {
  // The handler is added while Main.lua itself runs, so UpdateBeat has to exist before the first
  // script is loaded.
  AddStartScripts("Ticks = 0 UpdateBeat:Add(function(dt) Ticks = Ticks + 1 Dt = dt end)");
  LuaManager* mgr = Start();
  engine::Runtime::Instance().RunFrames(3);
  // One tick per frame: three frames give exactly 3, so start-up itself adds none.
  EXPECT_EQ(mgr->lua->GetGlobal<int>("Ticks"), 3);
  EXPECT_GT(mgr->lua->GetGlobal<double>("Dt"), 0.0);
}

TEST_F(LuaManagerTest, MissingFileFailsWithItsName) {
  AddScripts({{"Main.lua", "function Main() end"}});  // no preload/main.lua
  auto* mgr = root->AddComponent<LuaManager>();
  // A try block instead of EXPECT_THROW, because the message is checked too: it has to name the
  // file that could not be found.
  try {
    mgr->MyInitialize();
    FAIL() << "no error";
  } catch (const LuaException& e) {
    EXPECT_NE(e.Message().find("preload/main.lua"), std::string::npos) << e.Message();
  }
}

TEST_F(LuaManagerTest, NamedCallsInitAndScriptErrors) {
  AddStartScripts();
  AddScripts({{"Logic/LuaBase.lua", "LuaBase = { Ran = true }"},
              {"Logic/Game", "Game = {} function Game.OnInitOK() Inited = true end "
                             "function Game.Fail() error('game failed') end "
                             "function Game.Add(a, b) return a + b end"}});
  LuaManager* mgr = Start();
  // MyInitialize brings up the VM and the start scripts but leaves isInit false; only the separate
  // Init step sets it.
  EXPECT_FALSE(mgr->isInit);
  mgr->Init();
  EXPECT_TRUE(mgr->isInit);
  // Named calls look up a global table, so the file that defines Game has to run before the calls
  // below.
  mgr->DoFile("Logic/Game");
  mgr->Call("Game", "OnInitOK");
  EXPECT_TRUE(mgr->lua->GetGlobal<bool>("Inited"));
  EXPECT_EQ((mgr->Invoke<int>("Game", "Add", 2, 3)), 5);
  EXPECT_THROW(mgr->Call("Game", "Fail"), LuaException);
  EXPECT_EQ((mgr->Invoke<int>("Game", "Add", 1, 1)), 2);  // works after the error
  engine::LogCapture capture;
  // A missing function is not an error for the caller: Invoke logs one line and returns the
  // default value of the type, 0 for int. Compare Game.Fail above, where an error raised inside
  // the script is thrown.
  EXPECT_EQ(mgr->Invoke<int>("MySceneCtrl", "GetCurMapID"), 0);
  EXPECT_TRUE(capture.Contains("Lua function MySceneCtrl.GetCurMapID not exists"));
  // The same miss with the log switch off must write nothing. The capture is cleared first, since
  // the line from the previous call would still match.
  VelHelper::LOG::SetUseLog(false);
  capture.Clear();
  mgr->Call("MySceneCtrl", "GetCurMapID");
  EXPECT_FALSE(capture.Contains("not exists"));
  VelHelper::LOG::SetUseLog(true);
  // The frame's generic road.
  mgr->CallScriptFunction("Game", "OnInitOK", {});
  // A leading nil must keep its place among the arguments. The three values arrive as nil, true
  // and "z" and join to "niltruez"; if the nil were dropped, c would be nil and the joining would
  // raise an error.
  mgr->lua->DoString("function Game.Take(a, b, c) Took = tostring(a) .. tostring(b) .. c end");
  mgr->CallScriptFunction("Game", "Take", {std::monostate{}, true, std::string("z")});
  EXPECT_EQ(mgr->lua->GetGlobal<std::string>("Took"), "niltruez");
}

TEST_F(LuaManagerTest, CloseFromAScriptIsDeferredToTheEndOfTheCall) {
  // The statement after Mgr:Close() still runs in the VM that is to be closed. Destroying it at
  // once would pull the state from under the running function, so the manager waits until the
  // outer call returns.
  AddStartScripts("T = {} function T.CloseIt() Mgr:Close() AfterClose = true end");
  LuaManager* mgr = Start();
  mgr->lua->SetGlobal("Mgr", mgr);
  mgr->Call("T", "CloseIt");
  // By the time Call has returned, the deferred close has been carried out and both the VM and the
  // looper are released.
  EXPECT_FALSE(mgr->lua);
  EXPECT_FALSE(mgr->loop);
  mgr->Call("T", "CloseIt");  // no VM: nothing
  EXPECT_EQ(mgr->Invoke<int>("T", "X"), 0);
  engine::Runtime::Instance().RunFrames(2);  // the looper is gone
}

TEST_F(LuaManagerTest, LoadLuaAssetsRegistersWhatLoads) {
  AddStartScripts();
  LuaManager* mgr = Start();
  auto pkg = std::make_shared<MemoryScriptPackage>();
  // This package is not registered by hand, only offered through the bundle loader below. The key
  // is that of "ui/Extra", the name DoFile asks for later.
  pkg->Add("Extra.lua.bytes", Enciphered("ExtraRan = true", "ui/Extra"));
  LuaManager::SetBundleLoader([&](const std::string& name) -> std::shared_ptr<engine::lua::ScriptPackage> {
    return name == "in.ui.kpak" ? pkg : nullptr;
  });
  mgr->LoadLuaAssets("in.missing.kpak");
  // A loader that returns null leaves nothing registered under the name, and LoadLuaAssets does
  // not throw.
  EXPECT_FALSE(FileLoader::Instance().FindBundle("in.missing.kpak"));
  mgr->LoadLuaAssets("in.ui.kpak");
  mgr->DoFile("ui/Extra");
  EXPECT_TRUE(mgr->lua->GetGlobal<bool>("ExtraRan"));
}

TEST_F(LuaManagerTest, LuaHelperCallbacksAndTypes) {
  AddStartScripts(R"(
    function Got(x) Received = x end
  )");
  LuaManager* mgr = Start();
  engine::LogCapture capture;
  // The three bytes E4 BD A0 are one character in UTF-8, and the logged length counts characters:
  // 9 here, although the text has 11 bytes. The empty function shows that the data is logged even
  // when there is nothing to call.
  VelHelper::LuaHelper::OnJsonCallFunc("{\"a\":\"\xE4\xBD\xA0\"}", engine::lua::LuaFunction());
  EXPECT_TRUE(capture.Contains("OnJsonCallback data:>>{\"a\":\"\xE4\xBD\xA0\"} lenght:>>9"));
  auto got = mgr->lua->GetFunction("Got");
  // The buffer reaches the script as a Lua string of three bytes, zeros included, so the expected
  // value needs its explicit length as well.
  VelHelper::LuaHelper::OnCallLuaFunc(engine::lua::LuaByteBuffer({0, 1, 0}), got);
  EXPECT_EQ(mgr->lua->GetGlobal<std::string>("Received"), std::string("\0\1\0", 3));
  EXPECT_TRUE(capture.Contains("OnCallLuaFunc length:>>3"));
  VelHelper::LuaHelper::OnJsonCallFunc("hi", got);
  EXPECT_EQ(mgr->lua->GetGlobal<std::string>("Received"), "hi");
  VelHelper::LuaHelper::Action(got)();
  // Received held "hi" just before, so an empty reading proves that the wrapped function ran.
  EXPECT_TRUE(mgr->lua->GetGlobal<std::string>("Received").empty());
  EXPECT_NE(VelHelper::LuaHelper::GetType("VelGame.LuaManager"), nullptr);
  EXPECT_EQ(VelHelper::LuaHelper::GetType("VelGame.Nothing"), nullptr);
  // The type lookup from a script must yield the same object as the class table, so that scripts
  // can compare the two with ==.
  mgr->lua->DoString("IsClass = VelHelper.LuaHelper.GetType('VelGame.LuaManager') == VelGame.LuaManager");
  EXPECT_TRUE(mgr->lua->GetGlobal<bool>("IsClass"));
}

TEST_F(LuaManagerTest, ScriptsReachTheManagerThroughTheAccessor) {
  AddStartScripts(R"(
    function Probe()
      local m = VelGame.Manager.LuaMgr
      return m ~= nil and m.isInit == false and VelHelper.LuaHelper ~= nil and m.gameObject.name == "Manager"
    end
  )");
  // Here the manager is added through the facade under its id instead of with Start, because the
  // script finds it through VelGame.Manager.LuaMgr. The accessor caches are reset first so that no
  // earlier result is used.
  VelGame::RegisterCoreManagers();
  VelGame::Manager::ResetAccessorCaches();
  auto* mgr = AppFacade::Instance()->AddManager<LuaManager>(VelGame::Manager::Name::Lua);
  mgr->MyInitialize();
  EXPECT_TRUE(mgr->lua->GetFunction("Probe").Invoke<bool>());
  int unloads = 0;
  VelHelper::LuaHelper::SetUnloadUnusedAssets([&] { ++unloads; });
  // A thousand unreachable tables give the collector enough to free that the drop in memory shows
  // clearly in the comparison below.
  mgr->lua->DoString("Garbage = {} for i = 1, 1000 do Garbage[i] = {} end Garbage = nil");
  size_t before = mgr->lua->MemoryBytes();
  mgr->lua->DoString("VelHelper.LuaHelper.ClearMemory()");
  EXPECT_EQ(unloads, 1);
  EXPECT_LT(mgr->lua->MemoryBytes(), before);
  // The hook holds a reference to the local counter, so it has to be removed before the test
  // returns.
  VelHelper::LuaHelper::SetUnloadUnusedAssets(nullptr);
  ::Facade::ClearManagers();
  // ClearManagers has just removed the managers, so cached accessor results must not survive into
  // the next test.
  VelGame::Manager::ResetAccessorCaches();
}

}  // namespace
