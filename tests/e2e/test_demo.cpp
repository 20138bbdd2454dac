// The demo as a whole-program run on the manual clock: the dev server's demo behaviour runs in
// this process on loopback ephemeral ports, the built client runs as a child process on a run
// copy of the installed demo data. One run walks start-up, check, download of the newer
// package, game start, login scene, login, gateway, map, the objects the game server spawns on
// it and pings; a second start with the same persistent folder finds nothing to download.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/render/Texture.h"
#include "tools/devserver/DemoServer.h"

namespace fs = std::filesystem;
using devserver::DemoServer;
using namespace std::chrono_literals;

namespace {

std::string BinaryDir() {
  const char* d = std::getenv("CLIENT_BINARY_DIR");
  return d ? d : ".";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The script's stage lines ("[demo] ..." without the prefix), in order.
std::vector<std::string> StageLines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t p = line.find("[demo] ");
    if (p != std::string::npos) out.push_back(line.substr(p + 7));
  }
  return out;
}

// Index of the first line at or after `from` that starts with `prefix`, or -1.
long Find(const std::vector<std::string>& lines, const std::string& prefix, long from = 0) {
  for (size_t i = size_t(from < 0 ? 0 : from); i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return long(i);
  return -1;
}

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The scripts reported no error in the client's log.
void ExpectNoErrorLine(const std::string& log) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) EXPECT_EQ(line.find("[demo] error"), std::string::npos) << line;
}

// The client logged no error of its own: every error-level line ("E " first) is one of those the
// client writes on every start by design (the count of failed update rounds and the start of the
// atlas set-up).
void ExpectNoClientError(const std::string& log) {
  const char* deliberate[] = {"E -------UpdatePrograming:", "--------------------开始初始话图集"};
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("E ", 0) != 0) continue;
    bool known = false;
    for (const char* d : deliberate) known = known || line.find(d) != std::string::npos;
    EXPECT_TRUE(known) << line;
  }
}

class DemoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    client = BinaryDir() + "/app/client";
    const std::string server = BinaryDir() + "/demo-server";
    if (!fs::exists(client) || !fs::exists(server + "/config/AppConfig.json") ||
        !fs::exists(BinaryDir() + "/demo-data"))
      GTEST_SKIP() << "client or demo content not built in " << BinaryDir();
    dir = fs::temp_directory_path() / ("client-demo-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(demo.Start(server, &error)) << error;
    ASSERT_TRUE(demo.WriteRunData(BinaryDir() + "/demo-data", (dir / "data").string(), &error)) << error;
  }
  void TearDown() override {
    demo.Stop();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs the client on the manual clock until its first ping answer (or 40 s of game time);
  // a child that outlives a generous real-time bound is killed. Returns the log of the run.
  std::string RunClient(const std::string& name) {
    const std::string log = (dir / (name + ".log")).string();
    std::vector<std::string> args = {client,          "--data",  (dir / "data").string(), "--persistent",
                                     (dir / "p").string(), "--fast", "--auto-confirm", "--frame-pause-ms", "2",
                                     "--seconds",     "40",      "--until",              "[demo] ping",
                                     "--log-file",    log,       "--picture", (dir / (name + ".png")).string()};
    pid_t pid = ::fork();
    if (pid == 0) {
      const std::string out = (dir / (name + ".out")).string();
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) ::_exit(127);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(client.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << name << ": the client did not stop by itself";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " status " << status;
    return ReadFile(log);
  }

  size_t Downloads() const {
    size_t n = 0;
    for (const auto& r : demo.ContentRequests()) n += r.path == "/cdn/android/2/da.common.kpak" && r.status == 200;
    return n;
  }

  DemoServer demo;
  std::string client;
  fs::path dir;
};

TEST_F(DemoRun, FromStartToMapThenASecondStartDownloadsNothing) {
  const std::string log = RunClient("first");
  const std::vector<std::string> s = StageLines(log);
  ASSERT_GE(Find(s, "start-up: scripts running"), 0) << log;
  ASSERT_GT(Find(s, "start-up: SDK ready"), Find(s, "start-up: scripts running")) << log;
  const char* order[] = {"stage check", "download", "download 100%", "game start", "login scene",
                         "login: connecting", "login: accepted", "gateway: connected", "entering the map map001",
                         "entered the map map001", "heartbeat on", "world: local player 1 (type 100) on empobj@0",
                         "world: monster 11 Grey Wolf with client AI at (16, 20)",
                         "world: monster 12 Grey Wolf with client AI at (6, 22)",
                         "world: NPC 50 Elder Maren with a head label at (12, 16)", "ping"};
  long at = 0;
  for (const char* stage : order) {
    const long i = Find(s, stage, at);
    ASSERT_GE(i, at) << "stage \"" << stage << "\" missing or out of order in:\n" << log;
    at = i;
  }
  EXPECT_NE(log.find("game start: Welcome to the demo"), std::string::npos);
  ExpectNoErrorLine(log);
  ExpectNoClientError(log);

  // The last frame's picture: a PNG of the screen size that shows the map (not one colour).
  std::smatch size;
  ASSERT_TRUE(std::regex_search(log, size, std::regex("picture written: .*first\\.png \\((\\d+)x(\\d+)\\)"))) << log;
  const std::string png = ReadFile(dir / "first.png");
  engine::render::Texture2D picture;
  ASSERT_TRUE(picture.LoadImage(std::vector<uint8_t>(png.begin(), png.end())));
  EXPECT_EQ(picture.width, std::stoi(size[1]));
  EXPECT_EQ(picture.height, std::stoi(size[2]));
  const std::vector<uint8_t>& px = picture.pixels();
  ASSERT_GE(px.size(), 4u);
  size_t differ = 0;
  for (size_t i = 4; i + 4 <= px.size(); i += 4) differ += std::memcmp(&px[i], &px[0], 4) != 0;
  EXPECT_GT(differ, px.size() / 4 / 10) << "the picture is (almost) all one colour";

  // The newer package is in the persistent folder, byte for byte what the server offered.
  const fs::path got = dir / "p" / "Morvane" / "android" / "da.common.kpak";
  ASSERT_TRUE(fs::exists(got));
  EXPECT_EQ(ReadFile(got), ReadFile(BinaryDir() + "/demo-server/cdn/android/2/da.common.kpak"));
  EXPECT_EQ(Downloads(), 1u);
  const std::vector<std::string> events = demo.Events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0], "login demo");
  EXPECT_EQ(events[1], "gateway");
  EXPECT_EQ(events[2], "enter map");
  EXPECT_EQ(events[3], "map ready");
  EXPECT_EQ(events[4], "spawn 100 1");

  // Second start: the downloaded file is recorded, so nothing is fetched again.
  const std::string again = RunClient("second");
  const std::vector<std::string> s2 = StageLines(again);
  EXPECT_EQ(Count(s2, "download"), 0u) << again;
  EXPECT_GE(Find(s2, "entered the map map001"), 0) << again;
  EXPECT_EQ(Downloads(), 1u);
}

}  // namespace
