// LOG: the one logging facade of the native code and of the scripts. Every line above the
// engine layer reaches the engine log through here, in one of two kinds:
//
// - Stamped lines (Log, LogWarning, LogError, their Format forms, and the script's Lua forms):
//   a kind tag ("[U]" native, "[L]" script) and the local time before the text.
// - Bare lines: the text as it stands.
//   LogBare, LogWarningBare and LogErrorBare are the few native lines the system writes straight
//   to the engine log under the switch of their level: the resolution lines at start-up, the
//   missing-control lines of the script-driven behaviours, the markup-conversion report, the
//   connection lines with their prefixes, the data-table duplicate and missing-tag lines, and the
//   failure lines of the sound and effect managers.
//   LogAlways, LogWarningAlways and LogErrorAlways are the bare lines that no switch governs: the
//   few lines the system always writes ("GetNameKey is NULL", "Default Assets Ready", ...), the
//   client's own reports of refused or broken input, and the executable's progress lines.
//
// Information and warning lines obey UseLog, error lines UseError (the *Always lines and the
// build-status lines excepted); a line is only built while its switch is on. Call sites that
// build a costly text test the switch first.
//
// The build-status channel (lines stamped "[B]", event lines "@" + text) queues lines and writes
// the oldest one, once a second, into the build-status file from a timer thread (the file always
// holds the latest written line). The thread starts with the first build-status line and is
// stopped and joined by StopBuildTimer (called on the quit path, and at process exit at the
// latest).
#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "core/Format.h"

namespace VelHelper {

class LOG {
 public:
  LOG() = default;  // scripts may construct one; all members are static

  static constexpr const char* logformat = "[U][{0}]:{1}";
  static constexpr const char* lualogformat = "[L][{0}]:{1}";
  static constexpr const char* build_log_format = "[B][{0}]:{1}";

  // Switches. Setting UseLog also sets the script binding layer's debug-log switch.
  static bool UseLog() { return use_log_.load(std::memory_order_relaxed); }
  static bool UseError() { return use_error_.load(std::memory_order_relaxed); }
  static void SetUseLog(bool on);
  static void SetUseError(bool on) { use_error_.store(on, std::memory_order_relaxed); }
  // Applies the start-up configuration's log level: 0 silences all, 1 keeps errors, 2 keeps all.
  static void ApplyLogLevel(int level);
  // Optional extra listener of UseLog (called at once with the current value).
  static void SetDebugLogHook(void (*hook)(bool on));

  // Native lines; the context is the name of the engine object the line is about.
  static void Log(std::string_view message, std::string_view context = {});
  static void LogWarning(std::string_view message, std::string_view context = {});
  static void LogError(std::string_view message, std::string_view context = {});
  static void LogFormat(std::string_view format, const FormatArgs& args, std::string_view context = {});
  static void LogWarningFormat(std::string_view format, const FormatArgs& args, std::string_view context = {});
  static void LogErrorFormat(std::string_view format, const FormatArgs& args, std::string_view context = {});
  template <typename... A>
  static void LogF(std::string_view format, A&&... args) {
    if (UseLog()) LogFormat(format, FormatArgs{FormatArg(std::forward<A>(args))...});
  }
  template <typename... A>
  static void LogWarningF(std::string_view format, A&&... args) {
    if (UseLog()) LogWarningFormat(format, FormatArgs{FormatArg(std::forward<A>(args))...});
  }
  template <typename... A>
  static void LogErrorF(std::string_view format, A&&... args) {
    if (UseError()) LogErrorFormat(format, FormatArgs{FormatArg(std::forward<A>(args))...});
  }

  // Bare native lines: the text goes to the engine log as it stands, under the switch of its level.
  static void LogBare(std::string_view message);
  static void LogWarningBare(std::string_view message);
  static void LogErrorBare(std::string_view message);
  // Bare native lines that no switch governs: always written.
  static void LogAlways(std::string_view message);
  static void LogWarningAlways(std::string_view message);
  static void LogErrorAlways(std::string_view message);

  // Script lines.
  static void LogLua(std::string_view text);
  static void LogWarningLua(std::string_view text);
  static void LogErrorLua(std::string_view text);

  // Build status: queues the line for the file and writes it to the engine log whatever the
  // switches say. An event line is "@" + text.
  static void LogBuildInfo(std::string_view text, bool is_event);
  // Stores the file path; creates an empty file there when none exists.
  static void SetBuildLogPath(const std::string& path);

  // One tick of the build-status timer: writes the oldest queued line (if any) into the file
  // and drops it from the queue; a failed write keeps it for the next tick. Returns true when a
  // line was taken off the queue.
  static bool WriteTimer();
  // Stops the timer thread and waits for it (bounded by one tick). Safe to call repeatedly.
  static void StopBuildTimer();
  // Tests drive the ticks themselves: while manual, no timer thread is started.
  static void SetManualBuildTimer(bool manual);
  static bool BuildTimerRunning();
  static size_t QueuedBuildLines();
  // Clears the queue and the path and stops the timer (tests).
  static void ResetBuildStatusForTests();

  // Local time stamp of a line: the long time ("HH:mm:ss"), ":" and the millisecond, unpadded.
  static std::string TimeFlag();

 private:
  static inline std::atomic<bool> use_log_{true};
  static inline std::atomic<bool> use_error_{true};
};

}  // namespace VelHelper
