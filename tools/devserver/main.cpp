// devserver: the development login and game server on 127.0.0.1.
//
//   devserver [--login-port N] [--game-port N]
//       The plain servers: prints "login PORT" and "game PORT", then serves until standard
//       input closes.
//   devserver --demo SERVER_DIR [--installed DATA_DIR --run-data RUN_DIR] [--rate BYTES_PER_S]
//       The demo: the content HTTP server (SERVER_DIR is the build's demo-server folder), the
//       login server and the game server, all on ephemeral ports. With --installed and
//       --run-data it first writes RUN_DIR, a copy of the installed data folder whose
//       BaseConfig.kpak names this content server. Prints "content URL", "login PORT",
//       "game PORT", "images UPLOAD_URL DOWNLOAD_URL" (the image server) and "ready", then one "server: ..." line per event, until standard input
//       closes or SIGINT/SIGTERM. --rate paces the content files (0, the default: unlimited).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "tools/devserver/DemoServer.h"
#include "tools/devserver/DevServer.h"
#include "tools/devserver/ImageServer.h"

namespace {

std::atomic<bool> g_stop{false};
extern "C" void OnStop(int) { g_stop.store(true); }

// Waits until standard input closes or a stop signal arrives.
void WaitForEnd() {
  char buf[256];
  while (!g_stop.load()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, 100);
    if (r < 0) continue;
    if (r == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return;
  }
}

int RunDemo(const std::string& serverDir, const std::string& installed, const std::string& runData, size_t rate) {
  devserver::DemoServer demo;
  std::string error;
  if (!demo.Start(serverDir, &error)) {
    std::fprintf(stderr, "devserver: %s\n", error.c_str());
    return 1;
  }
  demo.SetDownloadRate(rate);
  if (!installed.empty() && !demo.WriteRunData(installed, runData, &error)) {
    std::fprintf(stderr, "devserver: %s\n", error.c_str());
    return 1;
  }
  devserver::ImageServer images;
  if (!images.Start()) {
    std::fprintf(stderr, "devserver: cannot start the image server\n");
    return 1;
  }
  static std::mutex outMutex;
  demo.OnEvent([](const std::string& e) {
    std::lock_guard<std::mutex> l(outMutex);
    std::printf("server: %s\n", e.c_str());
    std::fflush(stdout);
  });
  {
    std::lock_guard<std::mutex> l(outMutex);
    std::printf("content %s\nlogin %u\ngame %u\nimages %s %s\nready\n", demo.ContentUrl().c_str(), demo.LoginPort(),
                demo.GamePort(), images.UploadUrl().c_str(), images.DownloadUrl().c_str());
    std::fflush(stdout);
  }
  WaitForEnd();
  demo.OnEvent(nullptr);
  for (const std::string& v : demo.Violations()) std::printf("server: violation: %s\n", v.c_str());
  images.Stop();
  demo.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGPIPE, SIG_IGN);
  uint16_t loginPort = 0, gamePort = 0;
  std::string demoDir, installed, runData;
  size_t rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::string val = argv[i + 1];
    if (opt == "--demo") demoDir = val;
    else if (opt == "--installed") installed = val;
    else if (opt == "--run-data") runData = val;
    else if (opt == "--rate") {
      char* end = nullptr;
      const long long v = std::strtoll(val.c_str(), &end, 10);
      if (end == val.c_str() || *end != '\0' || v < 0 || v > (1LL << 40)) {
        std::fprintf(stderr, "bad rate: %s\n", val.c_str());
        return 2;
      }
      rate = size_t(v);
    } else if (opt == "--login-port" || opt == "--game-port") {
      char* end = nullptr;
      const long v = std::strtol(val.c_str(), &end, 10);
      if (end == val.c_str() || *end != '\0' || v < 0 || v > 65535) {
        std::fprintf(stderr, "bad port: %s\n", val.c_str());
        return 2;
      }
      (opt == "--login-port" ? loginPort : gamePort) = uint16_t(v);
    } else {
      std::fprintf(stderr,
                   "usage: devserver [--login-port N] [--game-port N]\n"
                   "       devserver --demo SERVER_DIR [--installed DATA_DIR --run-data RUN_DIR] [--rate N]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "devserver: option %s needs a value\n", argv[argc - 1]);
    return 2;
  }
  if (!demoDir.empty()) {
    if (installed.empty() != runData.empty()) {
      std::fprintf(stderr, "devserver: --installed and --run-data go together\n");
      return 2;
    }
    return RunDemo(demoDir, installed, runData, rate);
  }
  devserver::DevServer server;
  if (!server.Start(loginPort, gamePort)) {
    std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("login %u\ngame %u\n", server.LoginPort(), server.GamePort());
  std::fflush(stdout);
  WaitForEnd();
  server.Stop();
  return 0;
}
