// The engine log: info, warning and error lines, safe from any thread.
// Lines go to stderr (unless muted), to an optional log file, and to any active LogCapture.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

struct LogEntry {
  LogLevel level;
  std::string message;
  std::string context;  // name of the context object, empty when none
};

void Log(LogLevel level, std::string_view message, std::string_view context = {});
inline void LogInfo(std::string_view m, std::string_view ctx = {}) { Log(LogLevel::Info, m, ctx); }
inline void LogWarning(std::string_view m, std::string_view ctx = {}) { Log(LogLevel::Warning, m, ctx); }
inline void LogError(std::string_view m, std::string_view ctx = {}) { Log(LogLevel::Error, m, ctx); }

// Also write every line to this file (appending); empty path closes it. Returns false when it cannot be opened.
bool SetLogFile(const std::string& path);
// Silence stderr (tests and benchmarks); file and captures still receive lines.
void SetLogToStderr(bool on);

// Collects every line logged while it lives (any thread). Captures nest; each sees all lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  // True when some line of at least `level` contains `needle`.
  bool Contains(std::string_view needle, LogLevel level = LogLevel::Info) const;
  size_t Count(std::string_view needle) const;
  void Clear();

 private:
  friend void Log(LogLevel, std::string_view, std::string_view);
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace engine
