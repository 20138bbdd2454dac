#include "engine/Log.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {

struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool to_stderr = true;
  std::vector<LogCapture*> captures;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: usable from late static destructors
  return *state;
}

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "I";
    case LogLevel::Warning: return "W";
    case LogLevel::Error: return "E";
  }
  return "?";
}

}  // namespace

void Log(LogLevel level, std::string_view message, std::string_view context) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string line;
  line.reserve(message.size() + context.size() + 8);
  line += LevelName(level);
  line += ' ';
  line.append(message);
  if (!context.empty()) {
    line += " (";
    line.append(context);
    line += ')';
  }
  line += '\n';
  if (s.to_stderr) std::fwrite(line.data(), 1, line.size(), stderr);
  if (s.file) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
  for (LogCapture* c : s.captures) {
    std::lock_guard<std::mutex> clock(c->mutex_);
    c->entries_.push_back(LogEntry{level, std::string(message), std::string(context)});
  }
}

bool SetLogFile(const std::string& path) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  if (path.empty()) return true;
  s.file = std::fopen(path.c_str(), "a");
  return s.file != nullptr;
}

void SetLogToStderr(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.to_stderr = on;
}

LogCapture::LogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.push_back(this);
}

LogCapture::~LogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

bool LogCapture::Contains(std::string_view needle, LogLevel level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : entries_)
    if (e.level >= level && e.message.find(needle) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(std::string_view needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& e : entries_)
    if (e.message.find(needle) != std::string::npos) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace engine
