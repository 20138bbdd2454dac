// Content packages: opening a 1,000-asset package, and reading a 64 KiB text asset from an
// open package against reading the same bytes from a plain file.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Package.h"

namespace fs = std::filesystem;

namespace {

// The fixture folder, removed when the program ends.
struct FixtureDir {
  // The process id keeps runs that overlap in time in separate folders. The benchmarks' files all
  // go here, so removing this one folder clears them together.
  fs::path path = fs::temp_directory_path() / ("bench_packages_" + std::to_string(getpid()));
  FixtureDir() { fs::create_directories(path); }
  // Runs at program exit, when the static in Dir() is destroyed. The error_code form of remove_all
  // reports a failed removal in ec instead of throwing, as an exception leaving a destructor would
  // end the process.
  ~FixtureDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
const fs::path& Dir() {
  static FixtureDir d;
  return d.path;
}

// Writes filler + a stored ZIP in the package layout (index entry first).
std::string WritePackage(const std::string& fileName, const std::vector<std::pair<std::string, std::string>>& texts,
                         uint64_t filler) {
  const fs::path& dir = Dir();
  std::string zipPath = (dir / (fileName + ".zip")).string();
  std::string outPath = (dir / fileName).string();
  nlohmann::json index;
  index["format"] = 1;
  // Assets point to entries by position, not by name: the first text is listed with entry "a/0",
  // the second with "a/1". The loop that adds the texts below must build the same names, or the
  // index would point at nothing.
  index["assets"] = nlohmann::json::array();
  for (size_t i = 0; i < texts.size(); ++i)
    index["assets"].push_back({{"name", texts[i].first}, {"type", "text"}, {"entry", "a/" + std::to_string(i)}});
  std::string indexText = index.dump();
  int err = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // libzip keeps a pointer to the data and does not copy it (last argument 0), and reads it only
  // in zip_close. So indexText and texts must stay alive and unchanged until then.
  auto add = [&](const std::string& name, const std::string& data) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = zip_file_add(za, name.c_str(), s, 0);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  };
  add(engine::Package::kIndexEntry, indexText);
  for (size_t i = 0; i < texts.size(); ++i) add("a/" + std::to_string(i), texts[i].second);
  // The archive is written to disk here, so reading it back has to come after this call.
  zip_close(za);
  std::ifstream in(zipPath, std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  // The zero bytes push the archive to offset `filler`: with 77, its first byte is byte 77 of the
  // file. Offsets inside the ZIP still count from the archive's own start, so whoever opens the
  // package must pass the same number.
  out << std::string(filler, '\0') << archive;
  fs::remove(zipPath);
  return outPath;
}

// 65,536 bytes repeating a to z, used both as the package's asset and as the plain file's content,
// so the two read benchmarks move equal bytes.
const std::string& BigText() {
  static const std::string text = [] {
    std::string t(64 * 1024, ' ');
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>('a' + i % 26);
    return t;
  }();
  return text;
}

// Built on the first call and kept for later ones. Its filler of 77 must match the offset given to
// Package::Open.
const std::string& ThousandPackage() {
  static const std::string path = [] {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int i = 0; i < 1000; ++i) texts.emplace_back("asset" + std::to_string(i) + ".lua.bytes", std::string(200, 'x'));
    return WritePackage("in.thousand.kpak", texts, 77);
  }();
  return path;
}

const std::string& BigPackage() {
  static const std::string path = WritePackage("in.big.kpak", {{"Big.lua.bytes", BigText()}}, 91);
  return path;
}

const std::string& PlainFile() {
  static const std::string path = [] {
    std::string p = (fs::path(BigPackage()).parent_path() / "plain.bytes").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << BigText();
    return p;
  }();
  return path;
}

void BM_OpenThousandAssetPackage(benchmark::State& state) {
  engine::SetLogToStderr(false);
  // Fetched before the loop, so that writing the package is not timed.
  const std::string& path = ThousandPackage();
  for (auto _ : state) {
    auto p = engine::Package::Open(path, 77);
    if (!p || p->entries().size() != 1000) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_OpenThousandAssetPackage)->Unit(benchmark::kMillisecond);

void BM_ReadTextAssetFromOpenPackage(benchmark::State& state) {
  engine::SetLogToStderr(false);
  auto p = engine::Package::Open(BigPackage(), 91);
  if (!p) {
    state.SkipWithError("open failed");
    // SkipWithError does not leave the function; without this return the loop would use an empty
    // p.
    return;
  }
  for (auto _ : state) {
    auto bytes = p->ReadText("Big.lua.bytes");
    if (!bytes || bytes->size() != BigText().size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BigText().size()));
}
BENCHMARK(BM_ReadTextAssetFromOpenPackage)->Unit(benchmark::kMicrosecond);

void BM_ReadSameBytesFromPlainFile(benchmark::State& state) {
  const std::string& path = PlainFile();
  for (auto _ : state) {
    // Opening the file and allocating the buffer are part of each timed pass, while the package
    // above is opened once, outside its loop.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(BigText().size());
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, with a count of 0.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BigText().size()));
}
BENCHMARK(BM_ReadSameBytesFromPlainFile)->Unit(benchmark::kMicrosecond);

}  // namespace
