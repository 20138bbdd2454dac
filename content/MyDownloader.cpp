#include "content/MyDownloader.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "content/ContentRequest.h"
#include "content/XMLAssetList.h"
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

// The MD5 method, fetched from OpenSSL once. Digests made with it do not look the method up
// again, so hashing threads never enter OpenSSL's method store, which digests elsewhere in the
// program (implicit lookups) use at the same time. The first call is made on the main thread
// (FileSink::Open, DownloadBackground), before any transfer hashes.
const EVP_MD* Md5Method() {
  static const EVP_MD* const md = []() -> const EVP_MD* {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
  }();
  return md;
}

// The MD5 of a stream, computed on a thread of its own: hashing one stream is slower than
// receiving and writing it, so the two overlap. Bytes are copied into chunks of kChunk bytes;
// at most kQueued chunks wait (Add blocks beyond), which bounds the memory of one stream (about
// 6 MiB). Small chunks start the hashing early and leave a short tail to wait for at the end of
// the body, which counts for files of a few megabytes.
class Md5Pipe {
 public:
  Md5Pipe() = default;
  // A digest nobody took is dropped unmade: the thread stops after its current chunk.
  ~Md5Pipe() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(m_);
        queue_.clear();
        closing_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
    if (ctx_) EVP_MD_CTX_free(ctx_);
  }
  Md5Pipe(const Md5Pipe&) = delete;
  Md5Pipe& operator=(const Md5Pipe&) = delete;

  void Add(const uint8_t* data, size_t n) {
    while (n > 0) {
      if (open_.capacity() < kChunk) open_.reserve(kChunk);
      const size_t k = std::min(n, kChunk - open_.size());
      open_.insert(open_.end(), data, data + k);
      data += k;
      n -= k;
      if (open_.size() == kChunk) Queue();
    }
  }

  // Waits for the last chunk: the digest as lower-case hexadecimal ("" when none could be made
  // or when it was taken already).
  std::string Finish() {
    if (finished_) return "";
    finished_ = true;
    if (!thread_.joinable()) {
      // Less than a chunk in all: hashed here, without a thread.
      Start();
      if (ok_ && !open_.empty()) ok_ = EVP_DigestUpdate(ctx_, open_.data(), open_.size()) == 1;
    } else {
      if (!open_.empty()) Queue();
      {
        std::lock_guard<std::mutex> lock(m_);
        closing_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
    open_ = {};
    std::string text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (ok_ && EVP_DigestFinal_ex(ctx_, digest, &len) == 1) {
      static const char* hex = "0123456789abcdef";
      for (unsigned i = 0; i < len; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
      }
    }
    EVP_MD_CTX_free(ctx_);
    ctx_ = nullptr;
    return text;
  }

 private:
  static constexpr size_t kChunk = 256u << 10;
  static constexpr size_t kQueued = 24;

  void Start() {
    ctx_ = EVP_MD_CTX_new();
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_, Md5Method(), nullptr) == 1;
  }

  void Queue() {
    std::unique_lock<std::mutex> lock(m_);
    if (!thread_.joinable()) {
      Start();
      thread_ = std::thread([this] { Run(); });
    }
    cv_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(open_));
    open_ = spare_.empty() ? std::vector<uint8_t>() : std::move(spare_.back());
    if (!spare_.empty()) spare_.pop_back();
    open_.clear();
    cv_.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      std::vector<uint8_t> chunk = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (ok_) ok_ = EVP_DigestUpdate(ctx_, chunk.data(), chunk.size()) == 1;
      lock.lock();
      spare_.push_back(std::move(chunk));
      cv_.notify_all();
    }
  }

  std::vector<uint8_t> open_;  // the chunk being filled (the writing thread's)
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> queue_;  // guarded by m_
  std::vector<std::vector<uint8_t>> spare_;  // guarded by m_
  bool closing_ = false;                     // guarded by m_
  std::thread thread_;
  EVP_MD_CTX* ctx_ = nullptr;  // the hashing thread's while it runs
  bool ok_ = false;
  bool finished_ = false;
};

// A file written as its body streams in: written with write(2) and, unless told otherwise,
// hashed (MD5, Md5Pipe) on the way; its written pages are handed to the device every few
// megabytes so that the final flush is short.
class StreamFile {
 public:
  explicit StreamFile(bool hash = true) : hash_(hash) {}
  ~StreamFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Creates (or empties) the file, and its folder when missing.
  bool Open(const std::string& path) {
    path_ = path;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return Fail("cannot create " + path);
    return true;
  }
  bool isOpen() const { return fd_ >= 0; }

  bool Write(const uint8_t* data, size_t n) {
    if (fd_ < 0) return Fail("write to a closed file " + path_);
    size_t off = 0;
    while (off < n) {
      const ssize_t w = ::write(fd_, data + off, n - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail("write error on " + path_);
      off += static_cast<size_t>(w);
    }
    if (hash_) md5_.Add(data, n);
    size_ += n;
    if (size_ - pushed_ >= kPushBytes) {
      // Start writing back what has been written so far; the final fsync then waits for little.
      ::sync_file_range(fd_, static_cast<off_t>(pushed_), static_cast<off_t>(size_ - pushed_), SYNC_FILE_RANGE_WRITE);
      pushed_ = size_;
    }
    return true;
  }

  // Closes the file; with `sync`, first flushes it to the device. False (and error()) on failure.
  bool Close(bool sync) {
    if (fd_ < 0) return error_.empty();
    bool ok = true;
    if (sync && ::fsync(fd_) != 0) ok = Fail("cannot flush " + path_);
    if (::close(fd_) != 0 && ok) ok = Fail("close error on " + path_);
    fd_ = -1;
    return ok;
  }

  // The digest of everything written, as lower-case hexadecimal ("" when none could be made, or
  // when not hashing).
  std::string Md5Text() { return hash_ ? md5_.Finish() : std::string(); }

  uint64_t size() const { return size_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr uint64_t kPushBytes = 8u << 20;
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  std::string path_;
  int fd_ = -1;
  bool hash_;
  Md5Pipe md5_;
  uint64_t size_ = 0;
  uint64_t pushed_ = 0;
  std::string error_;
};

// Flushes a folder's entries to the device (a rename inside it is then durable).
bool SyncFolder(const std::string& dir, std::string* error) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok && error) *error = "cannot flush the folder " + dir;
  return ok;
}

// Renames a flushed temporary file over its target, then flushes the folder, so that neither a
// crash nor a power cut can leave the target empty or half written.
bool PlaceFile(const std::string& temp, const std::string& target, std::string* error) {
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    if (error) *error = "cannot replace " + target + ": " + ec.message();
    return false;
  }
  return SyncFolder(fs::path(target).parent_path().string(), error);
}

enum class Outcome { Placed, CheckFailed, SaveFailed };

// The end of a complete body in `file`: size and MD5 against the listed file (hexadecimal,
// case ignored); a good file is flushed and placed over the target. The temporary file is gone
// afterwards unless it was placed; `failure` says why it was not. The flush to the device runs
// while the last chunks of the digest are still being hashed: a file of the right size is
// flushed before its MD5 is known, and is placed only once it matches.
Outcome CheckAndPlace(StreamFile& file, const VelBase::MyAsset& asset, const std::string& temp,
                      const std::string& target, std::string* failure) {
  Outcome outcome = Outcome::Placed;
  if (file.size() != asset.FileBytes) {
    *failure = "size mismatch: " + std::to_string(file.size()) + " instead of " + std::to_string(asset.FileBytes);
    outcome = Outcome::CheckFailed;
  } else if (!file.Close(true)) {
    *failure = file.error();
    outcome = Outcome::SaveFailed;
  } else if (const std::string md5Text = file.Md5Text(); md5Text.empty() || md5Text != Lower(asset.MD5Code)) {
    *failure = "MD5 mismatch";
    outcome = Outcome::CheckFailed;
  } else if (!PlaceFile(temp, target, failure)) {
    outcome = Outcome::SaveFailed;
  }
  if (outcome != Outcome::Placed) {
    file.Close(false);
    RemoveQuietly(temp);
  }
  return outcome;
}

// One background transfer: the download root, the target and its temporary file, the file being
// written and what has been received so far.
struct Transfer {
  std::string root;
  std::string target;
  std::string temp;
  StreamFile file;
  uint64_t received = 0;
  std::string failure;  // why the transfer failed; empty while it has not

  explicit Transfer(const std::string& name)
      : root(MyDownloader::DownloadRoot()), target(root + name), temp(target + MyDownloader::kTempSuffix) {}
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
      if (!t.file.Open(t.temp)) {
        t.failure = t.file.error();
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
    if (!t.file.Write(data, n)) {
      t.failure = t.file.error();
      return false;
    }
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

// Phase 2: an empty body still creates the temporary file. Returns `ok` unless this step failed.
bool EnsureTemp(Transfer& t, bool ok) {
  if (ok && !t.file.isOpen() && !t.file.Open(t.temp)) {
    t.failure = t.file.error();
    return false;
  }
  return ok;
}

// Phase 3: checks the received length against the announced one, then the size and the MD5
// against the listed file; a good file is flushed and renamed over the target, and the folder
// flushed. False (with the reason) when any of that fails.
bool VerifyAndPlace(const Job& job, Transfer& t) {
  int64_t expected = job.request->contentLength();
  if (expected >= 0 && t.received != static_cast<uint64_t>(expected)) {
    t.failure = "received " + std::to_string(t.received) + " of " + std::to_string(expected) + " bytes";
    return false;
  }
  return CheckAndPlace(t.file, job.asset, t.temp, t.target, &t.failure) == Outcome::Placed;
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
  ok = EnsureTemp(t, ok);

  Unregister(asset.Name, job);
  if (job->request->aborted()) {
    t.file.Close(false);
    RemoveQuietly(t.temp);
    return;
  }

  if (ok) ok = VerifyAndPlace(*job, t);
  if (!ok) {
    t.file.Close(false);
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

// The body of a content file of a start-up pass, streamed into a temporary file of its own
// ("<root>/<Name>.<n>.~save": two fetches of one file never share one) on the transfer thread,
// hashed on the way; at the end of a complete body it is checked, flushed and placed over
// "<root>/<Name>", also on the transfer thread. The main thread reads the outcome once the
// request is done.
class FileSink : public engine::HttpBodySink {
 public:
  FileSink(VelBase::MyAsset asset, const std::string& root) : asset_(std::move(asset)) {
    static std::atomic<uint64_t> serial{0};
    std::string dir = root;
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    target_ = dir + asset_.Name;
    temp_ = target_ + "." + std::to_string(serial.fetch_add(1) + 1) + MyDownloader::kSaveSuffix;
  }
  ~FileSink() override {
    if (file_.isOpen()) {
      file_.Close(false);
      RemoveQuietly(temp_);
    }
  }

  // Main thread, before the request is sent: the file exists from the start, so nothing can
  // create it after the request has been given up.
  bool Open() {
    Md5Method();
    if (!MyDownloader::IsPlainFileName(asset_.Name)) {
      failure_ = "not a plain file name: " + asset_.Name;
      return false;
    }
    if (!file_.Open(temp_)) {
      failure_ = file_.error();
      return false;
    }
    return true;
  }

  bool Write(const uint8_t* data, size_t n) override { return file_.Write(data, n); }

  std::string End(bool complete) override {
    if (!complete) {
      if (failure_.empty()) failure_ = file_.error();
      file_.Close(false);
      RemoveQuietly(temp_);
      return "";
    }
    outcome_ = CheckAndPlace(file_, asset_, temp_, target_, &failure_);
    return "";
  }

  // Valid once the request is done.
  Outcome outcome() const { return outcome_; }
  const std::string& failure() const { return failure_; }

 private:
  VelBase::MyAsset asset_;
  std::string target_, temp_;
  StreamFile file_;
  Outcome outcome_ = Outcome::SaveFailed;
  std::string failure_;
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
                                            VelBase::MyAsset asset, float _failTime, std::string saveRoot) {
  float remaining = _failTime;
  float best = 0.0f;
  // In a fast run the stall window also waits for the same span of real time.
  engine::TimeoutFloor realStall(_failTime);
  std::string fullUrl = VelHelper::Helper::GetNoCacheURL(url);
  auto req = engine::HttpRequest::Get(fullUrl);
  // A content file longer than its listed size fails its check anyway: stop reading there.
  if (asset.FileBytes > 0) req->SetMaxBodyBytes(asset.FileBytes);
  std::shared_ptr<FileSink> sink;
  if (!saveRoot.empty()) {
    sink = std::make_shared<FileSink>(asset, saveRoot);
    if (!sink->Open()) {
      const std::string why = sink->failure();
      sink.reset();
      if (completion) completion(nullptr, asset);
      VelHelper::LOG::LogErrorAlways("下载文件保存失败：" + asset.Name + " " + why);
      co_return;
    }
    req->SetBodySink(sink);
  }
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
      if (sink) {
        // The file was checked and placed on the transfer thread (or not, and why).
        req->Dispose();
        static const std::vector<uint8_t> marker{1};
        if (sink->outcome() == Outcome::Placed) {
          if (completion) completion(&marker, asset);
        } else {
          VelHelper::LOG::LogErrorAlways((sink->outcome() == Outcome::CheckFailed ? "下载文件校验失败：" : "下载文件保存失败：") +
                                         asset.Name + " " + sink->failure());
          if (completion) completion(nullptr, asset);
        }
        co_return;
      }
      std::vector<uint8_t> body = req->TakeData();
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
  Md5Method();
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

bool MyDownloader::IsPlainFileName(const std::string& name) { return VelBase::IsPlainPackageName(name); }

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
  const std::string target = dir + name;
  const std::string temp = target + kSaveSuffix;
  StreamFile file(false);
  if (!file.Open(temp)) return fail(file.error(), temp);
  if (!file.Write(bytes.data(), bytes.size()) || !file.Close(true)) {
    file.Close(false);
    return fail(file.error(), temp);
  }
  std::string why;
  if (!PlaceFile(temp, target, &why)) return fail(why, temp);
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
  if (EVP_Digest(data, n, digest, &len, Md5Method(), nullptr) != 1) return {};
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
