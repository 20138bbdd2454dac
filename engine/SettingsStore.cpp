/*
 * Keeps typed settings in a memory map and writes changes through to one SQLite table. The getters
 * read only the map; a write changes the map first, then records the change as pending, and
 * FlushLocked stores all pending changes in one transaction. Before that, EnsureReadyLocked opens
 * the file and loads it, and a damaged file is moved aside and replaced. When the file cannot be
 * used, values stay in memory and later flushes try again, up to a limit on recoveries. The
 * helpers that touch this state expect the caller to hold mutex_.
 */
#include "engine/SettingsStore.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// These numbers are stored in the kind column, so changing one would make existing rows load as
// another type or be ignored.
enum Kind : int { kInt = 0, kFloat = 1, kText = 2 };

// A corrupt file that comes back corrupt after being replaced (a broken disk, a hostile
// writer) is not moved aside forever: after this many the store stays in memory.
constexpr int kMaxRecoveries = 3;

bool IsDamage(int code) {
  // Extended result codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779,
  // and 779 & 0xff is 11, SQLITE_CORRUPT.
  int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsLock(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Finalizes the statement on every path.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // Finalizing a null statement does nothing, so this also holds when Prepare failed.
  ~Statement() { sqlite3_finalize(stmt); }
};

int Prepare(sqlite3* db, const char* sql, Statement& st) {
  return sqlite3_prepare_v2(db, sql, -1, &st.stmt, nullptr);
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int BindText(sqlite3_stmt* st, int index, std::string_view text) {
  // The length is passed because a string_view need not end in a zero byte. SQLITE_TRANSIENT makes
  // SQLite copy the text, so the caller's buffer may go away before the step.
  return sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::Open(const std::string& path, int busyTimeoutMs) {
  std::unique_ptr<SettingsStore> store(new SettingsStore());
  std::lock_guard lock(store->mutex_);
  store->OpenFile(path, busyTimeoutMs);
  return store;
}

namespace {
std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}
bool g_instanceOpened = false;  // guarded by InstanceMutex()
}  // namespace

// The object itself is not replaced when the path changes; Instance reopens it in place, so
// references handed out earlier stay valid.
SettingsStore& SettingsStore::InstanceObject() {
  static SettingsStore instance;
  return instance;
}

SettingsStore& SettingsStore::Instance() {
  SettingsStore& instance = InstanceObject();
  // InstanceMutex is taken before the store's own mutex, here and in CloseInstance. Taking them
  // the other way round elsewhere could deadlock.
  std::lock_guard guard(InstanceMutex());
  std::string folder = Application::persistentDataPath();
  std::string wanted = folder.empty() ? std::string() : (fs::path(folder) / kFileName).string();
  std::lock_guard lock(instance.mutex_);
  // The data path is compared on each call, so a changed folder switches the store to the new
  // file. The flag covers the case where wanted is empty: it equals the empty path_ left by
  // CloseInstance, yet OpenFile and the warning must still run.
  if (!g_instanceOpened || wanted != instance.path_) {
    instance.CloseFile();
    instance.OpenFile(wanted, kDefaultBusyTimeoutMs);
    g_instanceOpened = true;
    if (wanted.empty()) LogWarning("Settings store: no persistent data folder; settings live in memory only");
  }
  return instance;
}

void SettingsStore::CloseInstance() {
  SettingsStore& instance = InstanceObject();
  std::lock_guard guard(InstanceMutex());
  std::lock_guard lock(instance.mutex_);
  // Pending values get one last attempt here; the store is closed and emptied whether or not it
  // succeeds.
  if (!instance.path_.empty() && !instance.pending_.empty()) instance.FlushLocked();
  instance.CloseFile();
  instance.path_.clear();
  instance.values_.clear();
  instance.pending_.clear();
  instance.pendingDeleteAll_ = false;
  g_instanceOpened = false;
}

SettingsStore::~SettingsStore() {
  std::lock_guard lock(mutex_);
  CloseFile();
}

// Any earlier connection must be closed first: db_ is not reset here, and EnsureReadyLocked would
// go on using it for the new path.
void SettingsStore::OpenFile(const std::string& path, int busyTimeoutMs) {
  path_ = path;
  busyTimeoutMs_ = busyTimeoutMs < 0 ? 0 : busyTimeoutMs;
  loaded_ = path_.empty();
  failing_ = false;
  pendingDeleteAll_ = false;
  recoveries_ = 0;
  values_.clear();
  pending_.clear();
  if (path_.empty()) return;
  std::error_code ec;
  fs::path parent = fs::path(path_).parent_path();
  // A failure to create the folder is not reported here, since opening the file then fails and
  // reports it.
  if (!parent.empty()) fs::create_directories(parent, ec);
  EnsureReadyLocked();
}

void SettingsStore::CloseFile() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // Clearing loaded_ forces the next connection to check and read its file. The values in memory
  // are kept, which recovery relies on to refill a fresh file.
  loaded_ = false;
}

void SettingsStore::ReportLocked(const std::string& message) {
  // The flag is cleared by a successful flush, by a recovery or by opening a path, and the next
  // failure is logged again.
  if (failing_) return;  // one line per episode, not one per write
  failing_ = true;
  LogError(message);
}

void SettingsStore::OnFailureLocked(int code, const char* what) {
  if (IsDamage(code)) {
    RecoverCorruptLocked();
    return;
  }
  if (IsLock(code)) {
    ReportLocked("Settings store file " + path_ + " is locked by another connection (" + sqlite3_errstr(code) +
                 "); values are kept in memory until it can be written");
    return;
  }
  // After a failed open there is no connection to ask for a message, so the general text for the
  // code is used.
  std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  ReportLocked("Settings store cannot " + std::string(what) + " " + path_ + ": " + detail +
               "; values are kept in memory until it can be written");
}

// Moves a damaged file out of the way so that the next open creates an empty one, then queues the
// values in memory for writing. Keys already pending keep their entry, so a pending deletion is
// not undone by this. The connection is closed first, before the file is renamed.
void SettingsStore::RecoverCorruptLocked() {
  CloseFile();
  if (recoveries_ >= kMaxRecoveries) return;
  ++recoveries_;
  std::error_code ec;
  std::string aside;
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = path_ + ".corrupt-" + std::to_string(n);
    // The first number free for both the file and its journal is taken, so neither rename replaces
    // an earlier copy: with ".corrupt-1" present, the damaged file becomes ".corrupt-2".
    if (!fs::exists(candidate, ec) && !fs::exists(candidate + "-journal", ec)) {
      aside = candidate;
      break;
    }
  }
  if (aside.empty()) {
    // Raising the count to the limit stops further attempts on this path. Clearing failing_ lets
    // this final message through even if an earlier failure was already reported.
    recoveries_ = kMaxRecoveries;
    failing_ = false;
    ReportLocked("Settings store file " + path_ + " is damaged and cannot be moved aside; settings live in memory only");
    return;
  }
  fs::rename(path_, aside, ec);
  if (ec) {
    recoveries_ = kMaxRecoveries;
    failing_ = false;
    ReportLocked("Settings store file " + path_ + " is damaged and cannot be moved aside (" + ec.message() +
                 "); settings live in memory only");
    return;
  }
  // A journal next to the damaged file belongs to it, not to the fresh store.
  for (const char* side : {"-journal", "-wal", "-shm"}) {
    std::error_code sideEc;
    if (fs::exists(path_ + side, sideEc)) fs::rename(path_ + side, aside + side, sideEc);
  }
  LogError("Settings store file " + path_ + " is damaged; moved it aside to " + aside + " and started a fresh store");
  failing_ = false;
  // Everything known in memory goes into the fresh file.
  for (const auto& [key, value] : values_)
    if (!pending_.contains(key)) pending_.emplace(key, value);
}

// Returns true only with an open connection and the file's values loaded. After a lock or another
// read error the connection stays open but loaded_ stays false, so the next call repeats the check
// and the load.
bool SettingsStore::EnsureReadyLocked() {
  if (path_.empty()) return false;
  // Two rounds: a damaged file found in the first is replaced by a fresh one in the second.
  for (int round = 0; round < 2; ++round) {
    // At the limit no file is opened for this path until OpenFile resets the count.
    if (recoveries_ >= kMaxRecoveries && !db_) {
      if (!loaded_) {
        // Keep the memory copy as it is; no more attempts on this file.
        ReportLocked("Settings store file " + path_ + " keeps failing; settings live in memory only");
      }
      return false;
    }
    if (!db_) {
      sqlite3* db = nullptr;
      int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed too.
        sqlite3_close_v2(db);
        OnFailureLocked(rc, "open");
        if (IsDamage(rc)) continue;
        return false;
      }
      db_ = db;
      sqlite3_busy_timeout(db_, busyTimeoutMs_);
      sqlite3_extended_result_codes(db_, 1);
    }
    if (loaded_) return true;

    // Check the file, make sure the table exists, load every value.
    int rc = SQLITE_OK;
    bool damaged = false;
    {
      Statement check;
      rc = Prepare(db_, "PRAGMA quick_check", check);
      if (rc == SQLITE_OK) {
        rc = sqlite3_step(check.stmt);
        if (rc == SQLITE_ROW) {
          const unsigned char* text = sqlite3_column_text(check.stmt, 0);
          damaged = !(text && std::string_view(reinterpret_cast<const char*>(text)) == "ok");
          rc = SQLITE_OK;
        }
      }
    }
    // Problems found by the check take the same path as a corruption code returned by SQLite.
    if (damaged) rc = SQLITE_CORRUPT;
    if (rc == SQLITE_OK)
      rc = Exec(db_, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)");
    // Rows are gathered apart from values_, so a read that fails halfway leaves the memory copy
    // untouched. When merged, a pending key wins: if the file holds 1 and 2 is pending, 2 stays.
    std::map<std::string, Value, std::less<>> loaded;
    if (rc == SQLITE_OK) {
      Statement select;
      rc = Prepare(db_, "SELECT key, kind, value FROM settings", select);
      while (rc == SQLITE_OK && (rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        // Resetting the code for each row keeps the loop going, also after the continue below. It
        // ends on SQLITE_DONE, which is turned into success afterwards, or on an error, which is
        // kept.
        rc = SQLITE_OK;
        const unsigned char* k = sqlite3_column_text(select.stmt, 0);
        if (!k) continue;
        // The byte count is asked for after the text, when it refers to the UTF-8 form, and it
        // keeps any zero bytes inside the key.
        std::string key(reinterpret_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(select.stmt, 0)));
        switch (sqlite3_column_int(select.stmt, 1)) {
          case kInt: {
            sqlite3_int64 v = sqlite3_column_int64(select.stmt, 2);
            // SQLite integers have 64 bits; a value that does not fit an int is skipped rather
            // than cut down.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
              loaded.emplace(std::move(key), static_cast<int>(v));
            break;
          }
          case kFloat:
            loaded.emplace(std::move(key), static_cast<float>(sqlite3_column_double(select.stmt, 2)));
            break;
          case kText: {
            const unsigned char* t = sqlite3_column_text(select.stmt, 2);
            int n = sqlite3_column_bytes(select.stmt, 2);
            loaded.emplace(std::move(key), t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n))
                                             : std::string());
            break;
          }
          default:
            break;  // a row this store did not write: ignored
        }
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
      OnFailureLocked(rc, "read");
      if (IsDamage(rc)) continue;
      return false;
    }
    // Writes made before the file could be read win over what the file held.
    if (!pendingDeleteAll_)
      for (auto& [key, value] : loaded)
        if (!pending_.contains(key)) values_.insert_or_assign(key, std::move(value));
    loaded_ = true;
    return true;
  }
  return false;
}

// Returns true when nothing is left to write, which includes a store without a file. If the file
// proves damaged during the write, recovery makes every value in memory pending, so the second
// round fills the fresh file completely and not just with the latest change.
bool SettingsStore::FlushLocked() {
  if (path_.empty()) return true;
  if (pending_.empty() && !pendingDeleteAll_ && loaded_ && db_) return true;
  for (int round = 0; round < 2; ++round) {
    if (!EnsureReadyLocked()) return false;
    if (pending_.empty() && !pendingDeleteAll_) break;
    // IMMEDIATE takes the write lock at the start, so a lock held by another connection shows up
    // here and not halfway through the changes.
    int rc = Exec(db_, "BEGIN IMMEDIATE");
    // The wipe comes before the single changes because DeleteAll discards older pending entries;
    // those present now were made after it.
    if (rc == SQLITE_OK && pendingDeleteAll_) rc = Exec(db_, "DELETE FROM settings");
    if (rc == SQLITE_OK) {
      Statement upsert, remove;
      rc = Prepare(db_, "INSERT OR REPLACE INTO settings (key, kind, value) VALUES (?1, ?2, ?3)", upsert);
      if (rc == SQLITE_OK) rc = Prepare(db_, "DELETE FROM settings WHERE key = ?1", remove);
      for (auto it = pending_.begin(); rc == SQLITE_OK && it != pending_.end(); ++it) {
        const auto& [key, value] = *it;
        // An entry without a value stands for a deleted key.
        sqlite3_stmt* st = value ? upsert.stmt : remove.stmt;
        // A statement that has been stepped must be reset before it accepts new bindings.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        rc = BindText(st, 1, key);
        if (rc == SQLITE_OK && value) {
          if (const int* i = std::get_if<int>(&*value)) {
            rc = sqlite3_bind_int(st, 2, kInt);
            if (rc == SQLITE_OK) rc = sqlite3_bind_int(st, 3, *i);
          } else if (const float* f = std::get_if<float>(&*value)) {
            rc = sqlite3_bind_int(st, 2, kFloat);
            if (rc == SQLITE_OK) rc = sqlite3_bind_double(st, 3, static_cast<double>(*f));
          } else {
            rc = sqlite3_bind_int(st, 2, kText);
            if (rc == SQLITE_OK) rc = BindText(st, 3, std::get<std::string>(*value));
          }
        }
        if (rc == SQLITE_OK) {
          rc = sqlite3_step(st);
          rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
      }
    }
    if (rc == SQLITE_OK) rc = Exec(db_, "COMMIT");
    if (rc != SQLITE_OK) {
      // SQLite may already have rolled back by itself, or BEGIN may have failed. Autocommit is off
      // only while a transaction is still open.
      if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
      OnFailureLocked(rc, "write");
      if (IsDamage(rc)) continue;
      return false;
    }
    // Pending changes are dropped only after the commit, so a failed attempt leaves them for the
    // next flush.
    pending_.clear();
    pendingDeleteAll_ = false;
    break;
  }
  // This is reached with changes left when both rounds met a damaged file.
  if (!pending_.empty() || pendingDeleteAll_) return false;
  if (failing_) {
    failing_ = false;
    LogInfo("Settings store file " + path_ + " is written again");
  }
  return true;
}

// Stores a value, or deletes the key when there is none. Getters see the change at once, even if
// the file cannot be written. The deletion is recorded even for a key missing from memory, since
// the file may hold it without having been read yet.
void SettingsStore::Write(std::string_view key, std::optional<Value> value) {
  std::lock_guard lock(mutex_);
  if (value)
    values_.insert_or_assign(std::string(key), *value);
  else if (auto it = values_.find(key); it != values_.end())
    values_.erase(it);
  if (path_.empty()) return;
  pending_.insert_or_assign(std::string(key), std::move(value));
  if (batchDepth_ == 0) FlushLocked();
}

// Batches nest by depth: with two open, closing the inner one takes the depth from 2 to 1 and
// writes nothing, and closing the outer one flushes everything together. The lock is not held in
// between, so writes from other threads join the batch. The store must outlive it.
SettingsStore::Batch::Batch(SettingsStore& store) : store_(store) {
  std::lock_guard lock(store_.mutex_);
  ++store_.batchDepth_;
}

SettingsStore::Batch::~Batch() {
  std::lock_guard lock(store_.mutex_);
  if (--store_.batchDepth_ == 0) store_.FlushLocked();
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end())
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::string(defaultValue);
}

int SettingsStore::GetInt(std::string_view key, int defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end())
    if (const auto* i = std::get_if<int>(&it->second)) return *i;
  return defaultValue;
}

float SettingsStore::GetFloat(std::string_view key, float defaultValue) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end())
    if (const auto* f = std::get_if<float>(&it->second)) return *f;
  return defaultValue;
}

void SettingsStore::SetString(std::string_view key, std::string_view value) { Write(key, Value(std::string(value))); }
void SettingsStore::SetInt(std::string_view key, int value) { Write(key, Value(value)); }
void SettingsStore::SetFloat(std::string_view key, float value) { Write(key, Value(value)); }

bool SettingsStore::HasKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

void SettingsStore::DeleteKey(std::string_view key) { Write(key, std::nullopt); }

void SettingsStore::DeleteAll() {
  std::lock_guard lock(mutex_);
  values_.clear();
  if (path_.empty()) return;
  // Earlier pending changes are covered by the wipe and need not be written. Later writes are
  // added on top of it.
  pending_.clear();
  pendingDeleteAll_ = true;
  if (batchDepth_ == 0) FlushLocked();
}

bool SettingsStore::Save() {
  std::lock_guard lock(mutex_);
  if (batchDepth_ > 0) return false;  // stored when the batch closes
  // FlushLocked reports success for a store without a file, so the path is tested to return false
  // when nothing reached a disk.
  return FlushLocked() && !path_.empty();
}

bool SettingsStore::IsPersistent() const {
  std::lock_guard lock(mutex_);
  // True only when the file is open and loaded and no change is waiting, so it turns false inside
  // a batch after the first write.
  return !path_.empty() && db_ && loaded_ && pending_.empty() && !pendingDeleteAll_;
}

size_t SettingsStore::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

namespace {
// Flushes to the application's paths, so it runs before those are reset.
const ResetHook kResetSettingsStore(ResetLayer::Engine, "engine.settings-store", [] { SettingsStore::CloseInstance(); },
                                    reset_place::kFacts);
}  // namespace

}  // namespace engine
