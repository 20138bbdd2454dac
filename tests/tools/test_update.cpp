// The hot-update manager against the development content server on 127.0.0.1, with the manual
// clock: whole updates, restarts, retry passes over both URLs, checks, parallelism, background
// passes with their substitutes, stalls and short bodies.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "content/AssetUpdateState.h"
#include "content/BaseData.h"
#include "content/DataManager.h"
#include "content/DTools.h"
#include "content/MyDownloader.h"
#include "content/ResourceManager.h"
#include "content/UpdateManager.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SettingsStore.h"
#include "engine/Time.h"
#include "engine/http/Http.h"
#include "tools/devserver/ContentServer.h"
#include "support/EngineFixture.h"

using devserver::ContentFault;
using devserver::ContentServer;
using Hollin::MyDownloader;
using Hollin::UpdateManager;
using VelBase::LocalSetting;
using VelBase::MyAsset;
namespace fs = std::filesystem;

namespace {

// Builds repeatable content from a seed. The step of 7 alone would repeat every 256 bytes; the
// added i / 251 shifts later stretches, so byte 0 for seed 1 is 1 but byte 256 is 2. Different
// seeds give different files, so content written under the wrong name shows up in the comparisons.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return b;
}

// Reads through raw buffer iterators, so whitespace bytes are kept. A file that cannot be opened
// gives an empty vector, so comparing it with non-empty expected bytes fails the expectation
// instead of throwing.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent directories first, because several tests write under root_ before any manager
// has run or after the tree was wiped. An existing file is replaced whole.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Turns a list into the form the manager reads: its JSON text, DES-encrypted. The served list and
// the installed one both go through here, so they differ only in their entries.
std::vector<uint8_t> Enciphered(const VelBase::XMLAssetList& list) {
  std::string json = list.ToJson();
  return VelHelper::Helper::EncryptDES(std::vector<uint8_t>(json.begin(), json.end()));
}

// Stands in for the update panel and records what the manager reports, in order. Sizes are cut to
// whole numbers before they become text, so a total of 105000.0f is stored as "total:105000".
struct View : Hollin::IUIView {
  std::vector<std::string> events;  // "total:<n>", "done:<n>", "failed", "successed"
  std::vector<float> speeds;
  void _SetTotal(float total) override { events.push_back("total:" + std::to_string(static_cast<long long>(total))); }
  void _SetCurrDownload(float) override {}
  void _SetDownload(float size) override { events.push_back("done:" + std::to_string(static_cast<long long>(size))); }
  void _SetSpeed(float s) override { speeds.push_back(s); }
  void _SetFailed() override { events.push_back("failed"); }
  void _SetSuccessed() override { events.push_back("successed"); }
  // Matches the whole string: "failed" can be counted by its name, but a total must be given with
  // its number.
  size_t Count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

// Fixture with a private directory tree per process: "stream" holds what is installed with the
// application, "persist" what it downloads and "served" is the content server's root. Tests
// normally call Serve and ServeList, then Start, Check and UpdateAndWait, and compare the disk,
// the settings and the server's request log with served_.
class UpdateTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    // Game time moves by a fixed 0.05 s a frame whatever the real time, so 20 s of game time take
    // 400 frames.
    UseManualClock(0.05);
    // Lifts the downloader's own limit far above any file size used here, so the pace of a
    // transfer is set by the throttles the tests put on the server.
    MyDownloader::SetMaxSpeed(1 << 30);

    // The process id keeps test processes that run side by side out of each other's files.
    base_ = fs::temp_directory_path() / ("update_test_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "served");
    fs::create_directories(base_ / "stream");
    fs::create_directories(base_ / "persist");
    engine::Application::SetStreamingAssetsPath((base_ / "stream").string());
    engine::Application::SetPersistentDataPath((base_ / "persist").string());
    // Recorded versions decide what counts as downloaded, so settings left by an earlier test
    // would change the next download set.
    engine::SettingsStore::Instance().DeleteAll();
    // Read only after the persistent data path points into base_, because the tests look for
    // downloads in this directory and also delete it.
    root_ = VelHelper::Platform::AssetPersistenPath();

    server_ = std::make_unique<ContentServer>((base_ / "served").string());
    // One stored file answers under both base URLs, while faults and logged requests keep the path
    // that was asked for. A test can therefore break URL1 alone and still see which URL each
    // request used.
    server_->AddAlias("/cdn2/", "/cdn/");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // server.
    ASSERT_TRUE(server_->Start());
    res_ = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
  }
  void TearDown() override {
    MyDownloader::Shutdown();  // no worker outlives the server
    // Held responses are let go before the server is destroyed, so that none is still waiting
    // during its destruction.
    if (server_) server_->ReleaseStalls();
    server_.reset();
    EngineTest::TearDown();
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Imitates a new process inside the same one. Workers stop first, then the objects, runtime,
  // facade, cached accessors and settings store go, and a new manager starts. The server, view_,
  // served_ and the files on disk stay, so what the new manager knows of the past comes from disk.
  void Restart() {
    MyDownloader::Shutdown();
    mgr_ = nullptr;
    // Both handles are dropped before the runtime is reset, so Start does not try to destroy an
    // object that belonged to the old runtime.
    mgrObject_ = {};
    engine::Runtime::Reset();
    // The clock is set on the runtime, so the reset makes it necessary to install it again.
    UseManualClock(0.05);
    AppFacade::ResetForTests();
    VelGame::Manager::ResetAccessorCaches();
    VelGame::AssetUpdateState::Install(nullptr);
    engine::SettingsStore::CloseInstance();
    // A static flag that a real restart would clear; here it has to be put back by hand.
    UpdateManager::HaveFileNeedDownInBg = false;
    res_ = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
    Start();
  }

  std::string Url1() const { return server_->BaseUrl() + "cdn/android/"; }
  std::string Url2() const { return server_->BaseUrl() + "cdn2/android/"; }
  // Gives the path as it appears in the server's request log, which is also the key for faults.
  // Pass true for the same file under the second base URL.
  static std::string FilePath(const MyAsset& a, bool second = false) {
    return std::string(second ? "/cdn2/android/" : "/cdn/android/") + a.Path();
  }

  // Serves a content file and gives its list entry.
  MyAsset Serve(const std::string& name, int version, const std::vector<uint8_t>& bytes, uint8_t flag = 0) {
    // Size and digest are taken from the bytes really served, so the entry is valid unless a test
    // alters it afterwards.
    MyAsset a(version, name, static_cast<uint32_t>(bytes.size()));
    a.MD5Code = MyDownloader::MD5Hex(bytes.data(), bytes.size());
    // Flag 1 marks a background file: a check leaves it out of the normal download set, and it is
    // fetched once SetUpdateInfo asks for a background pass.
    a.Flag = flag;
    server_->SetFile(FilePath(a), bytes);
    // Kept as the expected content for later comparisons. Serving the same name again replaces the
    // entry.
    served_[name] = bytes;
    return a;
  }
  void ServeList(const std::vector<MyAsset>& entries) {
    VelBase::XMLAssetList list;
    list.AssetList = entries;
    server_->SetFile("/cdn/android/UpdateFile.kpak", Enciphered(list));
  }
  // Writes the list that comes with the application. Its versions are the starting point of the
  // comparison, so an entry at version 1 is fetched only if the server lists another version.
  void InstallList(const std::vector<MyAsset>& entries) {
    VelBase::XMLAssetList list;
    list.AssetList = entries;
    WriteFile(base_ / "stream" / "UpdateFile.kpak", Enciphered(list));
  }

  // A new manager component on the root "Manager" (the previous one, if any, is destroyed).
  UpdateManager* Start() {
    // The old manager goes at once, not at the end of a frame, so tests that call Start in a loop
    // do not have two managers working on the same directory.
    if (mgrObject_.Get()) engine::DestroyImmediate(mgrObject_);
    mgrObject_ = engine::SceneObject::Create("Manager");
    mgr_ = mgrObject_->AddComponent<UpdateManager>();
    mgr_->SetUIContoller(&view_, false);
    mgr_->SetInfo(Url1(), Url2());
    return mgr_;
  }

  // Drives the engine frame by frame until the condition holds. It is tested before the first
  // frame, so one that already holds costs no frame, and once more after the last. The limit of
  // 20000 frames is about 1000 s of game time.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      engine::Runtime::Instance().Frame();
      // Server and workers run in real time, so each frame gives them a moment. Without the pause
      // the manual clock would race through its frames before a reply could arrive.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return pred();
  }
  // CheckAssets and wait for the set (the view's first total).
  void Check() {
    // Cleared first, since any older event would end the wait before this check has reported. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    view_.events.clear();
    mgr_->CheckAssets();
    ASSERT_TRUE(RunUntil([&] { return !view_.events.empty(); }));
  }
  // Looks at everything recorded since view_.events was last cleared. A second pass in the same
  // test therefore needs a clear first, or UpdateAndWait returns on the outcome of the earlier
  // one.
  bool Finished() const { return view_.Count("failed") + view_.Count("successed") > 0; }
  void UpdateAndWait() {
    mgr_->StartUpdate();
    ASSERT_TRUE(RunUntil([&] { return Finished(); }));
  }
  // Reads the stored record of downloaded names afresh on each call, in stored order.
  std::vector<std::string> DownList() const {
    return VelBase::LocalUpdateFileInfo::FromJson(LocalSetting::GetString(UpdateManager::KEY_DOWN)).fileName;
  }
  static std::vector<std::string> Names(const std::vector<MyAsset>& set) {
    std::vector<std::string> n;
    for (const auto& a : set) n.push_back(a.Name);
    return n;
  }
  // The resource manager reads the file from the download root.
  bool Persistent(const std::string& name) const { return mgr_->PersistenNames().count(name) != 0; }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    // Before the first download the directory may not exist, and iterating over it would throw.
    if (!fs::is_directory(root_, ec)) return out;
    for (const auto& e : fs::directory_iterator(root_)) {
      const std::string n = e.path().filename().string();
      // Looks for the marker anywhere in the name, but only directly in root_, not in
      // subdirectories.
      if (n.find(".~") != std::string::npos) out.push_back(n);
    }
    return out;
  }

  fs::path base_;
  std::string root_;
  std::unique_ptr<ContentServer> server_;
  VelGame::ResourceManager* res_ = nullptr;
  engine::Ref<engine::SceneObject> mgrObject_;
  // Points to the component on mgrObject_ and is valid only as long as that object lives; Start
  // and Restart replace both together.
  UpdateManager* mgr_ = nullptr;
  View view_;
  std::map<std::string, std::vector<uint8_t>> served_;
};

// ---- a whole update, a restart, a background pass ------------------------------------------------

TEST_F(UpdateTest, WholeUpdateRestartAndBackgroundPass) {
  // Against these versions the served list gives ui.a (1 to 2), ob.c (1 to 3) and da.d (not
  // installed) as files to fetch: 30000 + 70000 + 5000 = 105000 bytes. ui.b is unchanged, and the
  // 9000 bytes of sc.e wait for a background pass.
  InstallList({MyAsset(1, "ui.a.kpak"), MyAsset(1, "ui.b.kpak"), MyAsset(1, "ob.c.kpak")});
  // Names sc.def.kpak as the file to use while sc.e.kpak is still waiting; IsBGDownload hands it
  // back below.
  const std::string defaults = "sc.e.kpak,sc.def.kpak|defx\n";
  WriteFile(base_ / "stream" / "assets_default.txt", std::vector<uint8_t>(defaults.begin(), defaults.end()));
  const MyAsset a = Serve("ui.a.kpak", 2, Bytes(30000, 1));
  const MyAsset b = Serve("ui.b.kpak", 1, Bytes(1000, 2));
  const MyAsset c = Serve("ob.c.kpak", 3, Bytes(70000, 3));
  const MyAsset d = Serve("da.d.kpak", 1, Bytes(5000, 4));
  const MyAsset e = Serve("sc.e.kpak", 2, Bytes(9000, 5), 1);
  ServeList({a, b, c, d, e});

  Start();
  Check();
  EXPECT_EQ(Names(mgr_->DownloadSet()), (std::vector<std::string>{"ui.a.kpak", "ob.c.kpak", "da.d.kpak"}));
  EXPECT_EQ(mgr_->TotalBytes(), 105000.0f);
  EXPECT_EQ(view_.events.front(), "total:105000");
  EXPECT_EQ(mgr_->backgroundFileSize, 9000u);
  EXPECT_TRUE(UpdateManager::HaveFileNeedDownInBg);
  std::string sub;
  EXPECT_TRUE(mgr_->IsBGDownload("sc.e.kpak", sub));
  EXPECT_EQ(sub, "sc.def.kpak");
  EXPECT_FALSE(mgr_->IsBGDownload("ui.a.kpak", sub));
  // The out parameter is emptied for a file that is not waiting, so the substitute from the
  // previous call does not linger.
  EXPECT_EQ(sub, "");
  // The resource manager sees the same state.
  EXPECT_TRUE(VelGame::AssetUpdateState::Get().IsBGDownload("sc.e.kpak", sub));

  // The set is rebuilt, not extended.
  mgr_->SetUpdateInfo(5, false, 0, false);
  EXPECT_EQ(mgr_->DownloadSet().size(), 3u);
  EXPECT_EQ(mgr_->TotalBytes(), 105000.0f);

  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_EQ(view_.Count("failed"), 0u);
  for (const MyAsset& f : {a, c, d}) EXPECT_EQ(ReadFile(fs::path(root_) / f.Name), served_[f.Name]) << f.Name;
  // ui.b was already up to date and sc.e is left for the background, so neither may appear on disk
  // yet.
  EXPECT_FALSE(fs::exists(fs::path(root_) / "ui.b.kpak"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "sc.e.kpak"));
  EXPECT_TRUE(TempFiles().empty());
  // The settings were written in the physics step that reported the success: every name once,
  // in the order the files finished.
  std::vector<std::string> names = DownList();
  // Parallel downloads finish in varying order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"da.d.kpak", "ob.c.kpak", "ui.a.kpak"}));
  EXPECT_EQ(LocalSetting::GetInt("ui.a.kpak"), 2);
  EXPECT_EQ(LocalSetting::GetInt("ob.c.kpak"), 3);
  EXPECT_EQ(LocalSetting::GetInt("da.d.kpak"), 1);
  EXPECT_EQ(mgr_->GetUpdataProcess(), 1.0f);
  // Main-thread downloads carry the no-cache query.
  for (const auto& r : server_->Requests())
    if (r.path == FilePath(a)) {
      // rfind limited to position 0 is a prefix test: the query must start with "p=", whatever
      // value follows.
      EXPECT_EQ(r.query.rfind("p=", 0), 0u) << r.query;
    }
  EXPECT_TRUE(Persistent("ui.a.kpak"));

  // Restart: a fresh runtime and managers; the settings are read again from the store's file.
  Restart();
  Check();
  EXPECT_TRUE(mgr_->DownloadSet().empty());
  EXPECT_EQ(view_.events.front(), "total:0");
  for (const char* n : {"ui.a.kpak", "ob.c.kpak", "da.d.kpak"}) EXPECT_TRUE(Persistent(n)) << n;
  EXPECT_FALSE(Persistent("ui.b.kpak"));
  EXPECT_TRUE(mgr_->FileIsExist("da.d.kpak"));
  // The three installed entries plus da.d, which came only by download. sc.e has not been fetched
  // and is not counted.
  EXPECT_EQ(mgr_->LocalList()->AssetList.size(), 4u);
  // The background file is pending again with its substitute; progress with no total is 0.
  EXPECT_TRUE(mgr_->IsBGDownload("sc.e.kpak", sub));
  EXPECT_EQ(mgr_->GetUpdataProcess(), 0.0f);

  // A background pass fetches it on a worker; the substitute is no longer used.
  view_.events.clear();
  // With true as the second argument the set is built from the waiting background files, so sc.e
  // now enters it although the check left it out.
  mgr_->SetUpdateInfo(1, true, 4096000, false);
  EXPECT_EQ(Names(mgr_->DownloadSet()), std::vector<std::string>{"sc.e.kpak"});
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_FALSE(mgr_->IsBGDownload("sc.e.kpak", sub));
  EXPECT_EQ(mgr_->BackgroundState("sc.e.kpak"), 1);
  EXPECT_FALSE(UpdateManager::HaveFileNeedDownInBg);
  EXPECT_EQ(ReadFile(fs::path(root_) / "sc.e.kpak"), served_["sc.e.kpak"]);
  EXPECT_EQ(LocalSetting::GetInt("sc.e.kpak"), 2);
  // Names are appended as files finish, so the background file follows the three recorded before
  // the restart.
  EXPECT_EQ(DownList().back(), "sc.e.kpak");
  // Workers use the URL unchanged.
  for (const auto& r : server_->Requests())
    if (r.path == FilePath(e)) {
      EXPECT_EQ(r.query, "");
    }
}

// ---- passes: URL1, URL1, URL2, then failure ------------------------------------------------------

TEST_F(UpdateTest, PassOrderOverBothUrls) {
  // Each count says how many of the first requests to that URL fail. 100 is more than a run ever
  // makes, so that URL never delivers.
  struct Case {
    int failUrl1, failUrl2;
    std::vector<std::string> paths;  // "1" or "2": which base URL each request of the file used
    const char* outcome;
  };
  // In the third case URL1 fails twice and the third pass gets the file from URL2. In the last
  // case that pass fails too, and the failure is reported after three requests.
  const std::vector<Case> cases = {
      {0, 0, {"1"}, "successed"},
      {1, 0, {"1", "1"}, "successed"},
      {2, 0, {"1", "1", "2"}, "successed"},
      {100, 100, {"1", "1", "2"}, "failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("failUrl1 " + std::to_string(k.failUrl1));
    MyDownloader::Shutdown();
    // Files and recorded versions are wiped as well, or version 2 from the previous case would
    // count as present and nothing would be requested.
    engine::SettingsStore::Instance().DeleteAll();
    fs::remove_all(root_);
    server_->ClearFaults();
    server_->ClearRequests();
    const MyAsset x = Serve("ui.x.kpak", 2, Bytes(4000, 9));
    ServeList({x});
    ContentFault f1, f2;
    f1.failFirst = k.failUrl1;
    f2.failFirst = k.failUrl2;
    server_->SetFault(FilePath(x), f1);
    server_->SetFault(FilePath(x, true), f2);
    engine::LogCapture log;
    Start();
    Check();
    UpdateAndWait();
    std::vector<std::string> seen;
    for (const auto& r : server_->Requests()) {
      if (r.path == FilePath(x)) seen.push_back("1");
      if (r.path == FilePath(x, true)) seen.push_back("2");
    }
    EXPECT_EQ(seen, k.paths);
    EXPECT_EQ(view_.Count(k.outcome), 1u);
    const bool ok = std::string(k.outcome) == "successed";
    EXPECT_EQ(fs::exists(fs::path(root_) / "ui.x.kpak"), ok);
    EXPECT_EQ(LocalSetting::GetInt("ui.x.kpak"), ok ? 2 : 0);
    // Each pass but a successful last one adds a failure: {2, 0} makes three requests and counts
    // 2, {100, 100} makes three and counts 3.
    EXPECT_EQ(mgr_->fail_times(), static_cast<int>(k.paths.size()) - (ok ? 1 : 0));
    if (!ok) {
      EXPECT_EQ(log.Count("-------UpdatePrograming:   2"), 1u);
      // Every later failed pass in this process reports at once, without retries.
      view_.events.clear();
      server_->ClearRequests();
      UpdateAndWait();
      EXPECT_EQ(view_.events, std::vector<std::string>{"failed"});
      // The later pass still tries the file once; only the retries are gone.
      EXPECT_EQ(server_->CountOf(FilePath(x)) + server_->CountOf(FilePath(x, true)), 1u);
    }
    UpdateManager::HaveFileNeedDownInBg = false;
  }
}

// ---- checks: a bad file is neither written nor recorded; the previous good file stays -------------

TEST_F(UpdateTest, BadFilesAreNeitherWrittenNorRecorded) {
  // Each case spoils one thing: the bytes sent, or the size or digest in the list. sizeDelta is
  // added to the listed size, so 1 makes the list say 6001 for a file of 6000 bytes.
  struct Case {
    const char* what;
    ContentFault fault;
    int sizeDelta;
    bool badMd5;
  };
  ContentFault wrong, shortBody;
  wrong.wrongBytes = true;
  // The server sends 1000 of the 6000 bytes, so the body ends before the listed size is reached.
  shortBody.truncateAt = 1000;
  const std::vector<Case> cases = {
      {"md5 mismatch", wrong, 0, false},
      {"size in the list", {}, 1, false},
      {"md5 in the list", {}, 0, true},
      {"short body", shortBody, 0, false},
  };
  const std::vector<uint8_t> old = Bytes(300, 77);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MyDownloader::Shutdown();
    server_->ClearFaults();
    engine::SettingsStore::Instance().DeleteAll();
    // An earlier run downloaded version 1.
    WriteFile(fs::path(root_) / "ui.x.kpak", old);
    LocalSetting::SetInt("ui.x.kpak", 1);
    // File, version and name record together make up a finished download. They are in place before
    // Start, so the new manager takes version 1 as its own and sees version 2 as an update.
    LocalSetting::SetString(UpdateManager::KEY_DOWN, R"({"fileName":["ui.x.kpak"]})");
    MyAsset x = Serve("ui.x.kpak", 2, Bytes(6000, 10));
    x.FileBytes += static_cast<uint32_t>(k.sizeDelta);
    // Has the length of a real digest, so it is the comparison that has to fail, not the format.
    if (k.badMd5) x.MD5Code = std::string(32, '0');
    ServeList({x});
    server_->SetFault(FilePath(x), k.fault);
    // The fault covers the second URL too; otherwise the third pass would fetch a good copy there
    // and the update would succeed.
    server_->SetFault(FilePath(x, true), k.fault);
    Start();
    Check();
    ASSERT_EQ(mgr_->DownloadSet().size(), 1u);
    UpdateAndWait();
    EXPECT_EQ(view_.Count("failed"), 1u);
    EXPECT_EQ(ReadFile(fs::path(root_) / "ui.x.kpak"), old);
    EXPECT_EQ(LocalSetting::GetInt("ui.x.kpak"), 1);
    EXPECT_EQ(mgr_->LocalList()->GetVersionByName("ui.x.kpak"), 1);
    // Bytes of a rejected file do not count as done, although they did travel over the network.
    EXPECT_EQ(mgr_->DoneBytes(), 0.0f);
    EXPECT_TRUE(TempFiles().empty());
  }
}

// ---- names that are not plain package file names -------------------------------------------------

TEST_F(UpdateTest, UnsafeNamesFromTheServerListAreSkipped) {
  const MyAsset good = Serve("ui.ok.kpak", 1, Bytes(100, 1));
  std::vector<MyAsset> list{good};
  // The names step out of the directory, add a subdirectory, lack the package ending or are empty.
  // The last part matters for the settings too: versions are stored under the file's name, so a
  // name that equals another key would overwrite that setting.
  for (const char* bad : {"../evil.kpak", "sub/x.kpak", "KEY_DOWN-LIST", "CAN_DOWNLOAD_NO_WIFI", "..", ""}) {
    MyAsset a(1, bad, 10);
    // Size and digest look normal, which leaves the name as the reason for skipping the entry.
    a.MD5Code = std::string(32, '0');
    list.push_back(a);
  }
  ServeList(list);
  engine::LogCapture log;
  Start();
  Check();
  EXPECT_EQ(Names(mgr_->DownloadSet()), std::vector<std::string>{"ui.ok.kpak"});
  EXPECT_TRUE(log.Contains("../evil.kpak"));
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_FALSE(fs::exists(base_ / "persist" / "Morvane" / "evil.kpak"));
  // Compares the stored text itself, so one extra name in the record would fail the test.
  EXPECT_EQ(LocalSetting::GetString(UpdateManager::KEY_DOWN), R"({"fileName":["ui.ok.kpak"]})");
}

// ---- parallelism ---------------------------------------------------------------------------------

TEST_F(UpdateTest, NeverMoreThanTheAllowedDownloadsAtOnce) {
  std::vector<MyAsset> list;
  for (int i = 0; i < 12; ++i) list.push_back(Serve("ui.f" + std::to_string(i) + ".kpak", 1, Bytes(20000, static_cast<uint8_t>(i))));
  ServeList(list);
  ContentFault slow;
  // 20000 bytes at this rate take about 0.1 s, long enough for downloads to overlap. Without it
  // each might end before the next began, and the lower bound of 2 would not be reliable.
  slow.throttleBytesPerSecond = 200000;
  for (const MyAsset& a : list) server_->SetFault(FilePath(a), slow);
  Start();
  Check();
  EXPECT_EQ(mgr_->max_thread_num(), 5);
  server_->ClearRequests();
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_LE(mgr_->PeakInFlight(), 5);
  EXPECT_GE(mgr_->PeakInFlight(), 2);
  // The same limit seen from the server, independent of the manager's own count.
  EXPECT_LE(server_->PeakActiveResponses(), 5);
  EXPECT_EQ(DownList().size(), 12u);
  for (const MyAsset& a : list) EXPECT_EQ(ReadFile(fs::path(root_) / a.Name), served_[a.Name]);
}

// A pass started again while the downloads of the first are still in flight: the first pass's
// completions no longer count, and the progress never passes 1.
TEST_F(UpdateTest, APassStartedAgainMidDownloadCountsEachFileOnce) {
  const MyAsset quick = Serve("ui.q.kpak", 1, Bytes(2000, 7));
  const MyAsset slow = Serve("ui.s.kpak", 1, Bytes(40000, 8));
  ServeList({quick, slow});
  ContentFault throttle;
  // Keeps the 40000 byte file on its way for about 0.4 s, while the quick one arrives unthrottled.
  throttle.throttleBytesPerSecond = 100000;
  server_->SetFault(FilePath(slow), throttle);
  Start();
  Check();
  ASSERT_EQ(mgr_->TotalBytes(), 42000.0f);
  float peak = 0.0f;
  auto progress = [&] {
    // Sampled on every turn, because a value above 1 might last only a few frames. If the quick
    // file were counted twice, progress would reach 44000 / 42000, about 1.05.
    peak = std::max(peak, mgr_->GetUpdataProcess());
    return mgr_->GetUpdataProcess();
  };
  mgr_->StartUpdate();
  // The quick file is in, the slow one still on its way.
  ASSERT_TRUE(RunUntil([&] { return progress() >= 2000.0f / 42000.0f && !Finished(); }));
  // The second start has to fall in the middle of the first pass, or the test would show nothing.
  ASSERT_FALSE(Finished());
  mgr_->StartUpdate();
  ASSERT_TRUE(RunUntil([&] {
    progress();
    return Finished();
  }));
  // Whatever the first pass still had on its way arrives too, and changes nothing.
  ASSERT_TRUE(RunUntil([&] {
    progress();
    return server_->ActiveResponses() == 0;
  }));
  // A response that has ended on the server may still have to be handled on the main thread; these
  // frames let that happen before the final checks.
  for (int i = 0; i < 10; ++i) {
    engine::Runtime::Instance().Frame();
    progress();
  }
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_EQ(view_.Count("failed"), 0u);
  EXPECT_LE(peak, 1.0f);
  EXPECT_EQ(mgr_->GetUpdataProcess(), 1.0f);
  for (const MyAsset& a : {quick, slow}) EXPECT_EQ(ReadFile(fs::path(root_) / a.Name), served_[a.Name]) << a.Name;
  std::vector<std::string> names = DownList();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ui.q.kpak", "ui.s.kpak"}));
}

// ---- repair at the next check ------------------------------------------------------------------

// A recorded file that was truncated or deleted between two starts counts as not downloaded at
// the next check, and the pass fetches it again; an untouched one is left alone.
TEST_F(UpdateTest, ARecordedFileTruncatedOrDeletedBetweenStartsIsFetchedAgain) {
  struct Case {
    const char* what;
    bool remove;
    size_t keep;  // bytes left by a truncation
  };
  const Case cases[] = {{"deleted", true, 0}, {"truncated to nothing", false, 0}, {"truncated", false, 1234}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MyDownloader::Shutdown();
    engine::SettingsStore::Instance().DeleteAll();
    fs::remove_all(root_);
    const MyAsset a = Serve("ui.a.kpak", 2, Bytes(30000, 1));
    const MyAsset b = Serve("ui.b.kpak", 3, Bytes(8000, 2));
    ServeList({a, b});
    Start();
    Check();
    UpdateAndWait();
    ASSERT_EQ(view_.Count("successed"), 1u);
    ASSERT_EQ(LocalSetting::GetInt("ui.a.kpak"), 2);

    const fs::path file = fs::path(root_) / "ui.a.kpak";
    // The damage is done behind the manager's back: the settings still say version 2, and only the
    // file on disk disagrees.
    if (k.remove) {
      fs::remove(file);
    } else {
      fs::resize_file(file, k.keep);
    }
    Restart();
    // Capturing begins after the restart, so the message must come from the check and not from the
    // manager's start.
    engine::LogCapture log;
    Check();
    EXPECT_EQ(Names(mgr_->DownloadSet()), std::vector<std::string>{"ui.a.kpak"});
    EXPECT_TRUE(log.Contains("downloaded file ui.a.kpak")) << k.what;
    EXPECT_FALSE(Persistent("ui.a.kpak"));
    EXPECT_TRUE(Persistent("ui.b.kpak"));
    // From here the log holds only the repair: one request for ui.a and none for ui.b.
    server_->ClearRequests();
    UpdateAndWait();
    EXPECT_EQ(view_.Count("successed"), 1u);
    EXPECT_EQ(ReadFile(file), served_["ui.a.kpak"]);
    EXPECT_EQ(server_->CountOf(FilePath(a)), 1u);
    EXPECT_EQ(server_->CountOf(FilePath(b)), 0u);
    EXPECT_EQ(LocalSetting::GetInt("ui.a.kpak"), 2);
    std::vector<std::string> names = DownList();
    std::sort(names.begin(), names.end());
    // The repaired name is not recorded a second time.
    EXPECT_EQ(names, (std::vector<std::string>{"ui.a.kpak", "ui.b.kpak"}));
    EXPECT_TRUE(Persistent("ui.a.kpak"));
  }
}

// Names with upper-case letters are plain names too: fetched, written and recorded.
TEST_F(UpdateTest, AnUpperCaseNameIsDownloadedAndRecorded) {
  const MyAsset a = Serve("ui.Main_UI.kpak", 1, Bytes(3000, 4));
  ServeList({a});
  Start();
  Check();
  EXPECT_EQ(Names(mgr_->DownloadSet()), std::vector<std::string>{"ui.Main_UI.kpak"});
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_EQ(ReadFile(fs::path(root_) / "ui.Main_UI.kpak"), served_["ui.Main_UI.kpak"]);
  EXPECT_EQ(LocalSetting::GetInt("ui.Main_UI.kpak"), 1);
  EXPECT_EQ(DownList(), std::vector<std::string>{"ui.Main_UI.kpak"});
}

// After a pass that failed, the progress never reads as complete: not while the counters
// stand, and not once the check panel has reset them (a total of 0 with files missing).
TEST_F(UpdateTest, AFailedPassDoesNotShowFullProgress) {
  const MyAsset good = Serve("ui.g.kpak", 1, Bytes(5000, 1));
  const MyAsset bad = Serve("ui.x.kpak", 1, Bytes(5000, 2));
  ServeList({good, bad});
  ContentFault f;
  // Both URLs refuse the bad file for the whole run, so half of the 10000 bytes is the most this
  // update can reach.
  f.failFirst = 100;
  server_->SetFault(FilePath(bad), f);
  server_->SetFault(FilePath(bad, true), f);
  Start();
  Check();
  UpdateAndWait();
  ASSERT_EQ(view_.Count("failed"), 1u);
  EXPECT_FLOAT_EQ(mgr_->GetUpdataProcess(), 0.5f);
  mgr_->ClearPreDown();  // what the check panel does when the update is over
  EXPECT_EQ(mgr_->GetUpdataProcess(), 0.0f);
  // A new set with everything in place reads as complete again.
  server_->ClearFaults();
  view_.events.clear();
  // Builds the set anew; ui.g is already in place, so only ui.x is left to fetch.
  mgr_->SetUpdateInfo(5, false, 0, false);
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  mgr_->ClearPreDown();
  // The total is 0 as it was after the failure, but now no file is missing, so progress reads 1
  // instead of 0.
  EXPECT_EQ(mgr_->GetUpdataProcess(), 1.0f);
}

// ---- stall after 20 s of game time ---------------------------------------------------------------

TEST_F(UpdateTest, AStalledDownloadFailsAfterTwentySecondsOfGameTime) {
  const MyAsset x = Serve("ui.x.kpak", 2, Bytes(5000, 3));
  ServeList({x});
  ContentFault stall;
  stall.stallAfterHeaders = true;
  // Only URL1 stalls. The first two passes each have to run into the time limit before URL2 gets
  // its turn.
  server_->SetFault(FilePath(x), stall);
  Start();
  Check();
  mgr_->StartUpdate();
  const float start = engine::Time::time();
  ASSERT_TRUE(RunUntil([&] { return engine::Time::time() - start >= 19.0f; }));
  // At 19 s the download must still be waiting, which pins the limit from below; the bounds after
  // it allow 20 to 22 s.
  EXPECT_EQ(mgr_->fail_times(), 0);
  ASSERT_TRUE(RunUntil([&] { return mgr_->fail_times() >= 1; }));
  EXPECT_GE(engine::Time::time() - start, 20.0f);
  EXPECT_LT(engine::Time::time() - start, 22.0f);
  // The third pass uses URL2, which does not stall.
  ASSERT_TRUE(RunUntil([&] { return Finished(); }));
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_EQ(ReadFile(fs::path(root_) / "ui.x.kpak"), served_["ui.x.kpak"]);
  server_->ReleaseStalls();
}

// ---- background pass: failure reports and retries -----------------------------------------------

TEST_F(UpdateTest, BackgroundPassRetriesAndReportsSpeed) {
  const MyAsset e = Serve("sc.e.kpak", 2, Bytes(60000, 5), 1);
  ServeList({e});
  ContentFault f;
  f.failFirst = 1;
  server_->SetFault(FilePath(e), f);
  Start();
  Check();
  EXPECT_TRUE(mgr_->DownloadSet().empty());
  mgr_->SetUpdateInfo(1, true, 4096000, false);
  ContentFault slow;
  slow.failFirst = 1;
  // At this rate the 60000 bytes of the retry take about 0.6 s, which leaves time for speed
  // reports before the pass ends.
  slow.throttleBytesPerSecond = 100000;
  server_->SetFault(FilePath(e), slow);
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  // One refused request and one good retry; a failed background pass counts like any other.
  EXPECT_EQ(mgr_->fail_times(), 1);
  EXPECT_EQ(ReadFile(fs::path(root_) / "sc.e.kpak"), served_["sc.e.kpak"]);
  EXPECT_FALSE(view_.speeds.empty());
  EXPECT_EQ(LocalSetting::GetInt("sc.e.kpak"), 2);
}

TEST_F(UpdateTest, StopAllBgDownloadEndsThePassQuietly) {
  const MyAsset e = Serve("sc.e.kpak", 2, Bytes(100000, 5), 1);
  ServeList({e});
  ContentFault stall;
  stall.stallAfterHeaders = true;
  // Holds the only download open, so the pass is certain to be running when it is stopped.
  server_->SetFault(FilePath(e), stall);
  Start();
  Check();
  mgr_->SetUpdateInfo(1, true, 4096000, false);
  mgr_->StartUpdate();
  ASSERT_TRUE(RunUntil([&] { return mgr_->NowIsDownFileInBg(); }));
  mgr_->StopAllBgDownload();
  EXPECT_FALSE(mgr_->NowIsDownFileInBg());
  // The held response is let go first, so the worker waiting on it can end when the downloader
  // shuts down.
  server_->ReleaseStalls();
  MyDownloader::Shutdown();
  // Gives a late completion the chance to reach the main thread; it must report neither success
  // nor failure and leave no file.
  engine::Runtime::Instance().RunFrames(5);
  EXPECT_FALSE(Finished());
  EXPECT_FALSE(fs::exists(fs::path(root_) / "sc.e.kpak"));
  EXPECT_TRUE(TempFiles().empty());
  std::string sub;
  // Stopping does not mark the file as done, so it still waits for a later background pass.
  EXPECT_TRUE(mgr_->IsBGDownload("sc.e.kpak", sub));
}

// ---- application configuration over both URL ids -------------------------------------------------

TEST_F(UpdateTest, AppConfigFromUrlOneElseUrlTwo) {
  auto* data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
  ASSERT_NE(data, nullptr);
  server_->SetFile("/app.json", std::string(R"({"GameType":3,"UrlList":[{"Type":1,"URL":"http://127.0.0.1/"}]})"));
  // These are process-wide values that other tests read as well, so they are put back at the end.
  const auto saved = VelBase::BaseData::baseURLList;
  const auto savedType = VelBase::BaseData::appType;
  VelBase::BaseData::appType = VelBase::APPType::Distribute;
  struct Case {
    std::string url1, url2;
    bool ok;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"app.json", "none.json", true, {"/app.json"}},
      {"none.json", "app.json", true, {"/none.json", "/app.json"}},
      {"none.json", "gone.json", false, {"/none.json", "/gone.json"}},
  };
  Start();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url1 + " " + k.url2);
    server_->ClearRequests();
    // Dropped before each case, so a configuration from the previous one cannot pass for a new
    // one. The last case expects none at all.
    data->appConfig.reset();
    VelBase::BaseData::baseURLList = {{1, server_->BaseUrl() + k.url1}, {2, server_->BaseUrl() + k.url2}};
    // Empty until the callback runs, which keeps "no answer yet" apart from the answer false.
    std::optional<bool> result;
    mgr_->LoadAppConfig([&](bool ok) { result = ok; });
    ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, k.ok);
    EXPECT_EQ(data->appConfig != nullptr, k.ok);
    if (k.ok) {
      EXPECT_EQ(data->appConfig->GameType, 3);
    }
    std::vector<std::string> seen;
    for (const auto& r : server_->Requests()) seen.push_back(r.path);
    // Checks the order and also that URL id 2 is asked only after id 1 has failed: the first case
    // makes a single request.
    EXPECT_EQ(seen, k.paths);
  }
  VelBase::BaseData::baseURLList = saved;
  VelBase::BaseData::appType = savedType;
}

// ---- a process killed in the middle of a file -------------------------------------------------------

// Run as a child process by the test below (it is skipped otherwise): a background pass against
// the parent's server, running until the parent kills it.
TEST(UpdateChild, Run) {
  // The parent passes its directory and URLs through the environment. In a normal run the variable
  // is missing and the test skips itself.
  const char* base = std::getenv("UPDATE_CHILD_BASE");
  if (!base) GTEST_SKIP() << "runs only as the child of KilledDuringADownload";
  engine::SetLogToStderr(false);
  engine::Runtime::Reset();
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.05));
  engine::Application::SetStreamingAssetsPath(std::string(base) + "/stream");
  engine::Application::SetPersistentDataPath(std::string(base) + "/persist");
  VelHelper::Platform::ResetForTests();
  MyDownloader::SetMaxSpeed(1 << 30);
  UpdateManager* m = engine::SceneObject::Create("Manager")->AddComponent<UpdateManager>();
  m->SetInfo(std::getenv("UPDATE_CHILD_URL1"), std::getenv("UPDATE_CHILD_URL2"));
  m->CheckAssets();
  // The background set can be built only once the server's list is in, so frames run until then,
  // for at most 2000 turns.
  for (int i = 0; i < 2000 && !m->HasServerList(); ++i) {
    engine::Runtime::Instance().Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m->SetUpdateInfo(1, true, 4096000, false);
  m->StartUpdate();
  // Meant to be cut short by the parent's kill. The bound of at least 60 s of real time lets the
  // child end by itself if the kill does not come.
  for (int i = 0; i < 60000; ++i) {
    engine::Runtime::Instance().Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(UpdateTest, KilledDuringADownloadKeepsTheOldFileAndTheNextStartCompletes) {
  const std::vector<uint8_t> old = Bytes(500, 1);
  WriteFile(fs::path(root_) / "sc.e.kpak", old);
  LocalSetting::SetInt("sc.e.kpak", 1);
  LocalSetting::SetString(UpdateManager::KEY_DOWN, R"({"fileName":["sc.e.kpak"]})");
  // At 100000 bytes per second this file takes about 4 s, a wide window for catching it half
  // written.
  const MyAsset e = Serve("sc.e.kpak", 2, Bytes(400000, 6), 1);
  ServeList({e});
  ContentFault slow;
  slow.throttleBytesPerSecond = 100000;
  server_->SetFault(FilePath(e), slow);
  // The child opens the same settings file, so the parent closes its store first and reads the
  // file again when it next needs a value.
  engine::SettingsStore::CloseInstance();

  std::vector<std::string> envText;
  for (char** p = environ; *p; ++p) envText.emplace_back(*p);
  envText.push_back("UPDATE_CHILD_BASE=" + base_.string());
  envText.push_back("UPDATE_CHILD_URL1=" + Url1());
  envText.push_back("UPDATE_CHILD_URL2=" + Url2());
  std::vector<char*> envp;
  // Pointers are taken only when envText is complete. Adding a string later could move the others
  // and leave these pointers dangling.
  for (auto& t : envText) envp.push_back(t.data());
  // posix_spawn finds the end of the environment by this null entry, as it does for argv.
  envp.push_back(nullptr);
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=UpdateChild.Run";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child = 0;
  // Starts the test binary anew with a filter for the one child test, so the child shares no
  // memory, threads or open server with the parent. The call returns 0 on success and an error
  // number otherwise.
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Wait until the child has part of the file in its temporary file, then kill it.
  const fs::path part = fs::path(root_) / ("sc.e.kpak" + std::string(MyDownloader::kTempSuffix));
  bool mid = false;
  for (int i = 0; i < 20000 && !mid; ++i) {
    std::error_code ec;
    // The file may appear or vanish between the two calls; the error code turns that into another
    // turn of the loop instead of an exception.
    mid = fs::exists(part, ec) && fs::file_size(part, ec) > 0;
    if (!mid) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // SIGKILL cannot be caught, so the child gets no chance to tidy up or save. The assertion on mid
  // comes after the wait, so a failure there leaves no child running.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(mid);
  // Confirms that the signal ended the child, not a normal exit before the kill.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(fs::path(root_) / "sc.e.kpak"), old);
  EXPECT_EQ(LocalSetting::GetInt("sc.e.kpak"), 1);

  // The next start sweeps the temporary file and completes the update.
  server_->ClearFaults();
  Start();
  // Checked before Check is called, so the sweep must belong to the manager's start and not to the
  // update.
  EXPECT_FALSE(fs::exists(part));
  Check();
  std::string sub;
  // The old file is intact at version 1 while the server lists 2, so the background download is
  // still due.
  EXPECT_TRUE(mgr_->IsBGDownload("sc.e.kpak", sub));
  mgr_->SetUpdateInfo(1, true, 4096000, false);
  UpdateAndWait();
  EXPECT_EQ(view_.Count("successed"), 1u);
  EXPECT_EQ(ReadFile(fs::path(root_) / "sc.e.kpak"), served_["sc.e.kpak"]);
  EXPECT_EQ(LocalSetting::GetInt("sc.e.kpak"), 2);
  EXPECT_EQ(DownList(), std::vector<std::string>{"sc.e.kpak"});
}

}  // namespace
