#include "content/UpdateManager.h"

#include <algorithm>
#include <filesystem>

#include "content/AssetUpdateState.h"
#include "content/BaseData.h"
#include "content/DTools.h"
#include "content/DataManager.h"
#include "content/MyDownloader.h"
#include "content/MyFile.h"
#include "content/ResourceManager.h"
#include "core/Facade.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "engine/ResetHooks.h"
#include "engine/SettingsStore.h"
#include "engine/Time.h"

namespace Hollin {
namespace {

using VelBase::MyAsset;
using VelHelper::LOG;

void Info(const std::string& text) {
  if (LOG::UseLog()) LOG::Log(text);
}


// What the resource manager and the pools see of this component.
class UpdateState : public VelGame::IAssetUpdateState {
 public:
  explicit UpdateState(UpdateManager* m) { mgr_ = m; }
  bool IsBGDownload(const std::string& fileName, std::string& substitute) override {
    if (UpdateManager* m = mgr_.Get()) return m->IsBGDownload(fileName, substitute);
    substitute.clear();
    return false;
  }
  bool FileIsExist(const std::string& fileName) override {
    if (UpdateManager* m = mgr_.Get()) return m->FileIsExist(fileName);
    return true;
  }
  std::string GetDefaultAssetsOrginName(const std::string& fileName) override {
    if (UpdateManager* m = mgr_.Get()) return m->GetDefaultAssetsOrginName(fileName);
    return {};
  }
  UpdateManager* manager() const { return mgr_.Get(); }

 private:
  engine::Ref<UpdateManager> mgr_;
};

std::weak_ptr<UpdateState> g_installed;

}  // namespace

std::string UpdateManager::MovieKey() { return std::string(MovieKeyPrefix) + VelBase::BaseData::GameBaseVersion; }

void UpdateManager::SetPersisten(const std::string& name) {
  persistenNames_.insert(name);
  if (auto* res = VelGame::Manager::ResMgr<VelGame::ResourceManager>()) res->SetPersistenAsset(name);
}

std::string UpdateManager::Root() const { return MyDownloader::DownloadRoot(); }

// ---- Lifecycle ---------------------------------------------------------------------------------

void UpdateManager::Initialize() {
  DTools::Init();
  LoadDefaulttAssets();
  // Temporary files of downloads that an earlier run did not finish.
  std::error_code ec;
  if (std::filesystem::is_directory(Root(), ec)) {
    const size_t swept = MyDownloader::SweepTempFiles(Root());
    if (swept > 0) Info("removed " + std::to_string(swept) + " unfinished download(s)");
  }
  auto state = std::make_shared<UpdateState>(this);
  g_installed = state;
  VelGame::AssetUpdateState::Install(state);
}

void UpdateManager::OnApplicationQuit() {
  DTools::End();
  MyDownloader::Shutdown();
}

void UpdateManager::OnDestroy() {
  *alive_ = false;
  if (auto state = g_installed.lock(); state && (state->manager() == this || state->manager() == nullptr)) {
    VelGame::AssetUpdateState::Install(nullptr);
    g_installed.reset();
  }
}

void UpdateManager::FixedUpdate() {
  // 1. Calls handed over by the background workers, in the order they were queued.
  MyDownloader::RunReports(pass_);
  // 2. Speed report of a background pass, once per second of physics time.
  if (NowIsDownFileInBg()) {
    speedSeconds_ += engine::Time::fixedDeltaTime();
    if (speedSeconds_ > 1.0f) {
      const long long current = static_cast<long long>(doneBytes_ + InFlightBytes());
      lastSpeed_ = static_cast<float>(current - lastReportBytes_);
      lastReportBytes_ = current;
      if (view_) view_->_SetSpeed(lastSpeed_);
      speedSeconds_ -= 1.0f;
    }
  }
  // 3. Finished files into the settings.
  UpdateToSaveLocalInfo();
  // 4. A pass that ended without failures.
  if (cleanPass_) {
    cleanPass_ = false;
    if (view_) view_->_SetSuccessed();
  }
}

// ---- Substitutes -------------------------------------------------------------------------------

void UpdateManager::LoadDefaulttAssets() {
  defaultPackages_.clear();
  defaultAssetNames_.clear();
  try {
    auto reader = VelHelper::MyFile::LoadFile(VelBase::BaseData::InstalledFolder() + DefaultAssetsFile, false);
    if (!reader) throw std::runtime_error(std::string("cannot read ") + DefaultAssetsFile);
    while (auto line = reader->ReadLine()) {
      std::string text = *line;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.empty()) break;
      const size_t comma = text.find(',');
      if (comma == std::string::npos) continue;
      const std::string package = text.substr(0, comma);
      std::string second = text.substr(comma + 1);
      if (const size_t more = second.find(','); more != std::string::npos) second = second.substr(0, more);
      const size_t bar = second.find('|');
      if (bar == std::string::npos || second.find('|', bar + 1) != std::string::npos) continue;
      defaultPackages_[package] = second.substr(0, bar);
      defaultAssetNames_[package] = second.substr(bar + 1);
    }
  } catch (const std::exception& e) {
    LOG::LogErrorAlways(std::string("LoadDefaulttAssets: ") + e.what());
  }
  LOG::LogAlways("Default Assets Ready");
}

std::string UpdateManager::GettAssetsDefaultAssets(const std::string& asset_name) const {
  auto it = defaultPackages_.find(asset_name);
  return it == defaultPackages_.end() ? asset_name : it->second;
}

std::string UpdateManager::GetDefaultAssetsOrginName(const std::string& assetsName) const {
  auto it = defaultAssetNames_.find(assetsName);
  return it == defaultAssetNames_.end() ? std::string() : it->second;
}

bool UpdateManager::IsBGDownload(const std::string& asset_name, std::string& defualt_name) const {
  defualt_name.clear();
  auto it = bgState_.find(asset_name);
  if (it == bgState_.end() || it->second != 0) return false;
  if (auto d = defaultPackages_.find(asset_name); d != defaultPackages_.end()) defualt_name = d->second;
  return true;
}

int UpdateManager::BackgroundState(const std::string& name) const {
  auto it = bgState_.find(name);
  return it == bgState_.end() ? -1 : it->second;
}

// ---- View, URLs, settings ----------------------------------------------------------------------

void UpdateManager::SetUIContoller(IUIView* ui, bool needSetData) {
  view_ = ui;
  if (view_ && needSetData) {
    view_->_SetTotal(totalBytes_);
    view_->_SetDownload(doneBytes_);
  }
}

void UpdateManager::SetInfo(const std::string& url_1, const std::string& url_2) {
  URL1_ = url_1;
  URL2_ = url_2;
}

bool UpdateManager::CanDownloadByNoWifi() const { return VelBase::LocalSetting::GetInt(DownNoWIFIKey) == 1; }

void UpdateManager::SetDownLoadMaxSpeed(int maxSpeed) { MyDownloader::SetMaxSpeed(maxSpeed < 0 ? 1024 : maxSpeed); }

bool UpdateManager::FileIsExist(const std::string& fName) {
  return localList_.has_value() && localList_->GetVersionByName(fName) > 0;
}

float UpdateManager::InFlightBytes() const {
  float sum = 0;
  for (const auto& [name, n] : inFlightBytes_) sum += static_cast<float>(n);
  return sum;
}

float UpdateManager::GetUpdataProcess() const {
  if (totalBytes_ > 0) return (doneBytes_ + InFlightBytes()) / totalBytes_;
  // Without a total (the counters reset after a pass): files still missing show no progress.
  return HaveFileNeedDownInBg || lastPassFailed_ ? 0.0f : 1.0f;
}

bool UpdateManager::NowIsDownFileInBg() const { return !downList_.empty() && isBg_ && inFlight_ > 0; }

void UpdateManager::StopAllBgDownload() {
  downList_.clear();
  MyDownloader::StopAllDownload();
}

// ---- Application configuration -----------------------------------------------------------------

void UpdateManager::LoadAppConfig(std::function<void(bool)> callback) {
  appConfigCallback_ = std::move(callback);
  appConfigFails_ = 0;
  StartRoutine(MyDownloader::StartDownload(
      VelBase::BaseData::GetURLStringByID(1), [this](const std::vector<uint8_t>* bytes, const MyAsset&) { OnAppConfig(bytes, 1); },
      [](uint64_t, const MyAsset&) {}, MyAsset(), kFailTime));
}

void UpdateManager::OnAppConfig(const std::vector<uint8_t>* bytes, int urlId) {
  auto* data = VelGame::Manager::DataMgr<VelGame::DataManager>();
  if (bytes) {
    if (data) data->LoadAppConfig(*bytes);
  } else if (appConfigFails_ == 0 && urlId == 1) {
    ++appConfigFails_;
    StartRoutine(MyDownloader::StartDownload(
        VelBase::BaseData::GetURLStringByID(2),
        [this](const std::vector<uint8_t>* b, const MyAsset&) { OnAppConfig(b, 2); }, [](uint64_t, const MyAsset&) {},
        MyAsset(), kFailTime));
    return;
  } else {
    if (data) data->LoadAppConfig();
  }
  if (!data) LOG::LogErrorAlways("LoadAppConfig: no data manager");
  auto callback = std::move(appConfigCallback_);
  appConfigCallback_ = nullptr;
  if (callback) callback(data != nullptr && data->appConfig != nullptr);
}

// ---- Lists -------------------------------------------------------------------------------------

void UpdateManager::CheckAssets() {
  serverList_.reset();
  serverListFails_ = 0;
  FetchServerList();
}

void UpdateManager::FetchServerList() {
  StartRoutine(MyDownloader::StartDownload(
      URL1_ + ListFileName, [this](const std::vector<uint8_t>* bytes, const MyAsset&) { OnServerList(bytes); },
      [](uint64_t, const MyAsset&) {}, MyAsset(), kFailTime));
}

void UpdateManager::OnServerList(const std::vector<uint8_t>* bytes) {
  if (bytes) {
    std::string error;
    auto list = VelBase::XMLAssetList::FromJson(VelHelper::MyFile::LoadFileString(*bytes, true), true, &error);
    if (list) {
      serverList_ = std::move(list);
    } else {
      // A broken list counts as a failed fetch.
      LOG::LogErrorAlways("content list " + URL1_ + ListFileName + ": " + error);
      bytes = nullptr;
    }
  }
  if (!bytes) {
    if (serverListFails_ == 0) {
      ++serverListFails_;
      FetchServerList();
      return;
    }
  }
  On_LocalInfo();
  SetUpdateInfo(5, false, 0, false);
}

void UpdateManager::On_LocalInfo() {
  const std::string installed = VelBase::BaseData::InstalledFolder() + ListFileName;
  localList_.reset();
  std::error_code ec;
  if (std::filesystem::exists(installed, ec)) {
    std::string error;
    localList_ = VelBase::XMLAssetList::FromJson(VelHelper::MyFile::LoadFileString(installed, true), true, &error);
    if (!localList_) LOG::LogErrorAlways("installed content list: " + error);
  }
  if (!localList_) localList_.emplace();

  VelBase::LocalUpdateFileInfo stored = VelBase::LocalUpdateFileInfo::FromJson(VelBase::LocalSetting::GetString(KEY_DOWN));
  localUpdateFileInfo_ = {};
  // The server list's entry of each name (the last one wins, as in the list's own map).
  std::map<std::string, const MyAsset*> listed;
  if (serverList_)
    for (const MyAsset& a : serverList_->AssetList) listed[a.Name] = &a;
  for (const std::string& name : stored.fileName) {
    if (!VelBase::IsPlainPackageName(name)) {
      LOG::LogErrorAlways(std::string(KEY_DOWN) + ": skipped the file name \"" + name +
                          "\" (not a plain package file name)");
      continue;
    }
    if (std::find(localUpdateFileInfo_.fileName.begin(), localUpdateFileInfo_.fileName.end(), name) ==
        localUpdateFileInfo_.fileName.end())
      localUpdateFileInfo_.fileName.push_back(name);
    const int version = VelBase::LocalSetting::GetInt(name);
    // A recorded file that is gone, or whose size differs from the list's entry of its version,
    // counts as not downloaded: the local list leaves it out, so the set fetches it again. Only
    // the size is looked at (no digest of every file at start-up).
    const std::string path = Root() + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      LOG::LogWarningAlways("downloaded file " + name + " is missing; it counts as not downloaded");
      continue;
    }
    if (auto it = listed.find(name); it != listed.end() && it->second->Version == version) {
      const uintmax_t size = std::filesystem::file_size(path, ec);
      if (ec || size != it->second->FileBytes) {
        LOG::LogWarningAlways("downloaded file " + name + " has " + std::to_string(ec ? 0 : size) + " bytes instead of " +
                              std::to_string(it->second->FileBytes) + "; it counts as not downloaded");
        continue;
      }
    }
    if (localList_->TryAddAsset(name, version)) SetPersisten(name);
  }
}

void UpdateManager::ClearDownFileInfo() {
  VelBase::LocalSetting::SetString(KEY_DOWN, "");
  On_LocalInfo();
}

// ---- Download set ------------------------------------------------------------------------------

void UpdateManager::ClearPreDown() {
  downedCount_ = 0;
  {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    finishedNames_.clear();
    finishedVersions_.clear();
  }
  totalBytes_ = 0;
  doneBytes_ = 0;
}

void UpdateManager::SetUpdateInfo(int max_thread, bool is_bg, int max_speed, bool downAllFile) {
  // A running pass of the previous set is left to finish on its own; its reports are dropped.
  ++pass_;
  max_thread_num_ = std::max(1, max_thread);
  isBg_ = is_bg;
  speed_ = max_speed;
  ClearPreDown();
  downList_.clear();
  failedList_.clear();
  inFlightBytes_.clear();
  inFlight_ = 0;
  nowDownState_ = downAllFile ? 2 : (is_bg ? 1 : 0);
  backgroundFileSize = 0;
  lastPassFailed_ = false;

  if (serverList_) {
    for (const MyAsset& entry : serverList_->AssetList) {
      const int local = localList_ ? localList_->GetVersionByName(entry.Name) : 0;
      if (entry.Version <= local) continue;
      MyAsset copy(entry.Version, entry.Name, entry.FileBytes);
      copy.MD5Code = entry.MD5Code;
      copy.Flag = entry.Flag;
      if (!is_bg) {
        if (entry.Flag == 0 || downAllFile) {
          downList_.push_back(copy);
          totalBytes_ += static_cast<float>(entry.FileBytes);
        } else {
          bgState_[entry.Name] = 0;
          backgroundFileSize += entry.FileBytes;
          HaveFileNeedDownInBg = true;
        }
      } else if (entry.Flag != 0) {
        bgState_[entry.Name] = 0;
        HaveFileNeedDownInBg = true;
        downList_.push_back(copy);
        totalBytes_ += static_cast<float>(entry.FileBytes);
        backgroundFileSize += entry.FileBytes;
      }
    }
  }
  if (view_) view_->_SetTotal(totalBytes_);
}

// ---- Passes ------------------------------------------------------------------------------------

void UpdateManager::StartUpdate() {
  // A new pass over the current set: the failures of an earlier pass are not carried over
  // (else files done + failed files never reach the size of the set again), and neither are its
  // bytes: the whole set is fetched again, so a file the earlier pass finished would count twice.
  failedList_.clear();
  downedCount_ = 0;
  doneBytes_ = 0;
  inFlightBytes_.clear();
  StartPass(false);
}

void UpdateManager::StartPass(bool useURL2) {
  const int pass = ++pass_;
  passRunning_ = true;
  StartRoutine(UpdateProgram(useURL2, pass));
}

engine::Routine UpdateManager::UpdateProgram(bool useURL2, int pass) {
  // Text and error level kept as they stand: the retry notice is logged so.
  LOG::LogErrorAlways("-------UpdatePrograming:   " + std::to_string(fail_times_));
  co_await engine::WaitFrame();
  std::error_code ec;
  std::filesystem::create_directories(Root(), ec);
  co_await engine::WaitFrame();
  if (pass != pass_) co_return;
  const std::string base = useURL2 ? URL2_ : URL1_;
  inFlight_ = 0;
  // The set as it stands now: a retry started from a completion below replaces downList_.
  const std::vector<MyAsset> set = downList_;
  size_t next = 0;
  while (next < set.size()) {
    while (next < set.size() && inFlight_ < max_thread_num_) {
      const MyAsset asset = set[next++];
      ++inFlight_;
      peakInFlight_ = std::max(peakInFlight_, inFlight_);
      const std::string url = base + asset.Path();
      auto done = [this, pass](const std::vector<uint8_t>* bytes, const MyAsset& a) { OnFileDone(bytes, a, pass); };
      auto progress = [this, pass](uint64_t received, const MyAsset& a) { OnFileProgress(received, a, pass); };
      if (isBg_) {
        if (!MyDownloader::DownloadBackground(url, done, progress, asset, kFailTime, pass, nullptr)) {
          LOG::LogErrorAlways("background download refused: " + asset.Name);
          OnFileDone(nullptr, asset, pass);
        }
      } else {
        // Straight into the download root: checked, flushed and placed as it arrives.
        StartRoutine(MyDownloader::StartDownload(url, done, progress, asset, kFailTime, Root()));
      }
      if (pass != pass_) co_return;
    }
    if (next < set.size()) co_await engine::WaitFrame();
    if (pass != pass_) co_return;
  }
}

void UpdateManager::OnFileProgress(uint64_t received, const MyAsset& asset, int pass) {
  if (pass != pass_) return;
  inFlightBytes_[asset.Name] = static_cast<uint32_t>(std::min<uint64_t>(received, UINT32_MAX));
  if (view_) view_->_SetCurrDownload(InFlightBytes());
}

void UpdateManager::OnFileDone(const std::vector<uint8_t>* bytes, const MyAsset& asset, int pass) {
  if (pass != pass_) return;
  --inFlight_;
  bool good = false;
  if (bytes) {
    // Both kinds of download have checked the file (size and MD5), flushed it to the device and
    // placed it in the download root; a file that failed either step arrives as a failure.
    if (isBg_) bgState_[asset.Name] = 1;
    SaveAssetInfo(asset);
    good = true;
  }
  if (good) {
    doneBytes_ += static_cast<float>(asset.FileBytes);
    ++downedCount_;
    if (view_) view_->_SetDownload(doneBytes_);
  } else {
    failedList_.push_back(asset);
  }
  inFlightBytes_.erase(asset.Name);
  if (view_) view_->_SetCurrDownload(InFlightBytes());

  // A stopped set (StopAllBgDownload) ends no pass.
  if (downList_.empty()) return;
  if (static_cast<size_t>(downedCount_) + failedList_.size() != downList_.size()) return;
  passRunning_ = false;
  if (failedList_.empty()) {
    if (nowDownState_ > 0) HaveFileNeedDownInBg = false;
    downList_.clear();
    cleanPass_ = true;
    lastPassFailed_ = false;
    return;
  }
  ++fail_times_;
  if (fail_times_ < 3) {
    ReDownload(fail_times_ == 2);
    return;
  }
  lastPassFailed_ = true;
  if (view_) view_->_SetFailed();
}

void UpdateManager::ReDownload(bool useURL2) {
  Info("-------ReDownload:   " + std::to_string(failedList_.size()));
  downList_ = failedList_;
  failedList_.clear();
  downedCount_ = 0;
  Info("-------ReDownload:   " + std::to_string(downList_.size()));
  StartPass(useURL2);
}

// ---- Recording ---------------------------------------------------------------------------------

void UpdateManager::SaveAssetInfo(const MyAsset& asset) {
  if (!localList_) localList_.emplace();
  localList_->AddVersion(asset.Name, asset.Version);
  {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    finishedVersions_[asset.Name] = asset.Version;
    finishedNames_.push_back(asset.Name);
  }
  SetPersisten(asset.Name);
}

void UpdateManager::UpdateToSaveLocalInfo() {
  std::lock_guard<std::mutex> lock(finishedMutex_);
  if (finishedNames_.empty()) return;
  // The settings of every file finished since the last step in one commit: each commit waits
  // for the device, and a pass can finish many files in one step.
  engine::SettingsStore::Batch batch(engine::SettingsStore::Instance());
  for (const std::string& name : finishedNames_) {
    auto it = finishedVersions_.find(name);
    if (it == finishedVersions_.end()) {
      LOG::LogErrorAlways("没有找到现在数据信息:" + name);
      continue;
    }
    // The version first: a name in the list always has its version setting.
    VelBase::LocalSetting::SetInt(name, it->second);
    auto& names = localUpdateFileInfo_.fileName;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
      VelBase::LocalSetting::SetString(KEY_DOWN, localUpdateFileInfo_.ToJson());
    }
  }
  finishedNames_.clear();
  finishedVersions_.clear();
}

// ---- Registration ------------------------------------------------------------------------------

void RegisterUpdateManager() {
  DTools::Install();
  RegisterUpdateBindings();
  VelGame::ManagerFactories::RegisterUpdateManager(
      [](::Facade& f) { f.GetRoot("Manager")->AddComponent<UpdateManager>(); });
}

}  // namespace Hollin

namespace {
// No background download pending.
const engine::ResetHook kResetContentUpdateManager(engine::ResetLayer::Services, "content.update-manager", [] {
  Hollin::UpdateManager::HaveFileNeedDownInBg = false;
});
}  // namespace
