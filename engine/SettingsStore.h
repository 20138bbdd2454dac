// Persistent key-value settings (int, float and text values under text keys) in one SQLite
// database file. Every write is committed at once, except inside a Batch: the writes made while
// one is open are committed together (one transaction) when the last open Batch closes. Reads are served from an in-memory copy
// loaded at open, so a store whose file cannot be written keeps working for this run and
// retries the lost writes on the next write or Save().
//
// A damaged file is moved aside as "<file>.corrupt-<n>" (first free n from 1) and a fresh store
// is started, with an error line; a file locked by someone else gives an error line and the
// store keeps values in memory until the file becomes usable. Nothing here throws or crashes.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;

namespace engine {

class SettingsStore {
 public:
  // How long one database operation waits for a lock held elsewhere before it gives up.
  static constexpr int kDefaultBusyTimeoutMs = 200;
  static constexpr const char* kFileName = "settings.db";

  // Opens (or creates) the store in this database file. An empty path gives a store that only
  // lives in memory. Never returns null.
  static std::unique_ptr<SettingsStore> Open(const std::string& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);

  // The process-wide store: "settings.db" in Application::persistentDataPath(), opened on first
  // use and reopened when that folder changes (the reference stays valid). Without a persistent
  // folder it lives in memory.
  static SettingsStore& Instance();
  // Closes the process-wide store's file; the next Instance() opens it again.
  static void CloseInstance();

  // Holds the commits of the store's writes (Save included) until it goes out of scope; the
  // values read back at once. Batches nest; any thread.
  class Batch {
   public:
    explicit Batch(SettingsStore& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    SettingsStore& store_;
  };

  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A missing key, or a key stored with another type, gives the default.
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;

  void SetString(std::string_view key, std::string_view value);
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes whatever earlier writes could not store. True when the file holds every value.
  bool Save();

  const std::string& path() const { return path_; }
  // True when the file is open, loaded and holds every value written so far.
  bool IsPersistent() const;
  size_t size() const;

 private:
  using Value = std::variant<int, float, std::string>;

  SettingsStore() = default;
  static SettingsStore& InstanceObject();
  void OpenFile(const std::string& path, int busyTimeoutMs);
  void CloseFile();

  // Opens the database connection if needed and loads the values once. Returns true when the
  // file is ready for writes.
  bool EnsureReadyLocked();
  // Runs the pending writes. Returns true when none is left.
  bool FlushLocked();
  void Write(std::string_view key, std::optional<Value> value);
  // Handles a failed SQLite call: damaged file -> move aside and start fresh; other -> log once.
  void OnFailureLocked(int code, const char* what);
  void RecoverCorruptLocked();
  void ReportLocked(const std::string& message);

  mutable std::mutex mutex_;
  std::string path_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  sqlite3* db_ = nullptr;
  bool loaded_ = false;
  bool failing_ = false;            // an error was logged and not yet followed by a success
  bool pendingDeleteAll_ = false;   // DeleteAll not yet stored
  int recoveries_ = 0;              // corrupt files moved aside by this store (bounds retries)
  int batchDepth_ = 0;              // open Batches: writes wait in pending_ until the last closes
  std::map<std::string, Value, std::less<>> values_;
  std::map<std::string, std::optional<Value>, std::less<>> pending_;  // nullopt: delete
};

}  // namespace engine
