/*
 * Tests a key-value settings store kept in an SQLite file, mostly by writing through one store and
 * reading the file back through a second. Values are served from memory and written to the file,
 * so a store whose file is locked or cannot be created still answers reads. IsPersistent and Save
 * tell whether memory and file agree. Damaged files are moved aside under a numbered name, while
 * locked ones stay in place and are written later. Block scopes matter in these tests, since they
 * decide when a store, batch or lock is closed.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"
#include "support/EngineFixture.h"

namespace fs = std::filesystem;
using engine::SettingsStore;

namespace {

// Gives each test its own folder, named after the process and the test, so that parallel runs do
// not share a file.
class SettingsStoreTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("settings_test_" + std::to_string(getpid()) + "_" + info->name());
    // Process ids are reused, so a folder left by a run that was cut short could still be here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The file name has to match the one the shared instance uses, because a later test compares
    // its path with this one.
    file_ = (dir_ / "settings.db").string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    EngineTest::TearDown();
  }

  static std::string ReadFile(const std::string& path) {
    // Binary mode keeps the bytes as they are, which the comparisons with moved-aside files need.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    // The stream is flushed and closed when the function returns, so the next Open sees the full
    // content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  fs::path dir_;
  std::string file_;
};

// Holds a raw connection with an exclusive lock on the file, as another process would.
struct ExclusiveLock {
  explicit ExclusiveLock(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // EXCLUSIVE takes the lock at once. A plain BEGIN would take none until the first read or
    // write, and the store could still get in.
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Can be called early by a test and again by the destructor: the pointer is cleared, so the
  // second call does nothing.
  void Release() {
    if (!db) return;
    // Nothing was written in this transaction, so the commit only ends the lock and leaves the
    // file as it was.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db = nullptr;
  }
  ~ExclusiveLock() { Release(); }
  sqlite3* db = nullptr;
};

TEST_F(SettingsStoreTest, ValuesSurviveReopen) {
  {
    auto s = SettingsStore::Open(file_);
    s->SetString("AL_CURR", "en");
    s->SetInt("CAN_DOWNLOAD_NO_WIFI", 1);
    s->SetFloat("vol", 0.75f);
    // Bytes outside ASCII and both kinds of quotes have to come back unchanged, which would fail
    // if values were pasted into SQL text.
    s->SetString("utf8", "\xE4\xB8\xAD\xE6\x96\x87 with \"quotes\" and '");
    // The length 3 is given because a string built from the literal alone would stop at the zero
    // byte.
    s->SetString("nul", std::string("a\0b", 3));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    s->SetInt("neg", -2147483647 - 1);
    s->SetString("", "empty key");
    EXPECT_TRUE(s->IsPersistent());
  }
  auto s = SettingsStore::Open(file_);
  EXPECT_EQ(s->GetString("AL_CURR"), "en");
  EXPECT_EQ(s->GetInt("CAN_DOWNLOAD_NO_WIFI"), 1);
  EXPECT_FLOAT_EQ(s->GetFloat("vol"), 0.75f);
  EXPECT_EQ(s->GetString("utf8"), "\xE4\xB8\xAD\xE6\x96\x87 with \"quotes\" and '");
  EXPECT_EQ(s->GetString("nul"), std::string("a\0b", 3));
  EXPECT_EQ(s->GetInt("neg"), -2147483647 - 1);
  EXPECT_EQ(s->GetString(""), "empty key");
  // The empty key counts like any other, which makes seven.
  EXPECT_EQ(s->size(), 7u);
}

// The writes made inside a batch read back at once and reach the file together, when the last
// open batch closes.
TEST_F(SettingsStoreTest, ABatchCommitsItsWritesWhenTheLastOneCloses) {
  auto s = SettingsStore::Open(file_);
  s->SetInt("before", 1);
  {
    SettingsStore::Batch outer(*s);
    s->SetInt("a", 1);
    s->SetString("b", "x");
    s->DeleteKey("before");
    {
      SettingsStore::Batch inner(*s);
      // Closing the inner batch commits nothing: the file still lacks "c" while the outer one is
      // open.
      s->SetFloat("c", 0.5f);
    }
    EXPECT_EQ(s->GetInt("a"), 1);
    EXPECT_EQ(s->GetString("b"), "x");
    EXPECT_FALSE(s->HasKey("before"));
    // Save does not force an open batch to the file; it reports false instead.
    EXPECT_FALSE(s->Save());
    EXPECT_FALSE(s->IsPersistent());
    auto file = SettingsStore::Open(file_);  // what the file holds meanwhile
    EXPECT_EQ(file->GetInt("before"), 1);
    EXPECT_FALSE(file->HasKey("a"));
    EXPECT_FALSE(file->HasKey("c"));
  }
  EXPECT_TRUE(s->IsPersistent());
  // Only the second store proves that the data reached the file, since the first would answer from
  // memory.
  auto file = SettingsStore::Open(file_);
  EXPECT_EQ(file->GetInt("a"), 1);
  EXPECT_EQ(file->GetString("b"), "x");
  EXPECT_FLOAT_EQ(file->GetFloat("c"), 0.5f);
  EXPECT_FALSE(file->HasKey("before"));
}

TEST_F(SettingsStoreTest, MissingKeysAndOtherTypesGiveTheDefault) {
  auto s = SettingsStore::Open(file_);
  EXPECT_EQ(s->GetInt("never", 80), 80);
  // The default stands in for a missing key, not for a zero: a stored 0 is returned even when the
  // default is 80.
  s->SetInt("never", 0);
  EXPECT_EQ(s->GetInt("never", 80), 0);

  s->SetString("text", "12");
  s->SetInt("int", 7);
  s->SetFloat("float", 2.5f);
  struct Case {
    const char* key;
    int asInt;
    float asFloat;
    std::string asString;
  };
  // The defaults -1 and "dflt" differ from every stored value, so a wrong conversion shows up. The
  // text "12" is not parsed as a number, and the int 7 is not widened to a float.
  const Case cases[] = {
      {"text", -1, -1.0f, "12"},
      {"int", 7, -1.0f, "dflt"},
      {"float", -1, 2.5f, "dflt"},
      {"absent", -1, -1.0f, "dflt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s->GetInt(c.key, -1), c.asInt) << c.key;
    EXPECT_FLOAT_EQ(s->GetFloat(c.key, -1.0f), c.asFloat) << c.key;
    EXPECT_EQ(s->GetString(c.key, "dflt"), c.asString) << c.key;
  }
  EXPECT_EQ(s->GetString("absent"), "");
  EXPECT_EQ(s->GetInt("absent"), 0);
  EXPECT_EQ(s->GetFloat("absent"), 0.0f);

  // Writing another type replaces the value and its type.
  s->SetFloat("int", 1.5f);
  // The key now holds a float, so reading it as an int falls back to the default.
  EXPECT_EQ(s->GetInt("int", -1), -1);
  EXPECT_FLOAT_EQ(s->GetFloat("int"), 1.5f);
}

TEST_F(SettingsStoreTest, DeleteKeyAndDeleteAllAreStored) {
  {
    auto s = SettingsStore::Open(file_);
    s->SetInt("a", 1);
    s->SetInt("b", 2);
    s->SetString("c", "x");
    s->DeleteKey("a");
    // Deleting a key that does not exist has no effect on the others.
    s->DeleteKey("not there");
    EXPECT_FALSE(s->HasKey("a"));
    EXPECT_TRUE(s->HasKey("b"));
  }
  {
    auto s = SettingsStore::Open(file_);
    EXPECT_FALSE(s->HasKey("a"));
    EXPECT_EQ(s->GetInt("b"), 2);
    s->DeleteAll();
    EXPECT_EQ(s->size(), 0u);
    // Written after DeleteAll, so the reopened store must hold this key and none of the older
    // ones. That checks the order in which the two reach the file.
    s->SetInt("d", 4);
  }
  auto s = SettingsStore::Open(file_);
  EXPECT_FALSE(s->HasKey("b"));
  EXPECT_FALSE(s->HasKey("c"));
  EXPECT_EQ(s->GetInt("d"), 4);
  EXPECT_TRUE(s->Save());
}

TEST_F(SettingsStoreTest, CorruptFileIsMovedAsideAndAFreshStoreStarts) {
  // A file filled with one repeated byte has no SQLite header, so it cannot be opened as a
  // database.
  const std::string garbage(4096, '\x5a');
  WriteFile(file_, garbage);
  // The capture has to start before Open, because the error is logged while the store is opening.
  engine::LogCapture cap;
  {
    auto s = SettingsStore::Open(file_);
    EXPECT_TRUE(cap.Contains("damaged", engine::LogLevel::Error));
    EXPECT_TRUE(cap.Contains("settings.db.corrupt-1", engine::LogLevel::Error));
    EXPECT_EQ(s->GetInt("k", 5), 5);
    s->SetInt("k", 9);
    EXPECT_TRUE(s->IsPersistent());
  }
  EXPECT_EQ(ReadFile(file_ + ".corrupt-1"), garbage);  // nothing silently lost
  // The new store takes over the original path, so its values are found there on the next Open.
  EXPECT_EQ(SettingsStore::Open(file_)->GetInt("k"), 9);

  // A second damaged file takes the next free name.
  WriteFile(file_, "not a database at all, just some text that is long enough to have a header......");
  auto s = SettingsStore::Open(file_);
  EXPECT_TRUE(fs::exists(file_ + ".corrupt-2"));
  // The first saved file must not be overwritten by the second.
  EXPECT_EQ(ReadFile(file_ + ".corrupt-1"), garbage);
  s->SetString("again", "yes");
  EXPECT_EQ(SettingsStore::Open(file_)->GetString("again"), "yes");
}

TEST_F(SettingsStoreTest, DamagedPagesBehindAGoodHeaderAreFound) {
  {
    auto s = SettingsStore::Open(file_);
    // Forty values of 2000 bytes make about 80,000 bytes, enough to spread the data over many
    // pages.
    for (int i = 0; i < 40; ++i) s->SetString("key" + std::to_string(i), std::string(2000, 'v'));
  }
  std::string bytes = ReadFile(file_);
  // The size is unsigned, so the loop bound below would wrap on a file smaller than 4096 bytes.
  // More than three blocks leaves at least one full block to damage.
  ASSERT_GT(bytes.size(), 3u * 4096u);
  // The first and last 4096 bytes stay intact. The header still looks right, so the damage can be
  // found only by checking the pages behind it.
  for (size_t i = 4096; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(file_, bytes);
  engine::LogCapture cap;
  auto s = SettingsStore::Open(file_);
  EXPECT_TRUE(cap.Contains("damaged", engine::LogLevel::Error));
  EXPECT_EQ(ReadFile(file_ + ".corrupt-1"), bytes);
  s->SetInt("after", 1);
  EXPECT_TRUE(s->IsPersistent());
  EXPECT_EQ(SettingsStore::Open(file_)->GetInt("after"), 1);
}

TEST_F(SettingsStoreTest, LockedFileAtOpenGivesAClearErrorAndKeepsWrites) {
  // The store is a temporary and goes away at the end of this statement, before the lock below is
  // taken.
  SettingsStore::Open(file_)->SetInt("old", 1);
  ExclusiveLock lock(file_);
  engine::LogCapture cap;
  // With a timeout of 0 the open gives up at once, where a longer one would make the test wait for
  // a lock that is not released.
  auto s = SettingsStore::Open(file_, /*busyTimeoutMs=*/0);
  EXPECT_TRUE(cap.Contains("locked", engine::LogLevel::Error));
  EXPECT_FALSE(s->IsPersistent());
  s->SetInt("new", 2);  // kept in memory; no second error line for the same episode
  s->SetInt("old", 5);
  EXPECT_EQ(s->GetInt("new"), 2);
  EXPECT_FALSE(s->Save());
  EXPECT_EQ(cap.Count("locked"), 1u);
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_FALSE(fs::exists(file_ + ".corrupt-1"));  // a locked file is not damaged

  lock.Release();
  // Save tries the file again, stores what was kept in memory and makes the store persistent.
  EXPECT_TRUE(s->Save());
  EXPECT_TRUE(s->IsPersistent());
  EXPECT_TRUE(cap.Contains("written again"));
  auto again = SettingsStore::Open(file_);
  EXPECT_EQ(again->GetInt("new"), 2);
  EXPECT_EQ(again->GetInt("old"), 5);  // the write made while locked wins over the file
}

TEST_F(SettingsStoreTest, DeleteAllWhileLockedClearsTheFileLater) {
  SettingsStore::Open(file_)->SetInt("old", 1);
  ExclusiveLock lock(file_);
  auto s = SettingsStore::Open(file_, 0);
  // The store could not read the file, so it has to remember the clearing itself and apply it once
  // the lock is gone.
  s->DeleteAll();
  s->SetInt("z", 26);
  lock.Release();
  EXPECT_TRUE(s->Save());
  EXPECT_FALSE(s->HasKey("old"));  // the file's old values are not loaded over the DeleteAll
  auto again = SettingsStore::Open(file_);
  EXPECT_FALSE(again->HasKey("old"));
  EXPECT_EQ(again->GetInt("z"), 26);
  // Only "z" is left, so the delayed clearing ran before the delayed write.
  EXPECT_EQ(again->size(), 1u);
}

TEST_F(SettingsStoreTest, LockTakenAfterOpenOnlyDelaysWrites) {
  auto s = SettingsStore::Open(file_, 0);
  s->SetInt("a", 1);
  s->SetString("keep", "k");
  {
    // Declared inside the block so that the closing brace releases it before the next write.
    ExclusiveLock lock(file_);
    engine::LogCapture cap;
    // The store already has the file open here, so it is the write that meets the lock. The new
    // value is still served from memory.
    s->SetInt("a", 2);
    s->DeleteKey("keep");
    EXPECT_TRUE(cap.Contains("locked", engine::LogLevel::Error));
    EXPECT_EQ(s->GetInt("a"), 2);
  }
  s->SetInt("b", 3);  // the next write also stores the earlier ones
  auto again = SettingsStore::Open(file_);
  EXPECT_EQ(again->GetInt("a"), 2);
  EXPECT_EQ(again->GetInt("b"), 3);
  EXPECT_FALSE(again->HasKey("keep"));
}

TEST_F(SettingsStoreTest, UnwritableFolderKeepsValuesInMemory) {
  // A path below a regular file can never be created.
  WriteFile((dir_ / "plain").string(), "x");
  engine::LogCapture cap;
  // The parent of this path is a regular file, so neither the folder nor the database can be
  // created.
  auto s = SettingsStore::Open((dir_ / "plain" / "settings.db").string());
  EXPECT_TRUE(cap.Contains("Settings store", engine::LogLevel::Error));
  s->SetInt("x", 1);
  EXPECT_EQ(s->GetInt("x"), 1);
  EXPECT_FALSE(s->IsPersistent());
}

TEST_F(SettingsStoreTest, InstanceLivesInThePersistentFolder) {
  engine::Application::SetPersistentDataPath(dir_.string());
  // This reference is used again after the instance is closed and moved to another folder: the
  // object's address has to stay the same.
  SettingsStore& s = SettingsStore::Instance();
  EXPECT_EQ(s.path(), file_);
  s.SetInt("K_SQY", 3);
  EXPECT_EQ(&SettingsStore::Instance(), &s);
  SettingsStore::CloseInstance();
  // After CloseInstance the next call to Instance opens the file again, so the 3 is read from
  // disk.
  EXPECT_EQ(SettingsStore::Instance().GetInt("K_SQY"), 3);
  EXPECT_EQ(SettingsStore::Open(file_)->GetInt("K_SQY"), 3);

  // Another folder: the same object, now on the other file.
  fs::create_directories(dir_ / "other");
  engine::Application::SetPersistentDataPath((dir_ / "other").string());
  // The new folder has no stored value, so the default shows that nothing was carried over from
  // the first file.
  EXPECT_EQ(SettingsStore::Instance().GetInt("K_SQY", -1), -1);
  EXPECT_EQ(&SettingsStore::Instance(), &s);

  // No persistent folder: memory only.
  engine::Application::SetPersistentDataPath("");
  SettingsStore::Instance().SetInt("m", 1);
  EXPECT_EQ(SettingsStore::Instance().GetInt("m"), 1);
  EXPECT_FALSE(SettingsStore::Instance().IsPersistent());
}

}  // namespace
