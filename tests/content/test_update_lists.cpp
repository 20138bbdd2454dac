// Content file lists, the downloaded-file record, substitutes and the local list of the
// hot-update manager (no network).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/AssetUpdateState.h"
#include "content/DTools.h"
#include "content/MyDownloader.h"
#include "content/UpdateManager.h"
#include "content/XMLAssetList.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/LocalSetting.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SettingsStore.h"
#include "support/EngineFixture.h"

using Hollin::MyDownloader;
using Hollin::UpdateManager;
using VelBase::LocalSetting;
using VelBase::MyAsset;
using VelBase::XMLAssetList;
namespace fs = std::filesystem;

namespace {

// Creates missing parent directories and replaces an existing file. Binary mode keeps the \r\n and
// \n of the test texts exactly as written.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(XMLAssetListTest, VersionsAndAdds) {
  XMLAssetList list;
  list.AssetList = {MyAsset(1, "a"), MyAsset(3, "b"), MyAsset(2, "a")};
  // A later entry of the same name wins in the map.
  EXPECT_EQ(list.GetVersionByName("a"), 2);
  EXPECT_EQ(list.GetVersionByName("b"), 3);
  EXPECT_EQ(list.GetVersionByName("zz"), 0);

  // The cases run in order on one list, so each depends on those before it. For "b" at 3, versions
  // 3 and 2 are refused and 4 is taken; "c" is new at first, and its repeat is refused.
  struct Case {
    const char* name;
    int version;
    bool added;
  };
  for (const Case& k : std::vector<Case>{{"b", 3, false}, {"b", 2, false}, {"b", 4, true}, {"c", 1, true}, {"c", 1, false}}) {
    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.version));
    EXPECT_EQ(list.TryAddAsset(k.name, k.version), k.added);
  }
  EXPECT_EQ(list.GetVersionByName("b"), 4);
  // The three starting entries plus "c": the newer "b" was updated in place, not appended.
  ASSERT_EQ(list.AssetList.size(), 4u);
  EXPECT_EQ(list.AssetList[3].Name, "c");
  // AddVersion changes the first entry of the name.
  list.AddVersion("a", 7);
  EXPECT_EQ(list.AssetList[0].Version, 7);
  // The list still holds the second "a" at 2 while the lookup answers 7, so list and map can
  // differ when a name occurs twice.
  EXPECT_EQ(list.AssetList[2].Version, 2);
  EXPECT_EQ(list.GetVersionByName("a"), 7);

  // The recorder's forms.
  MyAsset r(0, "ui.x.kpak");
  r.call_total_count = 1;
  list.TryAdd(r);
  list.TryAddCall("ui.x.kpak");
  list.TryAddCall("missing");
  // TryAdd stored the entry with a count of 1 and TryAddCall raised it to 2. The call for an
  // unknown name added nothing.
  EXPECT_EQ(list.AssetList.back().call_total_count, 2);
  r.call_total_count = 9;
  list.TryAdd(r);
  // Adding the same name again overwrites the stored entry, so the size stays at 5 and the count
  // becomes 9.
  EXPECT_EQ(list.AssetList.size(), 5u);
  EXPECT_EQ(list.AssetList.back().call_total_count, 9);
}

TEST(XMLAssetListTest, JsonFormAndUnsafeNames) {
  XMLAssetList list;
  MyAsset a(2, "ui.a.kpak", 10);
  a.MD5Code = "ABC";
  a.Flag = 1;
  list.AssetList = {a};
  const std::string json = list.ToJson();
  // rfind with position 0 tests for a prefix. It fixes the order and form of the first fields and
  // leaves the rest of the text open.
  EXPECT_EQ(json.rfind(R"({"AssetList":[{"Version":2,"Name":"ui.a.kpak","MD5Code":"ABC","FileBytes":10,)", 0), 0u);
  auto back = XMLAssetList::FromJson(json, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AssetList[0].Flag, 1);

  engine::SetLogToStderr(false);
  auto mixed = XMLAssetList::FromJson(
      R"({"AssetList":[{"Version":1,"Name":"ok.kpak"},{"Version":1,"Name":"../x"},{"Version":1,"Name":"A.kpak"},)"
      R"({"Version":1,"Name":"/abs.kpak"},{"Version":1,"Name":"C:x.kpak"},{"Version":1,"Name":""}]})",
      true);
  ASSERT_TRUE(mixed);
  // Four of the six entries are dropped one by one and the list itself stays valid, so one bad
  // name doesn't cost the others.
  ASSERT_EQ(mixed->AssetList.size(), 2u);
  EXPECT_EQ(mixed->AssetList[0].Name, "ok.kpak");
  EXPECT_EQ(mixed->AssetList[1].Name, "A.kpak");  // upper-case letters are plain
  // Here the text as a whole is refused, with a reason in error. A Version of the wrong JSON type
  // belongs to this group, whereas a number out of range only costs its own entry.
  for (const char* broken : {"", "[]", "{\"AssetList\":5}", "{\"AssetList\":[{\"Version\":\"x\"}]}", "not json"}) {
    std::string error;
    EXPECT_FALSE(XMLAssetList::FromJson(broken, true, &error)) << broken;
    EXPECT_FALSE(error.empty());
  }
}

TEST(XMLAssetListTest, PlainPackageNames) {
  // KEY_DOWN passes although KEY_DOWN-LIST is refused below, so sharing the beginning of a
  // settings key isn't enough to bar a name.
  for (const char* ok : {"ui.a.kpak", "a", "x_y-z.9", "android", "Upper.kpak", "ob.Boss01.KPAK", "KEY_DOWN"})
    EXPECT_TRUE(VelBase::IsPlainPackageName(ok)) << ok;
  // Separators, "..", absolute and empty names, and the client's own settings keys (a file's
  // name is also the key of its version setting).
  for (const char* bad : {"", ".", "..", "a..b", "../a", "a/b", "a\\b", "/abs", "C:x", "KEY_DOWN-LIST",
                          "CAN_DOWNLOAD_NO_WIFI", "AL_CURR", "KEY_BGM_VOLUME", "a b", "a@b"})
    EXPECT_FALSE(VelBase::IsPlainPackageName(bad)) << bad;
  // Length is limited as well: 256 plain letters are too many.
  EXPECT_FALSE(VelBase::IsPlainPackageName(std::string(256, 'a')));
}

// A number that does not fit its field makes that entry invalid (with a line naming it) instead
// of wrapping into the field's width; the other entries stay.
TEST(XMLAssetListTest, NumbersThatDoNotFitTheirFieldInvalidateTheEntry) {
  struct Case {
    const char* entry;
    const char* why;
  };
  // Most values sit just past a limit. Cut to 32 bits, 4294967297 would turn into version 1 and
  // -2147483649 into 2147483647; in 8 bits a Flag of 256 would become 0 and a mustDownMe of 300
  // would become 44.
  const Case cases[] = {
      {R"({"Version":4294967297,"Name":"bad.kpak"})", "Version 4294967297"},
      {R"({"Version":-2147483649,"Name":"bad.kpak"})", "Version -2147483649"},
      {R"({"Version":1.5,"Name":"bad.kpak"})", "Version 1.5"},
      {R"({"Version":1,"Name":"bad.kpak","FileBytes":4294967296})", "FileBytes 4294967296"},
      {R"({"Version":1,"Name":"bad.kpak","FileBytes":-1})", "FileBytes -1"},
      {R"({"Version":1,"Name":"bad.kpak","Flag":256})", "Flag 256"},
      {R"({"Version":1,"Name":"bad.kpak","Flag":-1})", "Flag -1"},
      {R"({"Version":1,"Name":"bad.kpak","mustDownMe":300})", "mustDownMe 300"},
      {R"({"Version":1,"Name":"bad.kpak","PackageOrder":1e20})", "PackageOrder"},
  };
  engine::SetLogToStderr(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    engine::LogCapture log;
    // The good entry carries the largest FileBytes and Flag that still fit, 4294967295 and 255, so
    // the checks below also show that the limits are inclusive.
    const std::string text = std::string(R"({"AssetList":[{"Version":2,"Name":"ok.kpak","FileBytes":4294967295,"Flag":255},)") +
                             c.entry + "]}";
    auto list = XMLAssetList::FromJson(text, true);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->AssetList.size(), 1u);
    EXPECT_EQ(list->AssetList[0].Name, "ok.kpak");
    EXPECT_EQ(list->AssetList[0].FileBytes, 4294967295u);
    EXPECT_EQ(list->AssetList[0].Flag, 255);
    // 0 is the answer for an unknown name, so the bad entry is missing from the lookup as well as
    // from the list.
    EXPECT_EQ(list->GetVersionByName("bad.kpak"), 0);
    EXPECT_TRUE(log.Contains("skipped the entry \"bad.kpak\"", engine::LogLevel::Error));
    EXPECT_TRUE(log.Contains(c.why));
  }
  // Whole numbers written as floats fit.
  auto list = XMLAssetList::FromJson(R"({"AssetList":[{"Version":3.0,"Name":"f.kpak","FileBytes":10.0}]})", true);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->AssetList.size(), 1u);
  EXPECT_EQ(list->AssetList[0].Version, 3);
  EXPECT_EQ(list->AssetList[0].FileBytes, 10u);
}

TEST(LocalUpdateFileInfoTest, RoundTripAndBrokenTexts) {
  VelBase::LocalUpdateFileInfo info;
  info.fileName = {"a.kpak", "b.kpak"};
  EXPECT_EQ(info.ToJson(), R"({"fileName":["a.kpak","b.kpak"]})");
  EXPECT_EQ(VelBase::LocalUpdateFileInfo::FromJson(info.ToJson()).fileName, info.fileName);
  // A broken record reads as an empty one without an error, unlike XMLAssetList::FromJson, which
  // returns nothing and gives a reason.
  for (const char* broken : {"", "x", "[]", R"({"fileName":3})"})
    EXPECT_TRUE(VelBase::LocalUpdateFileInfo::FromJson(broken).fileName.empty()) << broken;
}

// ---- the manager without a server ----------------------------------------------------------------

class UpdateLocalTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    // The process id keeps test processes that run side by side out of each other's directories.
    // What an earlier process with the same id left behind is removed next.
    base_ = fs::temp_directory_path() / ("update_local_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    engine::Application::SetStreamingAssetsPath((base_ / "stream").string());
    engine::Application::SetPersistentDataPath((base_ / "persist").string());
    // The settings hold the record of downloads and the version of each file, so leftovers would
    // change the local list.
    engine::SettingsStore::Instance().DeleteAll();
    // Read only after the platform and both paths are set, so that it reflects this test's
    // directories.
    root_ = VelHelper::Platform::AssetPersistenPath();
  }
  void TearDown() override {
    EngineTest::TearDown();
    // With an error_code, remove_all reports a failure through ec instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Adding the component already reads the substitutes and sweeps temporary files, so a test has
  // to write its input files before calling this.
  UpdateManager* Start() { return engine::SceneObject::Create("Manager")->AddComponent<UpdateManager>(); }
  // The installed list is the JSON form of the entries, encrypted and stored as UpdateFile.kpak in
  // the streaming directory.
  void InstallList(const std::vector<MyAsset>& entries) {
    XMLAssetList list;
    list.AssetList = entries;
    std::string json = list.ToJson();
    auto enc = VelHelper::Helper::EncryptDES(std::vector<uint8_t>(json.begin(), json.end()));
    WriteText(base_ / "stream" / "UpdateFile.kpak", std::string(enc.begin(), enc.end()));
  }
  fs::path base_;
  std::string root_;
};

TEST_F(UpdateLocalTest, SubstitutesStopAtTheFirstEmptyLine) {
  // The first line ends in \r\n and still parses. "bad line" and the line with x|y|z are passed
  // over, the later line for sc.a.kpak wins, and sc.d.kpak comes after the empty line, so it is
  // never read.
  WriteText(base_ / "stream" / "assets_default.txt",
            "sc.a.kpak,sc.da.kpak|da\r\nbad line\nsc.b.kpak,x|y|z\nsc.c.kpak,sc.dc.kpak|dc\nsc.a.kpak,sc.win.kpak|win\n\n"
            "sc.d.kpak,sc.dd.kpak|dd\n");
  engine::LogCapture log;
  UpdateManager* m = Start();
  EXPECT_TRUE(log.Contains("Default Assets Ready"));
  EXPECT_EQ(m->GettAssetsDefaultAssets("sc.a.kpak"), "sc.win.kpak");
  EXPECT_EQ(m->GetDefaultAssetsOrginName("sc.a.kpak"), "win");
  EXPECT_EQ(m->GettAssetsDefaultAssets("sc.c.kpak"), "sc.dc.kpak");
  // Without a substitute the first getter returns the name it was given, while the other returns
  // an empty string.
  EXPECT_EQ(m->GettAssetsDefaultAssets("sc.b.kpak"), "sc.b.kpak");
  EXPECT_EQ(m->GetDefaultAssetsOrginName("sc.b.kpak"), "");
  EXPECT_EQ(m->GettAssetsDefaultAssets("sc.d.kpak"), "sc.d.kpak");
  // Nothing waits for the background download yet.
  std::string sub = "x";
  // The out parameter is cleared even when the answer is false, so the "x" put in beforehand
  // doesn't survive.
  EXPECT_FALSE(m->IsBGDownload("sc.a.kpak", sub));
  EXPECT_EQ(sub, "");

  WriteText(base_ / "stream" / "assets_default.txt", "sc.a.kpak,sc.da.kpak|da\n\nsc.c.kpak,sc.dc.kpak|dc\n");
  // Loading again starts from an empty table: sc.c.kpak had "dc" before and loses it, since its
  // line now follows the empty one.
  m->LoadDefaulttAssets();
  EXPECT_EQ(m->GetDefaultAssetsOrginName("sc.a.kpak"), "da");
  EXPECT_EQ(m->GetDefaultAssetsOrginName("sc.c.kpak"), "");
}

TEST_F(UpdateLocalTest, StaleTemporaryFilesAreSweptAtStart) {
  // Files with either working suffix are half-written downloads and go, while the finished
  // ui.a.kpak has to stay.
  WriteText(fs::path(root_) / "ui.a.kpak", "good");
  WriteText(fs::path(root_) / ("ui.a.kpak" + std::string(MyDownloader::kTempSuffix)), "half");
  WriteText(fs::path(root_) / ("ui.b.kpak" + std::string(MyDownloader::kSaveSuffix)), "half");
  Start();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"ui.a.kpak"});
}

TEST_F(UpdateLocalTest, LocalListFromTheInstalledListAndTheRecord) {
  InstallList({MyAsset(1, "ui.a.kpak"), MyAsset(4, "ui.b.kpak")});
  // The record holds names only; the version of each file is an integer setting stored under the
  // file's own name. The list here also has a repeated name and one that leaves the directory.
  LocalSetting::SetString(UpdateManager::KEY_DOWN, R"({"fileName":["ui.a.kpak","ui.b.kpak","../evil","ui.n.kpak","ui.a.kpak"]})");
  LocalSetting::SetInt("ui.a.kpak", 3);
  LocalSetting::SetInt("ui.b.kpak", 2);
  LocalSetting::SetInt("ui.n.kpak", 5);
  for (const char* name : {"ui.a.kpak", "ui.b.kpak", "ui.n.kpak"}) WriteText(fs::path(root_) / name, "downloaded");
  engine::LogCapture log;
  UpdateManager* m = Start();
  // The same call for a known name only works once On_LocalInfo has built the local list.
  EXPECT_FALSE(m->FileIsExist("ui.a.kpak"));  // no local list before the check
  m->On_LocalInfo();
  EXPECT_TRUE(log.Contains("../evil"));
  // The newer side wins for each name: ui.a.kpak is 1 installed and 3 downloaded, so 3. A name
  // found only in the record, such as ui.n.kpak, is added with its own version.
  EXPECT_EQ(m->LocalList()->GetVersionByName("ui.a.kpak"), 3);
  EXPECT_EQ(m->LocalList()->GetVersionByName("ui.b.kpak"), 4);  // the installed one is newer
  EXPECT_EQ(m->LocalList()->GetVersionByName("ui.n.kpak"), 5);
  // ui.b.kpak is left out although its file was downloaded, because the installed version 4 beats
  // 2. The set also folds the repeated ui.a.kpak into one.
  EXPECT_EQ(m->PersistenNames(), (std::set<std::string>{"ui.a.kpak", "ui.n.kpak"}));
  EXPECT_TRUE(m->FileIsExist("ui.n.kpak"));
  EXPECT_FALSE(m->FileIsExist("ui.zz.kpak"));
  // Other code asks through AssetUpdateState, which now gives the component's answer.
  EXPECT_TRUE(VelGame::AssetUpdateState::Get().FileIsExist("ui.n.kpak"));

  // Forgetting the downloads leaves the installed list.
  m->ClearDownFileInfo();
  EXPECT_EQ(LocalSetting::GetString(UpdateManager::KEY_DOWN), "");
  EXPECT_EQ(m->LocalList()->GetVersionByName("ui.a.kpak"), 1);
  EXPECT_FALSE(m->FileIsExist("ui.n.kpak"));
}

TEST_F(UpdateLocalTest, RecordedFilesArePersistedAtThePhysicsStep) {
  UpdateManager* m = Start();
  // Saving only collects the entries. The settings stay untouched until FixedUpdate writes them in
  // one go.
  m->SaveAssetInfo(MyAsset(3, "ui.a.kpak"));
  m->SaveAssetInfo(MyAsset(2, "ui.b.kpak"));
  m->SaveAssetInfo(MyAsset(4, "ui.a.kpak"));
  EXPECT_EQ(LocalSetting::GetString(UpdateManager::KEY_DOWN), "");
  m->FixedUpdate();
  // ui.a.kpak was saved twice but is recorded once, in the place of its first save, and its
  // version setting holds the later 4.
  EXPECT_EQ(LocalSetting::GetString(UpdateManager::KEY_DOWN), R"({"fileName":["ui.a.kpak","ui.b.kpak"]})");
  EXPECT_EQ(LocalSetting::GetInt("ui.a.kpak"), 4);
  EXPECT_EQ(LocalSetting::GetInt("ui.b.kpak"), 2);
  EXPECT_EQ(m->LocalList()->GetVersionByName("ui.a.kpak"), 4);
}

TEST_F(UpdateLocalTest, ProgressSpeedAndSwitches) {
  UpdateManager* m = Start();
  // With no file needed in the background the progress counts as complete. Once the flag is set
  // and nothing has been fetched, it drops to 0.
  EXPECT_EQ(m->GetUpdataProcess(), 1.0f);
  UpdateManager::HaveFileNeedDownInBg = true;
  EXPECT_EQ(m->GetUpdataProcess(), 0.0f);
  m->SetDownLoadMaxSpeed(-5);
  // A limit of -5 isn't stored as it is but becomes 1024, while 4096000 is taken unchanged.
  EXPECT_EQ(MyDownloader::max_speed(), 1024);
  m->SetDownLoadMaxSpeed(4096000);
  EXPECT_EQ(MyDownloader::max_speed(), 4096000);
  EXPECT_FALSE(m->CanDownloadByNoWifi());
  // The setting is read at the time of the call, so a change takes effect without restarting the
  // component.
  LocalSetting::SetInt(UpdateManager::DownNoWIFIKey, 1);
  EXPECT_TRUE(m->CanDownloadByNoWifi());
  // Without a server list the set is empty and the view hears a total of 0.
  struct V : Hollin::IUIView {
    std::vector<float> totals;
    void _SetTotal(float t) override { totals.push_back(t); }
    void _SetCurrDownload(float) override {}
    void _SetDownload(float) override {}
    void _SetSpeed(float) override {}
    void _SetFailed() override {}
    void _SetSuccessed() override {}
  } view;
  m->SetUIContoller(&view, true);
  m->SetUpdateInfo(5, false, 0, false);
  // Attaching the view and setting the update info together produce two reports, both 0.
  EXPECT_EQ(view.totals, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_TRUE(m->DownloadSet().empty());
  // An empty set ends the pass at once without a report.
  m->StartUpdate();
  engine::Runtime::Instance().RunFrames(3);
  // Still two totals after three frames, so the empty pass told the view nothing new.
  EXPECT_EQ(view.totals.size(), 2u);
  // Only the beginning of the key is checked; the rest is left open.
  EXPECT_EQ(UpdateManager::MovieKey().rfind("HBPM@", 0), 0u);
}

}  // namespace

// ---- the script view -------------------------------------------------------------------------------

#include "engine/lua/Binders.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/Lua.h"

namespace {

TEST_F(UpdateLocalTest, ScriptsReachTheComponent) {
  WriteText(base_ / "stream" / "assets_default.txt", "sc.a.kpak,sc.da.kpak|da\n");
  // The binders have to be registered before RunBinders applies them to the state, or the script
  // wouldn't find Hollin.UpdateManager.
  engine::lua::RegisterEngineBinders();
  VelGame::RegisterFrameBindings();
  Hollin::RegisterUpdateBindings();
  auto lua = engine::lua::LuaState::Create();
  engine::lua::RunBinders(lua->L());
  lua->Start();
  // The component has to exist before the script runs, because the script reads it from Instance.
  Start();
  lua->DoString(R"(
    local m = Hollin.UpdateManager.Instance
    m:SetInfo("http://127.0.0.1:1/a/", "http://127.0.0.1:1/b/")
    local pending, sub = m:IsBGDownload("sc.a.kpak")
    A = tostring(pending) .. "|" .. sub .. "|" .. m:GetUpdataProcess() .. "|" .. tostring(m:FileIsExist("x"))
    B = Hollin.UpdateManager.DownNoWIFIKey .. "|" .. tostring(Hollin.UpdateManager.HaveFileNeedDownInBg) .. "|" ..
        m.backgroundFileSize .. "|" .. tostring(m.CanDownloadByNoWifi)
    m:SetDownLoadMaxSpeed(2048)
  )", "=test");
  // The C++ out parameter reaches scripts as a second return value. Here it is the empty string
  // between the two bars, followed by the progress of 1 and the unknown file "x".
  EXPECT_EQ(lua->GetGlobal<std::string>("A"), "false||1|false");
  // Scripts read CanDownloadByNoWifi as a plain value, without the call that C++ needs.
  EXPECT_EQ(lua->GetGlobal<std::string>("B"), "CAN_DOWNLOAD_NO_WIFI|false|0|false");
  EXPECT_EQ(MyDownloader::max_speed(), 2048);
  // The second argument of SetInfo is the one that URL2 returns.
  EXPECT_EQ(UpdateManager::Instance()->URL2(), "http://127.0.0.1:1/b/");
}

}  // namespace
