/*
 * Gates log lines by their level's switch, stamps them where needed and hands them to the engine
 * log; build-status lines also go to a file. LogBuildInfo makes sure the timer thread runs and
 * queues the line; the thread then calls WriteTimer, which copies the head of the queue, writes it
 * and only then removes it. Queue and thread state have a mutex each, and no function here holds
 * both at once.
 */
#include "core/LOG.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/lua/LuaState.h"

namespace VelHelper {
namespace {

struct BuildStatus {
  std::mutex queue_mutex;  // guards `logs`
  std::deque<std::string> logs;

  std::mutex state_mutex;  // guards the path, the thread and its flags
  std::string build_log_file;
  std::thread timer;
  // True from the start of the thread until StopBuildTimer takes it over.
  bool timer_running = false;
  bool stop = false;
  bool manual = false;
  // Never cleared again: from then on build lines are queued but start no thread.
  bool process_exiting = false;
  std::condition_variable wake;
};

BuildStatus& Status() {
  static BuildStatus* s = new BuildStatus();  // never destroyed: the timer thread may outlive statics
  return *s;
}

std::atomic<void (*)(bool)> g_debug_log_hook{nullptr};

// Joins the timer thread when the process ends without passing the quit path.
struct ExitJoiner {
  ~ExitJoiner() {
    {
      // The flag is set before the stop, so a build line logged in between cannot start a new
      // thread. The lock must be released first because StopBuildTimer takes the same mutex.
      std::lock_guard<std::mutex> lock(Status().state_mutex);
      Status().process_exiting = true;
    }
    LOG::StopBuildTimer();
  }
} g_exit_joiner;

// Builds, for example, "[U][14:03:09:7]:text".
std::string Line(const char* tag, std::string_view message) {
  std::string line;
  line.reserve(message.size() + 24);
  line += tag;
  line += '[';
  line += LOG::TimeFlag();
  line += "]:";
  line.append(message);
  return line;
}

void TimerLoop() {
  BuildStatus& s = Status();
  std::unique_lock<std::mutex> lock(s.state_mutex);
  while (!s.stop) {
    // Waiting releases the mutex. The predicate ignores spurious wake-ups and ends the wait early
    // when a stop is requested.
    if (s.wake.wait_for(lock, std::chrono::milliseconds(1000), [&] { return s.stop; })) break;
    // WriteTimer locks state_mutex itself, so calling it with the lock held would deadlock.
    lock.unlock();
    LOG::WriteTimer();
    lock.lock();
  }
}

// Starts the timer thread when none runs (and the tests do not drive it).
void TryTimer() {
  BuildStatus& s = Status();
  std::lock_guard<std::mutex> lock(s.state_mutex);
  // Assigning to a std::thread that is still joinable ends the process, so a running timer must
  // never be replaced.
  if (s.timer_running || s.manual || s.process_exiting) return;
  // An earlier stop leaves this set, and the new thread would exit at once.
  s.stop = false;
  s.timer = std::thread(TimerLoop);
  s.timer_running = true;
}

}  // namespace

void LOG::SetUseLog(bool on) {
  use_log_.store(on, std::memory_order_relaxed);
  engine::lua::SetDebugLogEnabled(on);
  // The hook is loaded once into a local, so clearing it from another thread cannot turn the
  // tested pointer null before the call.
  if (auto hook = g_debug_log_hook.load()) hook(on);
}

void LOG::SetDebugLogHook(void (*hook)(bool on)) {
  g_debug_log_hook.store(hook);
  if (hook) hook(UseLog());
}

// Values other than 0 and 2 act like 1: level 3, for instance, keeps errors only.
void LOG::ApplyLogLevel(int level) {
  SetUseError(level != 0);
  SetUseLog(level == 2);
}

void LOG::Log(std::string_view message, std::string_view context) {
  if (UseLog()) engine::LogInfo(Line("[U]", message), context);
}

void LOG::LogWarning(std::string_view message, std::string_view context) {
  if (UseLog()) engine::LogWarning(Line("[U]", message), context);
}

void LOG::LogError(std::string_view message, std::string_view context) {
  if (UseError()) engine::LogError(Line("[U]", message), context);
}

void LOG::LogFormat(std::string_view format, const FormatArgs& args, std::string_view context) {
  if (UseLog()) engine::LogInfo(Line("[U]", FormatList(format, args)), context);
}

void LOG::LogWarningFormat(std::string_view format, const FormatArgs& args, std::string_view context) {
  if (UseLog()) engine::LogWarning(Line("[U]", FormatList(format, args)), context);
}

void LOG::LogErrorFormat(std::string_view format, const FormatArgs& args, std::string_view context) {
  if (UseError()) engine::LogError(Line("[U]", FormatList(format, args)), context);
}

void LOG::LogBare(std::string_view message) {
  if (UseLog()) engine::LogInfo(message);
}

void LOG::LogWarningBare(std::string_view message) {
  if (UseLog()) engine::LogWarning(message);
}

void LOG::LogErrorBare(std::string_view message) {
  if (UseError()) engine::LogError(message);
}

void LOG::LogAlways(std::string_view message) { engine::LogInfo(message); }
void LOG::LogWarningAlways(std::string_view message) { engine::LogWarning(message); }
void LOG::LogErrorAlways(std::string_view message) { engine::LogError(message); }

void LOG::LogLua(std::string_view text) {
  if (UseLog()) engine::LogInfo(Line("[L]", text));
}

void LOG::LogWarningLua(std::string_view text) {
  if (UseLog()) engine::LogWarning(Line("[L]", text));
}

void LOG::LogErrorLua(std::string_view text) {
  if (UseError()) engine::LogError(Line("[L]", text));
}

void LOG::LogBuildInfo(std::string_view text, bool is_event) {
  std::string line = is_event ? "@" + std::string(text) : Line("[B]", text);
  TryTimer();
  {
    BuildStatus& s = Status();
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    s.logs.push_back(line);
  }
  // Runs after the queue lock is released, so a slow engine log does not hold up the timer thread.
  engine::LogInfo(line);
}

void LOG::SetBuildLogPath(const std::string& path) {
  BuildStatus& s = Status();
  {
    std::lock_guard<std::mutex> lock(s.state_mutex);
    s.build_log_file = path;
  }
  // An empty path turns the file output off; queued lines are then dropped unwritten, one per
  // tick.
  if (path.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Opening the stream is enough to create the file; an existing one keeps its content.
    std::ofstream create(path, std::ios::binary);
  }
}

// Expects one caller at a time: the line is copied first and popped after the write, and a second
// caller could remove a line that was not written.
bool LOG::WriteTimer() {
  BuildStatus& s = Status();
  std::string line;
  {
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    if (s.logs.empty()) return false;
    // Only copied here, so a failed write loses nothing and no lock is held during file access.
    line = s.logs.front();
  }
  std::string path;
  {
    std::lock_guard<std::mutex> lock(s.state_mutex);
    path = s.build_log_file;
  }
  if (!path.empty()) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      out << line << '\n';
      out.flush();
    }
    // Catches a failed open as well as a failed write or flush.
    if (!out) return false;  // kept at the head; tried again at the next tick
  }
  std::lock_guard<std::mutex> lock(s.queue_mutex);
  // The queue may have been cleared while the file was written.
  if (!s.logs.empty()) s.logs.pop_front();
  return true;
}

void LOG::StopBuildTimer() {
  BuildStatus& s = Status();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(s.state_mutex);
    if (!s.timer_running) return;
    s.stop = true;
    s.timer_running = false;
    // The thread is moved out so that join runs without the lock; TimerLoop needs state_mutex to
    // leave its loop, and joining under it would deadlock.
    t = std::move(s.timer);
  }
  s.wake.notify_all();
  if (t.joinable()) t.join();
}

void LOG::SetManualBuildTimer(bool manual) {
  // Must come before the lock below, which StopBuildTimer also takes.
  if (manual) StopBuildTimer();
  BuildStatus& s = Status();
  std::lock_guard<std::mutex> lock(s.state_mutex);
  s.manual = manual;
}

bool LOG::BuildTimerRunning() {
  BuildStatus& s = Status();
  std::lock_guard<std::mutex> lock(s.state_mutex);
  return s.timer_running;
}

size_t LOG::QueuedBuildLines() {
  BuildStatus& s = Status();
  std::lock_guard<std::mutex> lock(s.queue_mutex);
  return s.logs.size();
}

void LOG::ResetBuildStatusForTests() {
  // Joined first, so the timer thread has no write in progress while the queue is cleared.
  StopBuildTimer();
  BuildStatus& s = Status();
  {
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    s.logs.clear();
  }
  std::lock_guard<std::mutex> lock(s.state_mutex);
  s.build_log_file.clear();
}

std::string LOG::TimeFlag() {
  using namespace std::chrono;
  auto now = system_clock::now();
  long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // The reentrant form is used since lines are stamped on more than one thread.
  localtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

}  // namespace VelHelper

namespace {
// Both switches on, no build-status timer, file or queued lines.
const engine::ResetHook kResetCoreLog(engine::ResetLayer::Core, "core.log", [] {
  VelHelper::LOG::ResetBuildStatusForTests();
  // Lets the next build line start the timer thread again.
  VelHelper::LOG::SetManualBuildTimer(false);
  VelHelper::LOG::SetUseLog(true);
  VelHelper::LOG::SetUseError(true);
});
}  // namespace
