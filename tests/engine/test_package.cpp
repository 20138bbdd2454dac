// Packages at the engine level, with archives written here through libzip (the packer's own
// tests, with its writer, are in tests/tools/test_kpak_package.cpp).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Package.h"
#include "engine/Template.h"

using namespace engine;

namespace {

// filler + a ZIP holding these (entry name, bytes) pairs; `deflate` compresses them.
std::vector<uint8_t> Archive(const std::vector<std::pair<std::string, std::string>>& entries, size_t filler,
                             bool deflate = false) {
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* za = zip_open_from_source(buf, ZIP_TRUNCATE, nullptr);
  zip_source_keep(buf);
  for (auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = zip_file_add(za, name.c_str(), s, 0);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  zip_close(za);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buf, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (64u << 20)) {
    zip_source_free(buf);
    ADD_FAILURE() << "the archive written in memory has no size";
    return {};
  }
  std::vector<uint8_t> archive(static_cast<size_t>(st.size));
  zip_source_open(buf);
  zip_source_read(buf, archive.data(), archive.size());
  zip_source_close(buf);
  zip_source_free(buf);
  std::vector<uint8_t> out(filler, 0xAB);
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

const char* kIndex = R"({"format": 1, "assets": [
  {"name": "Main.lua.bytes", "type": "text", "entry": "t"},
  {"name": "Cfg", "type": "data", "entry": "d"},
  {"name": "Root", "type": "template", "entry": "p"}]})";

}  // namespace

TEST(Package, StoredAndCompressedArchivesAtAnOffset) {
  SetLogToStderr(false);
  for (bool deflate : {false, true}) {
    std::string big(5000, 'z');
    auto bytes = Archive({{Package::kIndexEntry, kIndex}, {"t", big}, {"d", R"({"a": 1})"}, {"p", R"({"name": "R"})"}},
                         37, deflate);
    auto p = Package::OpenFromMemory(bytes, 37, "in.kpak");
    ASSERT_TRUE(p) << deflate;
    ASSERT_EQ(p->entries().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->ReadText("Main.lua.bytes")->size(), big.size()) << deflate;
    EXPECT_EQ(p->Load<DataAsset>("Cfg")->json()["a"], 1);
    EXPECT_EQ(p->Load<TemplateAsset>("Root")->tmpl()->name(), "Root");
    EXPECT_FALSE(Package::OpenFromMemory(bytes, 36, "in.kpak")) << "wrong filler";
  }
}

namespace {

// Changes each byte of `good` in turn (XOR `flip`): the package fails to open with an error line,
// or its text asset reads back whole, or that read fails with an error line. Returns how many
// changes went unnoticed (the text read back whole).
size_t ChangeEachByte(const std::vector<uint8_t>& good, const std::string& text, uint8_t flip) {
  size_t changedOk = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    auto bytes = good;
    bytes[at] ^= flip;
    LogCapture logs;
    auto p = Package::OpenFromMemory(bytes, 0, "x.kpak");
    if (!p) {
      EXPECT_TRUE(logs.Contains("package x.kpak:", LogLevel::Error)) << at;
      continue;
    }
    auto t = p->ReadText("Main.lua.bytes");
    if (t) {
      EXPECT_EQ(std::string(t->begin(), t->end()), text) << "byte " << at;
      ++changedOk;
    } else {
      EXPECT_TRUE(logs.Contains("package x.kpak:", LogLevel::Error)) << at;
    }
  }
  return changedOk;
}

}  // namespace

TEST(Package, CorruptedCompressedDataFailsOnRead) {
  SetLogToStderr(false);
  std::string text(4000, 'q');
  auto good = Archive({{Package::kIndexEntry, kIndex}, {"t", text}, {"d", "{}"}, {"p", "{}"}}, 0, true);
  EXPECT_LT(ChangeEachByte(good, text, 0x5A), good.size() / 4) << "most single-byte changes are noticed";
}

// The index is read as a stream of events; it must accept and refuse exactly what a parsed
// document would: later duplicates win, unknown members and nested values are passed over.
TEST(Package, IndexRecordsAsADocumentReadsThem) {
  SetLogToStderr(false);
  struct Case {
    const char* index;
    int assets;          // -1: the package does not open
    const char* error;   // part of the error line when it does not
  };
  const Case cases[] = {
      {R"({"format": 1, "assets": [{"name": "A", "type": "text", "entry": "t"}]})", 1, ""},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "t", "x": {"name": 5, "deep": [1, {"a": []}]}}]})", 1, ""},
      {R"({"assets": [{"name": 5, "name": "A", "type": "text", "entry": "t"}], "other": {"assets": 3}})", 1, ""},
      {R"({"assets": [{"name": "A", "name": 5, "type": "text", "entry": "t"}]})", -1, "lacks name, type or entry"},
      {R"({"assets": 7, "assets": [{"name": "A", "type": "text", "entry": "t"}, {"name": "B", "type": "data", "entry": "d"}]})", 2, ""},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "t"}], "assets": {}})", -1, "without an \"assets\" array"},
      {R"({"format": 2, "assets": []})", -1, "unsupported index format"},
      {R"({"format": 1.0, "assets": []})", -1, "unsupported index format"},
      {R"({"format": "1", "format": 1, "assets": []})", 0, ""},
      {R"([{"assets": []}])", -1, "not a JSON object"},
      {R"({"assets": []} trailing)", -1, "not a JSON object"},
      {R"({"assets": [3]})", -1, "index record 0 is not an object"},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "t"}, {"name": "A", "type": "text", "entry": "d"}]})", -1, "listed twice"},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "t"}, {"name": "A", "type": "data", "entry": "d"}]})", 2, ""},
      {R"({"assets": [{"name": "A", "type": "sound?", "entry": "t"}]})", -1, "unknown type \"sound?\""},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "nope"}]})", -1, "missing archive entry nope"},
      {R"({"assets": [{"name": "A", "type": "text", "entry": "package.index.json"}]})", -1, "missing archive entry"},
      {R"({"assets": [], "dependencies": ["x", "y"]})", 0, ""},
      {R"({"assets": [], "dependencies": ["x", 1]})", -1, "dependencies are not a list of names"},
      {R"({"assets": [], "dependencies": "x"})", -1, "dependencies are not a list of names"},
      {R"({"assets": [{}, {}, {}, {}]})", -1, "more assets than the archive holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    for (bool deflate : {false, true}) {
      auto bytes = Archive({{Package::kIndexEntry, c.index}, {"t", "text"}, {"d", R"({"a": 1})"}}, 5, deflate);
      LogCapture logs;
      auto p = Package::OpenFromMemory(bytes, 5, "i.kpak");
      if (c.assets < 0) {
        EXPECT_FALSE(p) << deflate;
        EXPECT_TRUE(logs.Contains(c.error, LogLevel::Error)) << deflate;
        continue;
      }
      ASSERT_TRUE(p) << deflate;
      EXPECT_EQ(p->entries().size(), size_t(c.assets)) << deflate;
    }
  }
  // What the records say is what the lookups find.
  auto bytes = Archive({{Package::kIndexEntry, R"({"assets": [{"name": "A", "type": "data", "entry": "d"},
      {"name": "A", "type": "text", "entry": "t"}], "dependencies": ["x", "y"]})"}, {"t", "text"}, {"d", "{}"}}, 0);
  auto p = Package::OpenFromMemory(bytes, 0, "i.kpak");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Find("A")->kind, AssetKind::Data);  // the first of a name
  EXPECT_EQ(p->Find("A", AssetKind::Text)->entry, "t");
  EXPECT_EQ(p->Find("B"), nullptr);
  EXPECT_EQ(p->declaredDependencies(), (std::vector<std::string>{"x", "y"}));
  const auto text = p->ReadText("A");
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "text");
}

// Stored entries are read straight from the archive bytes: a changed byte of a stored entry is
// noticed by its checksum on the first read, whichever byte it is.
TEST(Package, StoredEntriesAreChecksummed) {
  SetLogToStderr(false);
  std::string text;
  for (int i = 0; i < 30; ++i) text += "0123456789";
  auto good = Archive({{Package::kIndexEntry, kIndex}, {"t", text}, {"d", "{}"}, {"p", "{}"}}, 0);
  auto p = Package::OpenFromMemory(good, 0, "x.kpak");
  ASSERT_TRUE(p);
  const PackageEntry* e = p->Find("Main.lua.bytes");
  ASSERT_TRUE(e);
  // Find the stored text in the archive and change each of a few of its bytes.
  auto at = std::search(good.begin(), good.end(), text.begin(), text.end());
  ASSERT_NE(at, good.end());
  for (size_t k : {0u, 150u, 299u}) {
    auto bytes = good;
    bytes[size_t(at - good.begin()) + k] ^= 1;
    LogCapture logs;
    auto q = Package::OpenFromMemory(bytes, 0, "x.kpak");
    ASSERT_TRUE(q) << (logs.Entries().empty() ? "" : logs.Entries().back().message);
    EXPECT_FALSE(q->ReadText("Main.lua.bytes")) << k;
    EXPECT_TRUE(logs.Contains("package x.kpak: cannot read t", LogLevel::Error)) << k;
  }
  // Any single changed byte of the stored archive is noticed or harmless.
  ChangeEachByte(good, text, 0x21);
}
