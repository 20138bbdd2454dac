// Packages at the engine level, with archives written here through libzip (the packer's own
// tests, with its writer, are in tests/tools/test_kpak_package.cpp).
#include <gtest/gtest.h>
#include <zip.h>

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
  zip_source_stat(buf, &st);
  std::vector<uint8_t> out(filler, 0xAB);
  size_t at = out.size();
  out.resize(at + st.size);
  zip_source_open(buf);
  zip_source_read(buf, out.data() + at, st.size);
  zip_source_close(buf);
  zip_source_free(buf);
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

TEST(Package, CorruptedCompressedDataFailsOnRead) {
  SetLogToStderr(false);
  std::string text(4000, 'q');
  auto good = Archive({{Package::kIndexEntry, kIndex}, {"t", text}, {"d", "{}"}, {"p", "{}"}}, 0, true);
  size_t changedOk = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    auto bytes = good;
    bytes[at] ^= 0x5A;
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
  EXPECT_LT(changedOk, good.size() / 4) << "most single-byte changes are noticed";
}
