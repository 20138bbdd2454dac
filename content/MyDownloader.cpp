#include "content/MyDownloader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "content/ContentRequest.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Platform.h"
#include "engine/Clock.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpStreamRequest.h"

namespace Hollin {
namespace {

namespace fs = std::filesystem;

struct Job {
  std::string url;
  MyDownloader::Completion completion;
  MyDownloader::Progress progress;
  MyDownloader::Record record;
  VelBase::MyAsset asset;
  int pass = 0;
  std::shared_ptr<engine::HttpStreamRequest> request;
};

struct Worker {
  std::thread thread;
  bool done = false;
};

double RealNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct State {
  std::atomic<int> maxSpeed{MyDownloader::MAX_SPEED};

  std::mutex registryMutex;  // NowBgDownloadFileInfo
  std::map<std::string, std::shared_ptr<Job>> registry;

  std::mutex reportMutex;  // the report queue
  std::deque<MyDownloader::Report> reports;

  std::mutex workerMutex;  // worker threads
  std::condition_variable workerCv;
  std::list<Worker> workers;

  std::mutex configMutex;  // root and clock
  std::string root;
  MyDownloader::WorkerClock clock;

  ~State() { MyDownloader::Shutdown(); }
};
State& S() {
  static State s;
  return s;
}

MyDownloader::WorkerClock CurrentClock() {
  std::lock_guard<std::mutex> lock(S().configMutex);
  return S().clock;
}

void Enqueue(MyDownloader::Report::Kind kind, int pass, std::function<void()> call) {
  std::lock_guard<std::mutex> lock(S().reportMutex);
  S().reports.push_back({kind, pass, std::move(call)});
}

void Unregister(const std::string& name, const std::shared_ptr<Job>& job) {
  std::lock_guard<std::mutex> lock(S().registryMutex);
  auto it = S().registry.find(name);
  if (it != S().registry.end() && it->second == job) S().registry.erase(it);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// One streamed transfer: the download root, the target and its temporary file, the running
// MD5 digest and what has been received so far.
struct Transfer {
  std::string root;
  std::string target;
  std::string temp;
  std::ofstream out;
  EVP_MD_CTX* md5 = EVP_MD_CTX_new();
  bool hashOk = md5 && EVP_DigestInit_ex(md5, EVP_md5(), nullptr) == 1;
  uint64_t received = 0;
  std::string failure;  // why the transfer failed; empty while it has not

  explicit Transfer(const std::string& name)
      : root(MyDownloader::DownloadRoot()), target(root + name), temp(target + MyDownloader::kTempSuffix) {}
  ~Transfer() {
    if (md5) EVP_MD_CTX_free(md5);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The digest of everything received, as lower-case hexadecimal ("" when none could be made).
  std::string Md5Text() {
    std::string text;
    if (!hashOk) return text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md5, digest, &len) == 1) {
      static const char* hex = "0123456789abcdef";
      for (unsigned i = 0; i < len; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
      }
    }
    return text;
  }
};

// Phase 1: streams the body into the temporary file (created at the first read), capping the
// speed and queueing a progress report every 200 ms of reading. False when the request or a
// write failed.
bool StreamBody(const Job& job, Transfer& t) {
  engine::HttpStreamRequest& req = *job.request;
  MyDownloader::WorkerClock clock = CurrentClock();
  auto now = clock.now ? clock.now : RealNow;
  auto sleep = clock.sleep ? clock.sleep : [&req](double seconds) {
    // Sliced so an abort is seen quickly.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!req.aborted() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };

  double start = 0.0, lastTurn = 0.0, accumulatorMs = 0.0;
  bool first = true;
  auto onData = [&](const uint8_t* data, size_t n) -> bool {
    if (first) {
      first = false;
      start = lastTurn = now();
      std::error_code ec;
      fs::create_directories(t.root, ec);
      t.out.open(t.temp, std::ios::binary | std::ios::trunc);
      if (!t.out) {
        t.failure = "cannot create " + t.temp;
        return false;
      }
    }
    t.received += n;
    // Speed cap: average since the first read above the cap -> sleep 100 ms.
    double elapsed = std::max(now() - start, 0.001);
    if (static_cast<double>(t.received) > static_cast<double>(S().maxSpeed.load()) * elapsed) sleep(0.1);
    double tick = now();
    accumulatorMs += std::max(0.0, (tick - lastTurn) * 1000.0);
    lastTurn = tick;
    if (accumulatorMs > 200.0) {
      accumulatorMs = 0.0;
      if (job.progress) {
        auto progress = job.progress;
        VelBase::MyAsset a = job.asset;
        uint64_t r = t.received;
        Enqueue(MyDownloader::Report::Kind::Progress, job.pass, [progress, a, r] { progress(r, a); });
      }
    }
    t.out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!t.out) {
      t.failure = "write error on " + t.temp;
      return false;
    }
    if (t.hashOk) EVP_DigestUpdate(t.md5, data, n);
    return true;
  };

  if (!MyDownloader::IsPlainFileName(job.asset.Name)) {
    t.failure = "not a plain file name: " + job.asset.Name;
    return false;
  }
  req.SetChunkSize(MyDownloader::kReadSize);
  bool ok = req.Perform(onData);
  if (!ok && t.failure.empty()) t.failure = req.error();
  return ok;
}

// Phase 2: flushes and closes the temporary file; an empty body still creates it. Returns `ok`
// unless this step failed.
bool CloseTemp(Transfer& t, bool ok) {
  if (t.out.is_open()) {
    t.out.flush();
    if (!t.out) {
      ok = false;
      if (t.failure.empty()) t.failure = "write error on " + t.temp;
    }
    t.out.close();
    if (t.out.fail() && t.failure.empty()) {
      ok = false;
      t.failure = "close error on " + t.temp;
    }
  } else if (ok) {
    // An empty body: the file still has to exist.
    std::ofstream empty(t.temp, std::ios::binary | std::ios::trunc);
    if (!empty) {
      ok = false;
      t.failure = "cannot create " + t.temp;
    }
  }
  return ok;
}

// Phase 3: checks the received length, the file size and the MD5 against the listed file, then
// renames the temporary file over the target. False (with the reason) when any of that fails.
bool VerifyAndPlace(const Job& job, Transfer& t, const std::string& md5Text) {
  const VelBase::MyAsset& asset = job.asset;
  std::error_code ec;
  uintmax_t size = fs::file_size(t.temp, ec);
  int64_t expected = job.request->contentLength();
  if (expected >= 0 && t.received != static_cast<uint64_t>(expected)) {
    t.failure = "received " + std::to_string(t.received) + " of " + std::to_string(expected) + " bytes";
    return false;
  }
  if (ec || size != asset.FileBytes) {
    t.failure = "size mismatch: " + std::to_string(ec ? 0 : size) + " instead of " + std::to_string(asset.FileBytes);
    return false;
  }
  if (md5Text.empty() || md5Text != Lower(asset.MD5Code)) {
    t.failure = "MD5 mismatch";
    return false;
  }
  fs::rename(t.temp, t.target, ec);
  if (ec) {
    t.failure = "cannot replace " + t.target + ": " + ec.message();
    return false;
  }
  return true;
}

// Phase 4: queues the reports for the main thread: a failed completion, or a completion with the
// one-byte marker followed by the recording call.
void QueueReports(const Job& job, bool ok) {
  const VelBase::MyAsset& a = job.asset;
  if (!ok) {
    if (job.completion) {
      auto completion = job.completion;
      Enqueue(MyDownloader::Report::Kind::Completion, job.pass, [completion, a] { completion(nullptr, a); });
    }
    return;
  }
  if (job.completion) {
    auto completion = job.completion;
    Enqueue(MyDownloader::Report::Kind::Completion, job.pass, [completion, a] {
      static const std::vector<uint8_t> marker{1};
      completion(&marker, a);
    });
  }
  if (job.record) {
    auto record = job.record;
    Enqueue(MyDownloader::Report::Kind::Record, job.pass, [record, a] { record(a); });
  }
}

// The worker body: stream, close, check and rename or clean up, then queue the reports. A job
// that was stopped on purpose leaves no file and no report.
void RunJob(const std::shared_ptr<Job>& job) {
  const VelBase::MyAsset& asset = job->asset;
  Transfer t(asset.Name);
  bool ok = StreamBody(*job, t);
  ok = CloseTemp(t, ok);
  const std::string md5Text = t.Md5Text();

  Unregister(asset.Name, job);
  if (job->request->aborted()) {
    RemoveQuietly(t.temp);
    return;
  }

  if (ok) ok = VerifyAndPlace(*job, t, md5Text);
  if (!ok) {
    RemoveQuietly(t.temp);
    VelHelper::LOG::LogErrorAlways("background download failed: " + asset.Name + ": " + t.failure + " url:" + job->url);
  }
  QueueReports(*job, ok);
}

// Joins workers that have finished (keeps the list short).
void ReapWorkers() {
  std::lock_guard<std::mutex> lock(S().workerMutex);
  for (auto it = S().workers.begin(); it != S().workers.end();) {
    if (it->done) {
      // A worker sets `done` as its last touch of the entry, so the entry may go now.
      if (it->thread.joinable()) it->thread.join();
      it = S().workers.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<Job> MakeJob(std::string url, MyDownloader::Completion completion, MyDownloader::Progress progress,
                             VelBase::MyAsset asset, int pass, MyDownloader::Record record) {
  auto job = std::make_shared<Job>();
  job->url = std::move(url);
  job->completion = std::move(completion);
  job->progress = std::move(progress);
  job->record = std::move(record);
  job->asset = std::move(asset);
  job->pass = pass;
  job->request = std::make_shared<engine::HttpStreamRequest>(job->url);
  return job;
}

// Registers the job under its name; false when one is registered already.
bool Register(const std::shared_ptr<Job>& job) {
  std::lock_guard<std::mutex> lock(S().registryMutex);
  return S().registry.emplace(job->asset.Name, job).second;
}

// ContentRequests over the frame-stepped HTTP request.
class HttpContentRequest : public VelGame::IContentRequest {
 public:
  explicit HttpContentRequest(std::shared_ptr<engine::HttpRequest> req) : req_(std::move(req)) {}
  ~HttpContentRequest() override { req_->Dispose(); }
  bool isDone() const override { return req_->isDone(); }
  std::string error() const override { return req_->error(); }
  std::string text() const override { return req_->text(); }
  void Release() override { req_->Dispose(); }

 private:
  std::shared_ptr<engine::HttpRequest> req_;
};

}  // namespace

void MyDownloader::InstallContentRequestFactory() {
  VelGame::ContentRequests::SetFactory([](const std::string& url) -> std::shared_ptr<VelGame::IContentRequest> {
    auto req = engine::HttpRequest::Get(url);
    req->Send();
    return std::make_shared<HttpContentRequest>(std::move(req));
  });
}

// ---- frame-stepped GET ----------------------------------------------------------------------

engine::Routine MyDownloader::StartDownload(std::string url, Completion completion, Progress progress,
                                            VelBase::MyAsset asset, float _failTime) {
  float remaining = _failTime;
  float best = 0.0f;
  // In a fast run the stall window also waits for the same span of real time.
  engine::TimeoutFloor realStall(_failTime);
  std::string fullUrl = VelHelper::Helper::GetNoCacheURL(url);
  auto req = engine::HttpRequest::Get(fullUrl);
  // A content file longer than its listed size fails its check anyway: stop reading there.
  if (asset.FileBytes > 0) req->SetMaxBodyBytes(asset.FileBytes);
  req->Send();
  for (;;) {
    if (req->isDone()) {
      if (!req->error().empty()) {
        std::string error = req->error();
        req->Dispose();
        if (completion) completion(nullptr, asset);
        VelHelper::LOG::LogError("资源更新失败：" + error + "  url:" + fullUrl);
        co_return;
      }
      std::vector<uint8_t> body = req->data();
      req->Dispose();
      bool failed = false;
      try {
        if (completion) completion(&body, asset);
      } catch (const std::exception& e) {
        VelHelper::LOG::LogError(e.what());
        failed = true;
      }
      if (failed && completion) completion(nullptr, asset);
      co_return;
    }
    remaining -= engine::Time::deltaTime();
    if (progress) progress(req->downloadedBytes(), asset);
    if (req->progress() > best) {
      best = req->progress();
      remaining = _failTime;
      realStall.Restart();
    }
    if (remaining < 0.01f && realStall.Passed()) {
      req->Dispose();
      if (completion) completion(nullptr, asset);
      co_return;
    }
    co_await engine::WaitFrame();
  }
}

// ---- background workers ---------------------------------------------------------------------

bool MyDownloader::DownloadBackground(std::string url, Completion completion, Progress progress, VelBase::MyAsset asset,
                                      float, int pass, Record record) {
  if (!IsPlainFileName(asset.Name)) {
    VelHelper::LOG::LogErrorAlways("background download refused, not a plain file name: " + asset.Name);
    return false;
  }
  ReapWorkers();
  auto job = MakeJob(std::move(url), std::move(completion), std::move(progress), std::move(asset), pass, std::move(record));
  if (!Register(job)) {
    VelHelper::LOG::LogWarningAlways("background download already running: " + job->asset.Name);
    return false;
  }
  std::lock_guard<std::mutex> lock(S().workerMutex);
  S().workers.emplace_back();
  Worker* w = &S().workers.back();
  w->thread = std::thread([job, w] {
    RunJob(job);
    std::lock_guard<std::mutex> l(S().workerMutex);
    w->done = true;
    S().workerCv.notify_all();
  });
  return true;
}

bool MyDownloader::HttpDownload(std::string url, Completion completion, Progress progress, VelBase::MyAsset asset, float) {
  auto job = MakeJob(std::move(url), std::move(completion), std::move(progress), std::move(asset), 0, nullptr);
  if (!Register(job)) return true;
  RunJob(job);
  return true;
}

void MyDownloader::SetMaxSpeed(int speed) { S().maxSpeed.store(speed < 0 ? MAX_SPEED : speed); }
int MyDownloader::max_speed() { return S().maxSpeed.load(); }

void MyDownloader::StopDownload(const std::string& strName) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(S().registryMutex);
    auto it = S().registry.find(strName);
    if (it == S().registry.end()) return;
    job = it->second;
    S().registry.erase(it);
  }
  job->request->Abort();
}

void MyDownloader::StopAllDownload() {
  std::map<std::string, std::shared_ptr<Job>> jobs;
  {
    std::lock_guard<std::mutex> lock(S().registryMutex);
    jobs.swap(S().registry);
  }
  for (auto& [name, job] : jobs) job->request->Abort();
}

std::vector<std::string> MyDownloader::NowBgDownloadFileInfo() {
  std::lock_guard<std::mutex> lock(S().registryMutex);
  std::vector<std::string> names;
  for (const auto& [name, job] : S().registry) names.push_back(name);
  return names;
}

size_t MyDownloader::RunningWorkers() {
  std::lock_guard<std::mutex> lock(S().workerMutex);
  return static_cast<size_t>(std::count_if(S().workers.begin(), S().workers.end(), [](const Worker& w) { return !w.done; }));
}

void MyDownloader::Shutdown() {
  StopAllDownload();
  std::unique_lock<std::mutex> lock(S().workerMutex);
  for (auto it = S().workers.begin(); it != S().workers.end();) {
    Worker& w = *it;
    if (!w.thread.joinable()) {  // detached by an earlier Shutdown; it still owns its entry
      ++it;
      continue;
    }
    if (!S().workerCv.wait_for(lock, std::chrono::seconds(5), [&w] { return w.done; })) {
      VelHelper::LOG::LogErrorAlways("a background download did not stop in time");
      w.thread.detach();
      ++it;
      continue;
    }
    w.thread.join();
    it = S().workers.erase(it);
  }
}

std::vector<MyDownloader::Report> MyDownloader::TakeReports() {
  std::lock_guard<std::mutex> lock(S().reportMutex);
  std::vector<Report> out(std::make_move_iterator(S().reports.begin()), std::make_move_iterator(S().reports.end()));
  S().reports.clear();
  return out;
}

size_t MyDownloader::RunReports(int pass) {
  size_t ran = 0;
  for (auto& r : TakeReports()) {
    if (r.pass < pass || !r.call) continue;
    r.call();
    ++ran;
  }
  return ran;
}

// ---- files ----------------------------------------------------------------------------------

void MyDownloader::SetDownloadRoot(std::string root) {
  if (!root.empty() && root.back() != '/') root.push_back('/');
  std::lock_guard<std::mutex> lock(S().configMutex);
  S().root = std::move(root);
}

std::string MyDownloader::DownloadRoot() {
  {
    std::lock_guard<std::mutex> lock(S().configMutex);
    if (!S().root.empty()) return S().root;
  }
  return VelHelper::Platform::AssetPersistenPath();
}

bool MyDownloader::IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
  });
}

bool MyDownloader::SaveFileSafely(const std::string& root, const std::string& name, const std::vector<uint8_t>& bytes,
                                  std::string* error) {
  auto fail = [&](std::string why, const std::string& temp) {
    if (!temp.empty()) RemoveQuietly(temp);
    if (error) *error = std::move(why);
    return false;
  };
  if (!IsPlainFileName(name)) return fail("not a plain file name: " + name, "");
  std::string dir = root;
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string target = dir + name;
  std::string temp = target + kSaveSuffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + temp, temp);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return fail("write error on " + temp, temp);
    out.close();
    if (out.fail()) return fail("close error on " + temp, temp);
  }
  fs::rename(temp, target, ec);
  if (ec) return fail("cannot replace " + target + ": " + ec.message(), temp);
  if (error) error->clear();
  return true;
}

size_t MyDownloader::SweepTempFiles(const std::string& root) {
  std::error_code ec;
  size_t removed = 0;
  fs::directory_iterator it(root, ec);
  if (ec) return 0;
  auto endsWith = [](const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  for (const auto& entry : it) {
    std::string file = entry.path().filename().string();
    if (!entry.is_regular_file(ec)) continue;
    if (endsWith(file, kTempSuffix) || endsWith(file, kSaveSuffix)) {
      if (fs::remove(entry.path(), ec)) ++removed;
    }
  }
  return removed;
}

std::string MyDownloader::MD5Hex(const uint8_t* data, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, n, digest, &len, EVP_md5(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

void MyDownloader::SetWorkerClock(WorkerClock clock) {
  std::lock_guard<std::mutex> lock(S().configMutex);
  S().clock = std::move(clock);
}

void MyDownloader::ResetWorkerClock() { SetWorkerClock({}); }

}  // namespace Hollin

namespace {
// Background workers stopped and joined, their reports dropped, default limits and clock.
const engine::ResetHook kResetContentDownloader(engine::ResetLayer::Services, "content.downloader", [] {
  Hollin::MyDownloader::Shutdown();
  Hollin::MyDownloader::TakeReports();
  Hollin::MyDownloader::SetMaxSpeed(Hollin::MyDownloader::MAX_SPEED);
  Hollin::MyDownloader::ResetWorkerClock();
  Hollin::MyDownloader::SetDownloadRoot("");
});
}  // namespace
