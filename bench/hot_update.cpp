// Foreground hot update of 100 MB in 50 files over loopback (MD5 checks and safe writes
// included), against libcurl fetching the same files with the same parallelism.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "content/MyDownloader.h"
#include "content/UpdateManager.h"
#include "content/XMLAssetList.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/Manager.h"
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

constexpr int kFiles = 50;
constexpr size_t kFileSize = 2 * 1024 * 1024;
constexpr int kParallel = 5;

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
  std::vector<VelBase::MyAsset> list;

  Served() {
    for (int i = 0; i < kFiles; ++i) {
      std::string body(kFileSize, '\0');
      for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 131 + i * 7) ^ (k >> 9));
      const std::string name = "ui.bench" + std::to_string(i) + ".kpak";
      VelBase::MyAsset a(1, name, static_cast<uint32_t>(body.size()));
      a.MD5Code = MyDownloader::MD5Hex(reinterpret_cast<const uint8_t*>(body.data()), body.size());
      list.push_back(a);
      files["/cdn/android/1/" + name] = std::move(body);
    }
    VelBase::XMLAssetList xl;
    xl.AssetList = list;
    std::string json = xl.ToJson();
    auto enc = VelHelper::Helper::EncryptDES(std::vector<uint8_t>(json.begin(), json.end()));
    files["/cdn/android/UpdateFile.kpak"] = std::string(enc.begin(), enc.end());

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
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/cdn/android/"; }
};

Served& Server() {
  static Served s;
  return s;
}

void BM_HotUpdateForeground(benchmark::State& state) {
  engine::SetLogToStderr(std::getenv("BENCH_LOG") != nullptr);
  Served& s = Server();
  const fs::path base = fs::temp_directory_path() / ("bench_hot_update_" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(base);
    engine::Runtime::Reset();
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    auto clock = std::make_unique<engine::ManualClock>(0.02);
    clock->SetTimeoutsWaitForRealTime(true);  // frames run flat out, as in a fast run
    engine::Runtime::Instance().SetClock(std::move(clock));
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    engine::SettingsStore::CloseInstance();
    UpdateManager* m = engine::SceneObject::Create("Manager")->AddComponent<UpdateManager>();
    m->SetInfo(s.Base(), s.Base());
    m->CheckAssets();
    // Every wait is bounded in real time, so a broken run ends as an error, not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool late = false;
    while (m->DownloadSet().empty() && !(late = std::chrono::steady_clock::now() > deadline))
      engine::Runtime::Instance().Frame();
    if (late) {
      state.SkipWithError("the file list did not arrive within 60 s");
      break;
    }
    state.ResumeTiming();
    m->StartUpdate();
    while (m->GetUpdataProcess() < 1.0f || !m->DownloadSet().empty()) {
      engine::Runtime::Instance().Frame();
      if (m->fail_times() >= 3) {
        state.SkipWithError("the update failed");
        break;
      }
      if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(120)) {
        state.SkipWithError("the update did not finish within 180 s");
        break;
      }
    }
    if (state.error_occurred()) break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
  engine::Runtime::Reset();
  engine::SettingsStore::CloseInstance();
  fs::remove_all(base);
}
BENCHMARK(BM_HotUpdateForeground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

size_t Sink(char*, size_t size, size_t n, void*) {
  return size * n;
}

// libcurl's multi interface with the same number of parallel transfers, bodies discarded.
void BM_CurlParallel(benchmark::State& state) {
  Served& s = Server();
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    std::string dummy;
    size_t next = 0;
    int running = 0;
    auto add = [&] {
      CURL* h = curl_easy_init();
      const std::string url = s.Base() + s.list[next++].Path();
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Sink);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &dummy);
      curl_multi_add_handle(multi, h);
      handles.push_back(h);
    };
    while (next < s.list.size() && static_cast<int>(handles.size()) < kParallel) add();
    do {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        curl_multi_remove_handle(multi, msg->easy_handle);
        curl_easy_cleanup(msg->easy_handle);
        handles.erase(std::find(handles.begin(), handles.end(), msg->easy_handle));
        if (next < s.list.size()) add();
      }
      if (!handles.empty()) curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    } while (!handles.empty());
    curl_multi_cleanup(multi);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
