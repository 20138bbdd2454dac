// UpdateManager: the hot-update component on the persistent root "Manager".
//
// It fetches the application configuration (URL id 1, else 2), compares the server's content
// file list (URL1 + "UpdateFile.kpak") with the local one (installed list + downloaded files),
// builds a download set by mode, downloads it in passes of bounded parallelism (URL1, URL1 again
// for the failed files, then URL2). Each file streams into a temporary file of the download
// root, is checked (size and MD5), flushed to the device and renamed into place (the folder
// flushed too) before it is recorded; the records are persisted at the next physics step
// ("KEY_DOWN-LIST" and one integer setting per file name). Background passes run on worker
// threads whose reports are run here at the start of each physics step.
//
// At each check a recorded file that is missing, or whose size differs from the server list's
// entry of its version, counts as not downloaded and is fetched again.
//
// Only plain package file names (VelBase::IsPlainPackageName) from either list are used; others
// are logged and skipped, so no name can write outside the download root or overwrite one of
// the client's settings. Main thread only, except the finished-file list (under its lock).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/MyAsset.h"
#include "content/XMLAssetList.h"
#include "core/Manager.h"
#include "core/TarnSingleton.h"
#include "engine/Routine.h"

namespace Hollin {

// The progress view of the hot update.
class IUIView {
 public:
  virtual ~IUIView() = default;
  virtual void _SetTotal(float total) = 0;
  virtual void _SetCurrDownload(float size) = 0;
  virtual void _SetDownload(float size) = 0;
  virtual void _SetSpeed(float downSpeed) = 0;
  virtual void _SetFailed() = 0;
  // Spelling kept: scripts call it by this name.
  virtual void _SetSuccessed() = 0;
};

class UpdateManager : public TarnSingleton<UpdateManager>, public IManager {
 public:
  static constexpr const char* KEY_DOWN = "KEY_DOWN-LIST";
  static constexpr const char* DownNoWIFIKey = "CAN_DOWNLOAD_NO_WIFI";
  // Prefix of the per-program-version start-movie setting ("HBPM@" + base version).
  static constexpr const char* MovieKeyPrefix = "HBPM@";
  static constexpr const char* ListFileName = "UpdateFile.kpak";
  static constexpr const char* DefaultAssetsFile = "assets_default.txt";
  static constexpr float kFailTime = 20.0f;

  // Files wait for the background download.
  static inline bool HaveFileNeedDownInBg = false;
  // Bytes of the background files of the current set.
  uint32_t backgroundFileSize = 0;

  // ---- Lifecycle.
  void Initialize() override;
  void FixedUpdate() override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  // ---- Script interface.
  // Spelling kept: scripts call it by this name.
  void LoadDefaulttAssets();
  // Spelling kept: scripts call it by this name.
  void SetUIContoller(IUIView* ui, bool needSetData);
  void LoadAppConfig(std::function<void(bool)> callback);
  void SetInfo(const std::string& url_1, const std::string& url_2);
  void CheckProgram() {}
  void CheckAssets();
  void SetUpdateInfo(int max_thread, bool is_bg, int max_speed, bool downAllFile);
  void StartUpdate();
  // Spelling kept: scripts call it by this name.
  float GetUpdataProcess() const;
  bool FileIsExist(const std::string& fName);
  bool IsBGDownload(const std::string& asset_name, std::string& defualt_name) const;
  // Spelling kept: the system's own name for it.
  std::string GettAssetsDefaultAssets(const std::string& asset_name) const;
  // Spelling kept: the system's own name for it.
  std::string GetDefaultAssetsOrginName(const std::string& assetsName) const;
  bool NowIsDownFileInBg() const;
  void StopAllBgDownload();
  void SetDownLoadMaxSpeed(int maxSpeed);
  bool CanDownloadByNoWifi() const;
  void ClearDownFileInfo();
  void ClearPreDown();
  void SaveAssetInfo(const VelBase::MyAsset& asset);
  void UpdateToSaveLocalInfo();

  // The local list (installed list + downloaded files), rebuilt by CheckAssets.
  void On_LocalInfo();

  // "HBPM@" + the program's base version.
  static std::string MovieKey();

  // ---- Read-outs (tests, panels).
  // The progress view (null: none).
  IUIView* CurrentView() const { return view_; }
  const std::string& URL1() const { return URL1_; }
  const std::string& URL2() const { return URL2_; }
  const std::vector<VelBase::MyAsset>& DownloadSet() const { return downList_; }
  float TotalBytes() const { return totalBytes_; }
  float DoneBytes() const { return doneBytes_; }
  int fail_times() const { return fail_times_; }
  int max_thread_num() const { return max_thread_num_; }
  int PeakInFlight() const { return peakInFlight_; }
  bool HasServerList() const { return serverList_.has_value(); }
  const std::optional<VelBase::XMLAssetList>& LocalList() const { return localList_; }
  // Names this component told the resource manager to read from the download root.
  const std::set<std::string>& PersistenNames() const { return persistenNames_; }
  // Background state of a file: 0 pending, 1 downloaded in this process, -1 none.
  int BackgroundState(const std::string& name) const;

 private:
  engine::Routine UpdateProgram(bool useURL2, int pass);
  void StartPass(bool useURL2);
  void OnFileProgress(uint64_t received, const VelBase::MyAsset& asset, int pass);
  void OnFileDone(const std::vector<uint8_t>* bytes, const VelBase::MyAsset& asset, int pass);
  void ReDownload(bool useURL2);
  float InFlightBytes() const;
  void SetPersisten(const std::string& name);
  void OnAppConfig(const std::vector<uint8_t>* bytes, int urlId);
  void OnServerList(const std::vector<uint8_t>* bytes);
  void FetchServerList();
  std::string Root() const;

  IUIView* view_ = nullptr;
  // Application configuration fetch.
  int appConfigFails_ = 0;
  std::function<void(bool)> appConfigCallback_;
  std::string URL1_, URL2_;
  // Server list fetch.
  int serverListFails_ = 0;
  std::optional<VelBase::XMLAssetList> serverList_;
  std::optional<VelBase::XMLAssetList> localList_;
  VelBase::LocalUpdateFileInfo localUpdateFileInfo_;
  // The download set and its pass counters.
  std::vector<VelBase::MyAsset> downList_;
  int downedCount_ = 0;
  float totalBytes_ = 0;
  float doneBytes_ = 0;
  int max_thread_num_ = 5;
  std::vector<VelBase::MyAsset> failedList_;
  int fail_times_ = 0;
  std::map<std::string, uint32_t> inFlightBytes_;
  bool isBg_ = false;
  int speed_ = 0;
  std::map<std::string, int> bgState_;
  // Finished files waiting to be persisted (guarded by finishedMutex_).
  mutable std::mutex finishedMutex_;
  std::map<std::string, int> finishedVersions_;
  std::vector<std::string> finishedNames_;
  int nowDownState_ = 0;
  int inFlight_ = 0;
  int peakInFlight_ = 0;
  bool cleanPass_ = false;
  // The last pass ended in failure (reported to the view) and no set was built since.
  bool lastPassFailed_ = false;
  // Substitutes from "assets_default.txt".
  std::map<std::string, std::string> defaultPackages_;
  std::map<std::string, std::string> defaultAssetNames_;
  // Speed report.
  float lastSpeed_ = 0;
  long long lastReportBytes_ = 0;
  float speedSeconds_ = 0;
  // Pass number: reports and completions of an earlier pass are dropped.
  int pass_ = 0;
  std::set<std::string> persistenNames_;
  bool passRunning_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the hot-update component's factory, the recorder hooks and the bindings.
void RegisterUpdateManager();
// The script view (Hollin.UpdateManager, Hollin.IUIView).
void RegisterUpdateBindings();

}  // namespace Hollin
