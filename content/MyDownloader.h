// MyDownloader: the HTTP downloads of the hot update, in two forms.
//
// 1. Frame-stepped GET (application configuration, server list, each file of a start-up pass).
//    Run it as a routine on a component:
//
//      host->StartRoutine(MyDownloader::StartDownload(url, onDone, onProgress, asset, 20.0f));
//
//    The URL gets the no-cache query "?p=" + ticks. The request runs on the HTTP layer's
//    transfer thread; the routine looks at it at once, then once per frame: progress(bytes
//    received so far) every frame while running; the stall time (`_failTime`, game seconds,
//    scaled frame time) restarts whenever the download progress (0..1) rises above the best
//    seen; when it runs out (under a manual clock that asks for it, also the same span of
//    wall-clock time: engine::TimeoutFloor) the request is dropped and completion(nullptr). On an
//    error (transport error or a status of 400 or more): completion(nullptr) first, then the
//    error line "资源更新失败：<error>  url:<url with query>". With a listed size (FileBytes > 0)
//    a longer body is cut off as a failure instead of being received whole.
//    Without `saveRoot` the body grows in memory and success is completion(&body); should the
//    completion callback throw, the error is logged and completion(nullptr) follows, so a
//    consumer that cannot parse the body sees a failure.
//    With `saveRoot` (a content file of a start-up pass) the body streams into a temporary file
//    of its own in that folder and its MD5 is computed as it arrives, both on the transfer
//    thread; a complete body is checked there (size == FileBytes, MD5 == MD5Code, hex, case
//    ignored), flushed to the device, renamed over "<saveRoot>/<Name>" and the folder flushed.
//    Then completion(&marker) (one byte: the file is in place). A file that fails the check
//    ("下载文件校验失败：<Name> <why>") or cannot be written ("下载文件保存失败：<Name> <why>")
//    leaves the previous file as it was and ends in completion(nullptr) after its line.
//
// 2. Background worker per file (background passes). DownloadBackground starts a thread that
//    streams the URL (unchanged, no query) into "<root>/<Name>.~part" under the speed cap, then
//    checks: received == announced length (when announced), size == FileBytes, MD5 == MD5Code
//    (hex, case ignored). Good: the temp file is flushed to the device and renamed over
//    "<root>/<Name>", the folder flushed, then completion(&marker) (a one-byte body: the bytes
//    are in the file) and the record call follow.
//    Bad, a write error, a transport error: only the temp file is removed (the previous good
//    version stays) and completion(nullptr) is reported. A worker ended by StopDownload or
//    StopAllDownload removes its temp file and reports nothing.
//    The worker never calls into the client: every report (progress about every 200 ms,
//    completion, record) is queued under a lock with the pass number given at the start. The
//    hot-update manager runs them on the main thread at the start of its physics step:
//
//      MyDownloader::RunReports(currentPass);   // runs reports of currentPass, drops older ones
//
//    A second worker for a name already being fetched is refused (DownloadBackground returns
//    false and nothing is reported for it). Shutdown() aborts every worker and joins them
//    (call it when the application quits; it also runs at process exit).
//
// The root of background downloads is Platform::AssetPersistenPath() unless SetDownloadRoot
// set another (tests). Speed cap: `max_speed` bytes per second (1024 at start, SetMaxSpeed);
// after a read, while received / seconds since the first read is above the cap, the worker
// sleeps 100 ms (elapsed time clamped to at least 1 ms, so no division by zero).
//
// Helpers for the hot-update manager, sharing the same safe forms: IsPlainFileName (only such
// names may be written into the download root), SaveFileSafely (temp file, flush to the device,
// rename, folder flush) and SweepTempFiles (stale temp files of an earlier run).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/MyAsset.h"
#include "engine/Routine.h"

namespace Hollin {

class MyDownloader {
 public:
  // bytes: the body (frame-stepped), the one-byte marker (background), or null for a failure.
  using Completion = std::function<void(const std::vector<uint8_t>* bytes, const VelBase::MyAsset& asset)>;
  using Progress = std::function<void(uint64_t received, const VelBase::MyAsset& asset)>;
  // The recording of a verified background file (UpdateManager.SaveAssetInfo).
  using Record = std::function<void(const VelBase::MyAsset& asset)>;

  static constexpr int MAX_SPEED = 1024;
  static constexpr size_t kReadSize = 4096;
  static constexpr const char* kTempSuffix = ".~part";
  static constexpr const char* kSaveSuffix = ".~save";

  // Frame-stepped GET (form 1 above); with `saveRoot` the file goes into that folder.
  static engine::Routine StartDownload(std::string url, Completion completion, Progress progress,
                                       VelBase::MyAsset asset, float _failTime, std::string saveRoot = "");

  // Background worker (form 2 above). Returns false, starting nothing, when a worker for
  // asset.Name is running, or when the name is not a plain file name.
  static bool DownloadBackground(std::string url, Completion completion, Progress progress, VelBase::MyAsset asset,
                                 float _failTime, int pass = 0, Record record = nullptr);

  static void SetMaxSpeed(int speed);
  static int max_speed();
  // Aborts the worker registered under the name (it then reports nothing).
  static void StopDownload(const std::string& strName);
  static void StopAllDownload();
  // Names with a running worker.
  static std::vector<std::string> NowBgDownloadFileInfo();
  static size_t RunningWorkers();
  // StopAllDownload, then joins every worker (bounded wait per worker: 5 s).
  static void Shutdown();

  // Queued worker reports.
  struct Report {
    enum class Kind { Progress, Completion, Record };
    Kind kind;
    int pass = 0;
    std::function<void()> call;
  };
  static std::vector<Report> TakeReports();
  // Runs, in queue order, the queued reports of `pass` (and later passes); drops older ones.
  // Returns how many ran.
  static size_t RunReports(int pass);

  // Where background files go ("" = Platform::AssetPersistenPath()).
  static void SetDownloadRoot(std::string root);
  static std::string DownloadRoot();

  // The names of VelBase::IsPlainPackageName (flat names that stay inside the download root).
  static bool IsPlainFileName(const std::string& name);
  // Writes root/name through "root/name.~save": write, flush to the device, close, rename, flush
  // the folder. On failure the temp file is removed, the previous file stays, and `error` says
  // why.
  static bool SaveFileSafely(const std::string& root, const std::string& name, const std::vector<uint8_t>& bytes,
                             std::string* error = nullptr);
  // Removes the temp files of both kinds in root; returns how many.
  static size_t SweepTempFiles(const std::string& root);
  // MD5 of bytes as 32 lower-case hex digits.
  static std::string MD5Hex(const uint8_t* data, size_t n);

  // Worker time source (seconds, monotonic) and sleep; tests install a manual clock.
  struct WorkerClock {
    std::function<double()> now;
    std::function<void(double seconds)> sleep;
  };
  static void SetWorkerClock(WorkerClock clock);
  static void ResetWorkerClock();

  // Installs the HTTP layer as the factory of ContentRequests (content/ContentRequest.h), so the
  // application info and notice fetches run on frame-stepped HttpRequests.
  static void InstallContentRequestFactory();

  // The worker body, exposed for tests; normally run by DownloadBackground's thread.
  static bool HttpDownload(std::string url, Completion completion, Progress progress, VelBase::MyAsset asset,
                           float _failTime);
};

}  // namespace Hollin
