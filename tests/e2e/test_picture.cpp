// The client's --picture option: the built client runs a few frames on the manual clock and, at
// exit, writes the last frame's picture as a PNG file of the screen size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the built client as a separate process and judges it from outside, by exit status, captured
// output, log and the picture file. The fixture gives each test an emptied scratch folder, Run
// starts the client and waits for it with a time limit, and the tests then read what was left in
// that folder. If the client has not been built, the tests are skipped.
std::string BinaryDir() {
  const char* d = std::getenv("CLIENT_BINARY_DIR");
  return d ? d : ".";
}

// A file that cannot be opened gives an empty string, so this can be used freely in failure
// messages.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PictureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    client = BinaryDir() + "/app/client";
    if (!fs::exists(client)) GTEST_SKIP() << "client not built in " << BinaryDir();
    // The process id keeps test processes running at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("client-picture-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // dir is still empty when SetUp skipped, as TearDown runs even then.
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs the client with these arguments; returns its exit status (-1 when it had to be killed).
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), client);
    pid_t pid = ::fork();
    if (pid == 0) {
      const std::string out = (dir / "client.out").string();
      // Both streams share one file; stderr opens it with "a" because a second "w" would cut off
      // what is there. _exit leaves the forked child without running the test program's own exit
      // handlers.
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(out.c_str(), "a", stderr)) ::_exit(127);
      std::vector<char*> argv;
      // The pointers refer into args, which must stay unchanged until execv; the list has to end
      // with a null.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(client.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    // 1200 waits of 50 ms give the client about a minute.
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    // Zero means still running. If the loop already collected the child, this call fails with -1
    // and leaves status as it was.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    // Death by a signal also comes back as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string client;
  fs::path dir;
};

TEST_F(PictureRun, ThePictureOptionWritesAPngOfTheScreenSizeAtExit) {
  const fs::path png = dir / "last frame.png";
  const fs::path log = dir / "client.log";
  ASSERT_EQ(Run({"--fast", "--frames", "20", "--persistent", (dir / "p").string(), "--picture", png.string(),
                 "--log-file", log.string()}),
            0)
      << ReadFile(dir / "client.out");
  ASSERT_TRUE(fs::exists(png)) << ReadFile(log);
  const std::string text = ReadFile(log);
  std::smatch m;
  // The size is taken from the log, so the test does not fix a screen size: "(800x600)" would give
  // w = 800 and h = 600.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("picture written: .*last frame\\.png \\((\\d+)x(\\d+)\\)"))) << text;
  const int w = std::stoi(m[1]), h = std::stoi(m[2]);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  engine::render::Texture2D decoded;
  ASSERT_TRUE(decoded.LoadImage(bytes));
  EXPECT_EQ(decoded.width, w);
  EXPECT_EQ(decoded.height, h);
  // The screen shows no transparency.
  for (size_t i = 3; i < decoded.pixels().size(); i += 4 * 997) ASSERT_EQ(decoded.pixels()[i], 255);
}

TEST_F(PictureRun, APictureThatCannotBeWrittenIsReportedAndTheRunStillEnds) {
  const fs::path png = dir / "no such folder" / "last.png";
  // A failed picture does not change the exit status, which stays 0.
  EXPECT_EQ(Run({"--fast", "--frames", "3", "--persistent", (dir / "p").string(), "--picture", png.string()}), 0);
  EXPECT_FALSE(fs::exists(png));
  EXPECT_NE(ReadFile(dir / "client.out").find("cannot write the picture"), std::string::npos);
  // A missing value is a usage error.
  EXPECT_EQ(Run({"--picture"}), 2);
}

}  // namespace
