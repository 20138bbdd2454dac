// The client executable: command line, a short fast run, and a stop by SIGTERM through the
// quit path. Runs the built program from CLIENT_BINARY_DIR/app/client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Empty when the variable is not set, which SetUp takes as a reason to skip.
std::string ClientPath() {
  const char* dir = std::getenv("CLIENT_BINARY_DIR");
  return dir ? std::string(dir) + "/app/client" : std::string();
}

// Returns an empty string for a file that does not exist or cannot be opened, so it can be used to
// poll for a log not yet written.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = ClientPath();
    if (client.empty() || !fs::exists(client)) GTEST_SKIP() << "client executable not built";
    // Process id and test name keep the folders of tests running side by side apart.
    dir = fs::temp_directory_path() / ("client-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp; `dir` is then still empty and there is nothing to
    // delete.
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Starts the client with the arguments; stdout and stderr go to files in the test folder.
  pid_t Spawn(std::vector<std::string> args) {
    // The caller must pass the returned id to Wait, otherwise the ended child is never collected.
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
      // _exit leaves the child without running the test program's exit handlers or flushing the
      // buffers copied by fork. A failure here or in execv shows up as exit code 127.
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(127);
      // execv needs an array of pointers that ends with null. They point into `client` and `args`,
      // which stay alive until the program is replaced.
      std::vector<char*> argv;
      argv.push_back(client.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(client.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives 128 plus its number, so an unhandled SIGTERM (15) reads as
    // 143 and cannot be taken for a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(std::vector<std::string> args) { return Wait(Spawn(std::move(args))); }
  // Keeps the saved data and the log inside the test folder, so each test starts with neither.
  std::vector<std::string> Base() {
    return {"--persistent", (dir / "persistent").string(), "--log-file", (dir / "client.log").string()};
  }

  std::string client;
  fs::path dir;
};

TEST_F(ClientTest, FastFiveFramesStartsAndQuitsCleanly) {
  auto args = Base();
  args.insert(args.end(), {"--fast", "--frames", "5"});
  ASSERT_EQ(Run(args), 0) << ReadFile(dir / "stderr.txt");
  const std::string log = ReadFile(dir / "client.log");
  EXPECT_NE(log.find("client starting"), std::string::npos) << log;
  EXPECT_NE(log.find("ApplicationQuit"), std::string::npos) << log;
  EXPECT_NE(log.find("client stopped after 5 frames"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_directory(dir / "persistent"));
  // Every line is readable text with its level mark.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.size() > 2 && line[1] == ' ') << line;
}

TEST_F(ClientTest, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string out;  // expected in stdout (rc 0) or stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: client"},
      {{"--frames"}, 2, "--frames needs a value"},
      {{"--frames", "x"}, 2, "--frames needs a whole number"},
      {{"--frames", "-1"}, 2, "--frames needs a whole number"},
      {{"--seconds", "abc"}, 2, "--seconds needs a number"},
      {{"--platform", "amiga"}, 2, "unknown platform amiga"},
      {{"--bogus"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.rc) << c.args[0];
    // Usage text goes to stdout, error text to stderr. Both files are opened anew for every run,
    // so they hold only the output of the current case.
    const std::string text = ReadFile(dir / (c.rc == 0 ? "stdout.txt" : "stderr.txt"));
    EXPECT_NE(text.find(c.out), std::string::npos) << c.args[0] << ": " << text;
  }
  auto args = Base();
  // The time limit is turned into frames at 30 per second: 0.5 seconds stop the client after 15.
  args.insert(args.end(), {"--fast", "--seconds", "0.5", "--platform", "ios"});
  EXPECT_EQ(Run(args), 0);
  EXPECT_NE(ReadFile(dir / "client.log").find("client stopped after 15 frames"), std::string::npos);
}

TEST_F(ClientTest, SigtermQuitsThroughTheQuitPath) {
  auto args = Base();
  args.push_back("--fast");  // no limit: runs until the signal
  pid_t pid = Spawn(args);
  // Wait (bounded) until the first scene's `Main` has woken and started the application (the
  // signal handlers are set before that), then stop it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A log that does not exist yet reads as empty and the loop goes on. If the mark never appears,
  // the loop ends at the limit and the signal is sent anyway, so the test cannot hang here.
  while (ReadFile(dir / "client.log").find("UpdateManager Init Succeed") == std::string::npos &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGTERM);
  // Exit code 0 shows that the client handled the signal and left by itself; being killed by it
  // would give 143.
  EXPECT_EQ(Wait(pid), 0);
  const std::string log = ReadFile(dir / "client.log");
  EXPECT_NE(log.find("stop signal received"), std::string::npos) << log;
  EXPECT_NE(log.find("ApplicationQuit"), std::string::npos) << log;
}

}  // namespace
