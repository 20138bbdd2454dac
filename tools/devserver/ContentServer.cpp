/*
 * Serves test content over HTTP on a free loopback port, from bytes held in memory or files under
 * a root folder, and can spoil chosen responses. A request passes the fault lookup, then Resolve,
 * then the request log, and its body goes out whole or through a provider that stalls, cuts or
 * slows it. mutex_ guards the content, aliases, faults and log, while stallMutex_ guards the stop
 * flag and the stall generation. Stop has to wake stalled providers before it joins the listening
 * thread.
 */
#include "tools/devserver/ContentServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace devserver {

// Keeps the HTTP library's types inside this source file.
struct ContentServer::Impl {
  httplib::Server server;
};

namespace {

// Null means that the file could not be opened or read. An empty file gives an empty vector
// instead, so it is still served with status 200.
std::shared_ptr<const std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return bytes;
}

// Keeps the active-response count while a body is being sent.
struct ActiveGuard {
  std::atomic<int>& active;
  std::atomic<int>& peak;
  ActiveGuard(std::atomic<int>& a, std::atomic<int>& p) : active(a), peak(p) {
    int now = ++active;
    int old = peak.load();
    // A failed exchange loads the current peak into `old`, so the loop ends as soon as another
    // thread has stored a value at least as high as `now`.
    while (now > old && !peak.compare_exchange_weak(old, now)) {
    }
  }
  ~ActiveGuard() { --active; }
};

}  // namespace

ContentServer::ContentServer(std::string root) : root_(std::move(root)), impl_(std::make_unique<Impl>()) {}

ContentServer::~ContentServer() { Stop(); }

// The port is known only after Start has succeeded.
std::string ContentServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

// Turns "/a/b.txt" into "a/b.txt" and returns an empty string for what it refuses. Only a whole
// ".." part is refused, so "/a/../b" fails and "/a..b" passes. A path that ends in a slash names
// no file and is refused too.
std::string ContentServer::SafeRelative(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return {};
  std::string rel = path.substr(1);
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part == "..") return {};
    start = end + 1;
  }
  if (rel.empty() || rel.back() == '/') return {};
  return rel;
}

void ContentServer::SetFile(const std::string& path, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the pointer and not the bytes, so a response that is still being sent keeps the old
  // content to its end.
  files_[path] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void ContentServer::SetFile(const std::string& path, const std::string& text) {
  SetFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void ContentServer::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(path);
}

void ContentServer::AddAlias(const std::string& prefix, const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  aliases_.emplace_back(prefix, target);
}

void ContentServer::SetFault(const std::string& path, ContentFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[path] = fault;
  // Forgets the requests counted so far, so failFirst starts again from zero with the new fault.
  seen_.erase(path);
}

void ContentServer::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  seen_.clear();
}

void ContentServer::ReleaseStalls() {
  std::lock_guard<std::mutex> lock(stallMutex_);
  // A counter rather than a flag: it frees the bodies that are stalled now, while one that stalls
  // later waits for the next release.
  ++stallGeneration_;
  stallCv_.notify_all();
}

std::vector<ContentRequestRecord> ContentServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

size_t ContentServer::CountOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const ContentRequestRecord& r) { return r.path == path; }));
}

void ContentServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
  // Responses still being sent count towards the new peak, so it starts from their number and not
  // from zero.
  peak_.store(active_.load());
}

// The first alias that fits, in the order added, is applied once: with "/x/" to "/", "/x/a"
// becomes "/a". Bytes in memory win over a file on disk, and the disk is read after the lock is
// released.
bool ContentServer::Resolve(const std::string& path, std::shared_ptr<const std::vector<uint8_t>>& out) const {
  std::string p = path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, target] : aliases_) {
      if (p.rfind(prefix, 0) == 0) {
        p = target + p.substr(prefix.size());
        break;
      }
    }
    auto it = files_.find(p);
    if (it != files_.end()) {
      out = it->second;
      return true;
    }
  }
  std::string rel = SafeRelative(p);
  // An empty root means that there is no disk content, only what was set in memory.
  if (rel.empty() || root_.empty()) return false;
  out = ReadFile(root_ + "/" + rel);
  return out != nullptr;
}

bool ContentServer::Start() {
  if (thread_.joinable()) return true;
  {
    std::lock_guard<std::mutex> lock(stallMutex_);
    // Clears the flag left by an earlier Stop, as a restarted server would otherwise end every
    // stall at once.
    stopping_ = false;
  }
  auto& svr = impl_->server;
  // Parallel downloads and idle keep-alive connections each hold a worker thread.
  svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection: an idle kept-alive connection would hold Stop() for its time-out.
  svr.set_keep_alive_max_count(1);
  svr.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string query;
    size_t q = req.target.find('?');
    if (q != std::string::npos) query = req.target.substr(q + 1);

    ContentFault fault;
    bool failNow = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = faults_.find(req.path);
      // "*" applies only to paths without a fault of their own.
      if (it == faults_.end()) it = faults_.find("*");
      if (it != faults_.end()) {
        fault = it->second;
        // The count belongs to the key that matched, so all paths under "*" share one. With
        // failFirst 2, requests 0 and 1 fail and request 2 goes through.
        int n = seen_[it->first]++;
        failNow = n < fault.failFirst;
      }
    }
    std::shared_ptr<const std::vector<uint8_t>> body;
    int status = 200;
    if (failNow) {
      status = 500;
    } else if (!Resolve(req.path, body)) {
      status = 404;
    }
    {
      // The lock is taken a second time because Resolve takes it too, and a std::mutex must not be
      // locked twice by one thread. The entry is written before the body goes out, so a response
      // cut short later is still logged as 200.
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back({req.method, req.path, query, status});
    }
    if (status != 200) {
      res.status = status;
      res.set_content(status == 404 ? "not found" : "server fault", "text/plain");
      return;
    }
    if (fault.wrongBytes && !body->empty()) {
      // The stored bytes are shared with other requests, so the change goes into a copy. One byte
      // in the middle is altered and the length stays right, so only a check of the content can
      // notice it.
      auto copy = std::make_shared<std::vector<uint8_t>>(*body);
      (*copy)[copy->size() / 2] ^= 0x5A;
      body = copy;
    }
    res.status = 200;
    size_t length = body->size();
    if (!fault.stallAfterHeaders && fault.stallAt < 0 && fault.truncateAt < 0 && fault.throttleBytesPerSecond == 0) {
      res.set_content(reinterpret_cast<const char*>(body->data()), body->size(), "application/octet-stream");
      return;
    }
    // The announced length is always the real one; the provider decides how much follows.
    res.set_content_provider(length, "application/octet-stream",
                             [this, body, fault](size_t offset, size_t, httplib::DataSink& sink) -> bool {
      ActiveGuard guard(active_, peak_);
      if (fault.stallAfterHeaders || (fault.stallAt >= 0 && offset >= static_cast<size_t>(fault.stallAt))) {
        std::unique_lock<std::mutex> lock(stallMutex_);
        // Waits until the generation changes, the server stops or the client has gone. The short
        // time-out is there for the last case, which no notification announces.
        uint64_t gen = stallGeneration_;
        while (!stopping_ && gen == stallGeneration_) {
          stallCv_.wait_for(lock, std::chrono::milliseconds(50));
          if (sink.is_writable && !sink.is_writable()) break;
        }
        return false;  // close without (the rest of) the body
      }
      size_t limit = body->size();
      if (fault.truncateAt >= 0) limit = std::min(limit, static_cast<size_t>(fault.truncateAt));
      if (offset >= limit) return false;  // short body: the connection closes here
      size_t chunk = limit - offset;
      // Ends the piece exactly at stallAt, so the next call starts there and stalls. With 100000
      // the calls send 65536 and 34464 bytes first. The subtraction cannot wrap, as offsets from
      // stallAt on were handled above.
      if (fault.stallAt >= 0) chunk = std::min(chunk, static_cast<size_t>(fault.stallAt) - offset);
      // At 1000 bytes per second a slice is 100 bytes. Below 10 the division gives 0, and the
      // lower bound of 1 keeps the transfer moving.
      if (fault.throttleBytesPerSecond > 0) {
        // Tenth-of-a-second slices at the configured rate.
        chunk = std::min(chunk, std::max<size_t>(1, fault.throttleBytesPerSecond / 10));
        {
          std::unique_lock<std::mutex> lock(stallMutex_);
          if (stopping_) return false;
          // Waiting on the condition instead of sleeping lets Stop cut the pause short, and the
          // flag is then read again before anything is written.
          stallCv_.wait_for(lock, std::chrono::milliseconds(100));
          if (stopping_) return false;
        }
      } else {
        chunk = std::min<size_t>(chunk, 64 * 1024);
      }
      if (!sink.write(reinterpret_cast<const char*>(body->data()) + offset, chunk)) return false;
      return true;
    });
  });
  int p = svr.bind_to_any_port("127.0.0.1");
  if (p <= 0) return false;
  // The port is stored before the thread starts, so BaseUrl is right as soon as Start returns.
  port_.store(p);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // Serve only once the accept loop runs, so an early Stop cannot race it.
  for (int i = 0; i < 2000 && !svr.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Can be called again or without a Start: the thread is then not joinable and only the flag is
// set. The flag comes first, since a provider still waiting in a stall would hold up the join.
void ContentServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(stallMutex_);
    stopping_ = true;
    stallCv_.notify_all();
  }
  if (thread_.joinable()) {
    impl_->server.stop();
    thread_.join();
  }
}

}  // namespace devserver
