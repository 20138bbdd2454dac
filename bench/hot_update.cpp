// Foreground hot update over loopback (MD5 checks and safe writes included), against libcurl
// fetching the same files with the same parallelism in the same run. Two sets: 50 files of
// 2 MB and 2 files of 100 MB.
//
//   BM_HotUpdateVsCurl/<set>   client passes and libcurl runs taking turns; counters:
//                              client_MBps, curl_MBps, x_curl (client / curl, medians),
//                              peak_MB_above_idle (the client's resident memory during its pass
//                              above what it held just before), and md5_MBps, x_md5: the MD5
//                              of the same files from memory with the same parallelism (not
//                              timed in the iteration), the bound of a checked stream; libcurl
//                              discards its bodies, so for large files x_curl cannot exceed
//                              md5_MBps / curl_MBps
//   BM_HotUpdateForeground/<set>, BM_CurlParallel/<set>   each side alone
//   BM_HotUpdateRealClock      the 100 MB set with the real clock at 30 frames a second
//
// The download root is in the temporary folder, or in $BENCH_HOT_UPDATE_DIR when set (e.g. a
// memory-backed folder, to see the client without the device's flush speed).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <thread>

#include "content/MyDownloader.h"
#include "content/UpdateManager.h"
#include "content/XMLAssetList.h"
#include "core/Helper.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/SettingsStore.h"

namespace fs = std::filesystem;
using Hollin::MyDownloader;
using Hollin::UpdateManager;

namespace {

constexpr int kParallel = 5;

// One set of served files under its own base path.
struct FileSet {
  const char* path;  // "/<name>/android/"
  int files;
  size_t size;
  std::vector<VelBase::MyAsset> list;
  int64_t Bytes() const { return static_cast<int64_t>(files) * static_cast<int64_t>(size); }
};

FileSet g_sets[] = {
    {"/small/android/", 50, 2u << 20, {}},
    {"/large/android/", 2, 100u << 20, {}},
};

// A small loopback HTTP/1.1 server for GETs of in-memory files (keep-alive, one thread per
// connection).
struct Served {
  int listenFd = -1;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::vector<std::thread> workers;
  std::mutex clientsMutex;
  std::vector<int> clients;  // accepted connections, shut down at the end so their workers end
  std::map<std::string, std::string> files;

  Served() {
    for (FileSet& set : g_sets) {
      for (int i = 0; i < set.files; ++i) {
        std::string body(set.size, '\0');
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 131 + i * 7) ^ (k >> 9));
        const std::string name = "ui.bench" + std::to_string(i) + ".kpak";
        VelBase::MyAsset a(1, name, static_cast<uint32_t>(body.size()));
        a.MD5Code = MyDownloader::MD5Hex(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        set.list.push_back(a);
        files[std::string(set.path) + "1/" + name] = std::move(body);
      }
      VelBase::XMLAssetList xl;
      xl.AssetList = set.list;
      std::string json = xl.ToJson();
      auto enc = VelHelper::Helper::EncryptDES(std::vector<uint8_t>(json.begin(), json.end()));
      files[std::string(set.path) + "UpdateFile.kpak"] = std::string(enc.begin(), enc.end());
    }

    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(listenFd, 64);
    thread = std::thread([this] {
      while (!stopping) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) break;
        {
          std::lock_guard<std::mutex> lock(clientsMutex);
          clients.push_back(fd);
        }
        workers.emplace_back([this, fd] { Serve(fd); });
      }
    });
  }
  ~Served() {
    stopping = true;
    ::shutdown(listenFd, SHUT_RDWR);
    ::close(listenFd);
    thread.join();
    // Kept-alive connections would hold their workers in recv for good.
    std::lock_guard<std::mutex> lock(clientsMutex);
    for (int fd : clients) ::shutdown(fd, SHUT_RDWR);
    for (auto& w : workers) w.join();
    for (int fd : clients) ::close(fd);
  }
  void Serve(int fd) {
    std::string in;
    char buf[8192];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;  // the descriptor is closed with the others at the end
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string head = in.substr(0, end);
      in.erase(0, end + 4);
      const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      if (const size_t q = path.find('?'); q != std::string::npos) path.resize(q);
      auto it = files.find(path);
      const std::string* body = it == files.end() ? nullptr : &it->second;
      const std::string reply = std::string(body ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                "Content-Length: " + std::to_string(body ? body->size() : 0) + "\r\n\r\n";
      if (!SendAll(fd, reply.data(), reply.size()) || (body && !SendAll(fd, body->data(), body->size()))) return;
    }
  }
  static bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  std::string Base(const FileSet& set) const { return "http://127.0.0.1:" + std::to_string(port) + set.path; }
};

Served& Server() {
  static Served s;
  return s;
}

// Resident memory in bytes: now, and the peak since ResetPeak (Linux /proc).
size_t StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return static_cast<size_t>(std::stoull(line.substr(n + 1))) * 1024;
  return 0;
}
size_t ResidentBytes() { return StatusField("VmRSS"); }
size_t PeakResidentBytes() { return StatusField("VmHWM"); }
// Starts a new peak at the current size; false where the system does not allow it.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

fs::path BenchDir() {
  const char* dir = std::getenv("BENCH_HOT_UPDATE_DIR");
  const fs::path base = dir && *dir ? fs::path(dir) : fs::temp_directory_path();
  return base / ("bench_hot_update_" + std::to_string(::getpid()));
}

struct PassResult {
  double seconds = 0;
  double peakAboveIdle = 0;  // bytes
  std::string error;
};

// One foreground pass of the client over a set: the list is fetched first (not timed), then
// StartUpdate until every file is in place and recorded.
PassResult ClientPass(const FileSet& set, bool realClock) {
  PassResult r;
  Served& s = Server();
  const fs::path base = BenchDir();
  fs::remove_all(base);
  engine::Runtime::Reset();
  engine::Application::SetPlatform(engine::RuntimePlatform::Android);
  if (realClock) {
    engine::Application::SetTargetFrameRate(30);
    engine::Runtime::Instance().SetClock(std::make_unique<engine::RealClock>());
  } else {
    auto clock = std::make_unique<engine::ManualClock>(0.02);
    clock->SetTimeoutsWaitForRealTime(true);  // frames run flat out, as in a fast run
    engine::Runtime::Instance().SetClock(std::move(clock));
  }
  engine::Application::SetStreamingAssetsPath((base / "stream").string());
  engine::Application::SetPersistentDataPath((base / "persist").string());
  VelHelper::Platform::ResetForTests();
  engine::SettingsStore::CloseInstance();
  UpdateManager* m = engine::SceneObject::Create("Manager")->AddComponent<UpdateManager>();
  m->SetInfo(s.Base(set), s.Base(set));
  m->CheckAssets();
  // Every wait is bounded in real time, so a broken run ends as an error, not a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (m->DownloadSet().empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.error = "the file list did not arrive within 60 s";
      return r;
    }
    engine::Runtime::Instance().Frame();
  }
  const size_t idle = ResidentBytes();
  const bool peakReset = ResetPeak();
  size_t sampled = idle;
  const auto start = std::chrono::steady_clock::now();
  m->StartUpdate();
  while (m->GetUpdataProcess() < 1.0f || !m->DownloadSet().empty()) {
    engine::Runtime::Instance().Frame();
    if (!peakReset) sampled = std::max(sampled, ResidentBytes());
    if (m->fail_times() >= 3) {
      r.error = "the update failed";
      return r;
    }
    if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(120)) {
      r.error = "the update did not finish within 180 s";
      return r;
    }
  }
  // The physics step that records the last files.
  engine::Runtime::Instance().Frame();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t peak = peakReset ? PeakResidentBytes() : sampled;
  r.peakAboveIdle = peak > idle ? static_cast<double>(peak - idle) : 0.0;
  engine::Runtime::Reset();
  engine::SettingsStore::CloseInstance();
  fs::remove_all(base);
  return r;
}

size_t Sink(char*, size_t size, size_t n, void*) { return size * n; }

// libcurl's multi interface with the same number of parallel transfers, bodies discarded.
double CurlFetch(const FileSet& set) {
  Served& s = Server();
  const auto start = std::chrono::steady_clock::now();
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles;
  size_t next = 0;
  int running = 0;
  auto add = [&] {
    CURL* h = curl_easy_init();
    const std::string url = s.Base(set) + set.list[next++].Path();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Sink);
    curl_multi_add_handle(multi, h);
    handles.push_back(h);
  };
  while (next < set.list.size() && static_cast<int>(handles.size()) < kParallel) add();
  do {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      curl_multi_remove_handle(multi, msg->easy_handle);
      curl_easy_cleanup(msg->easy_handle);
      handles.erase(std::find(handles.begin(), handles.end(), msg->easy_handle));
      if (next < set.list.size()) add();
    }
    if (!handles.empty()) curl_multi_poll(multi, nullptr, 0, 10, nullptr);
  } while (!handles.empty());
  curl_multi_cleanup(multi);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The MD5 of every file of the set, from memory, on `kParallel` threads taking the next file: the
// hashing alone, which one stream cannot outrun (one digest is one sequential pass over a file).
double HashOnly(const FileSet& set) {
  Served& s = Server();
  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kParallel; ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < set.list.size();) {
        const std::string& body = s.files.at(std::string(set.path) + set.list[i].Path());
        benchmark::DoNotOptimize(MyDownloader::MD5Hex(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
      }
    });
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void Quiet() { engine::SetLogToStderr(std::getenv("BENCH_LOG") != nullptr); }

// Both sides taking turns, so that a busy moment of the machine weighs on both alike.
void BM_HotUpdateVsCurl(benchmark::State& state) {
  Quiet();
  const FileSet& set = g_sets[state.range(0)];
  std::vector<double> client, curl, hash;
  double peak = 0;
  for (auto _ : state) {
    hash.push_back(HashOnly(set));
    const double c = CurlFetch(set);
    const PassResult r = ClientPass(set, false);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    curl.push_back(c);
    client.push_back(r.seconds);
    peak = std::max(peak, r.peakAboveIdle);
    state.SetIterationTime(r.seconds + c);
  }
  const double mb = static_cast<double>(set.Bytes()) / (1 << 20);
  const double clientMBps = mb / Median(client);
  const double curlMBps = mb / Median(curl);
  state.counters["client_MBps"] = clientMBps;
  state.counters["curl_MBps"] = curlMBps;
  state.counters["x_curl"] = clientMBps / curlMBps;
  state.counters["md5_MBps"] = mb / Median(hash);
  state.counters["x_md5"] = clientMBps * Median(hash) / mb;
  state.counters["peak_MB_above_idle"] = peak / (1 << 20);
}
BENCHMARK(BM_HotUpdateVsCurl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_HotUpdateForeground(benchmark::State& state) {
  Quiet();
  const FileSet& set = g_sets[state.range(0)];
  for (auto _ : state) {
    const PassResult r = ClientPass(set, false);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * set.Bytes());
}
BENCHMARK(BM_HotUpdateForeground)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CurlParallel(benchmark::State& state) {
  const FileSet& set = g_sets[state.range(0)];
  for (auto _ : state) state.SetIterationTime(CurlFetch(set));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * set.Bytes());
}
BENCHMARK(BM_CurlParallel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The transfer threads do not wait for frames: with the real clock at 30 frames a second the
// large files still move at the speed of the line.
void BM_HotUpdateRealClock(benchmark::State& state) {
  Quiet();
  const FileSet& set = g_sets[1];
  double peak = 0;
  for (auto _ : state) {
    const PassResult r = ClientPass(set, true);
    if (!r.error.empty()) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    peak = std::max(peak, r.peakAboveIdle);
    state.SetIterationTime(r.seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * set.Bytes());
  state.counters["peak_MB_above_idle"] = peak / (1 << 20);
}
BENCHMARK(BM_HotUpdateRealClock)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
