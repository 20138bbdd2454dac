// Whole-process start-up: launching the client on the demo content with the manual clock until it
// asks for the start-up check panel, then quitting. One iteration is one process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

int RunClient(const std::string& persistent) {
  std::vector<std::string> args = {CLIENT_EXE, "--data", DEMO_DATA, "--persistent", persistent,
                                   "--fast", "--frames", "600", "--until", "UICheckData",
                                   "--log-file", persistent + "/client.log"};
  std::vector<char*> argv;
  // Each pointer refers to the characters held in args, so args must stay unchanged until the
  // spawn; the null pushed after the loop ends the list as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, CLIENT_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit yields the client's own code; a child ended by a signal gives -1, like a
  // failed spawn, so the caller needs to test just for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_StartupToCheckPanel(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("bench_startup_" + std::to_string(::getpid()));
  for (auto _ : state) {
    // Emptying the folder is kept out of the measured time, and it makes each launch start without
    // data left by the previous one.
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state.ResumeTiming();
    if (RunClient(dir.string()) != 0) {
      state.SkipWithError("client did not start and quit cleanly");
      break;
    }
  }
  std::filesystem::remove_all(dir);
}
// Real time is used because the work happens in a child process, whose processor time is not
// counted as this process's.
BENCHMARK(BM_StartupToCheckPanel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
