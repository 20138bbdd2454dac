// Test fixtures for the resource manager and pool tests: content packages written with libzip
// (filler bytes + ZIP with stored entries + the index entry), a scratch content tree, and a
// scriptable stand-in of the hot-update state.
#pragma once
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/AppLocalization.h"
#include "content/AssetUpdateState.h"
#include "content/ResourceManager.h"
#include "core/AppFacade.h"
#include "core/AppSettings.h"
#include "core/Helper.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/ResetHooks.h"
#include "engine/lua/FileLoader.h"

namespace resfix {

struct Asset {
  std::string name;
  std::string type;  // index kind name: "text", "data", "template", "texture", "manifest", ...
  std::string bytes;
};

// The archive bytes (no filler) of a package holding `assets`.
inline std::vector<uint8_t> BuildArchive(const std::vector<Asset>& assets) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  nlohmann::json index = {{"format", 1}, {"assets", nlohmann::json::array()}};
  std::vector<std::string> keep;  // entry bytes must live until zip_close
  keep.reserve(assets.size() + 1);
  int n = 0;
  for (const Asset& a : assets) {
    std::string entry = a.type + "/" + std::to_string(n++) + "_" + a.name;
    index["assets"].push_back({{"name", a.name}, {"type", a.type}, {"entry", entry}});
    keep.push_back(a.bytes);
    zip_source_t* s = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
    zip_int64_t idx = zip_file_add(za, entry.c_str(), s, ZIP_FL_OVERWRITE);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  keep.push_back(index.dump());
  zip_source_t* s = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
  zip_int64_t idx = zip_file_add(za, engine::Package::kIndexEntry, s, ZIP_FL_OVERWRITE);
  zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  zip_close(za);
  std::vector<uint8_t> out;
  if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    out.resize(static_cast<size_t>(size));
    zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
  }
  zip_source_free(src);
  return out;
}

// Writes `dir/fileName`: the filler the client expects for that file name, then the archive.
// `fillerName` overrides the name the filler is computed from (a wrong offset).
inline void WritePackage(const std::filesystem::path& dir, const std::string& fileName,
                         const std::vector<Asset>& assets, const std::string& fillerName = {}) {
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> archive = BuildArchive(assets);
  size_t filler = VelHelper::Helper::GetAssetOffsetByName(fillerName.empty() ? fileName : fillerName);
  std::ofstream f(dir / fileName, std::ios::binary | std::ios::trunc);
  std::string pad(filler, '\x5a');
  f.write(pad.data(), static_cast<std::streamsize>(pad.size()));
  f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

inline Asset TemplateAsset(const std::string& name) {
  return {name, "template", nlohmann::json({{"name", name}}).dump()};
}
inline Asset TextAsset(const std::string& name, const std::string& text) { return {name, "text", text}; }

// The manifest asset: packages in order with their full dependency lists.
inline Asset ManifestAsset(const std::vector<std::pair<std::string, std::vector<std::string>>>& packages) {
  nlohmann::json doc = {{"packages", nlohmann::json::array()}};
  for (const auto& [name, deps] : packages) doc["packages"].push_back({{"name", name}, {"dependencies", deps}});
  return {engine::ManifestAsset::kAssetName, "manifest", doc.dump()};
}

// A scriptable stand-in of the hot-update state.
class FakeUpdateState : public VelGame::IAssetUpdateState {
 public:
  std::map<std::string, std::string> waiting;  // file waiting for its download -> substitute
  std::set<std::string> missing;               // files not in the local list
  std::map<std::string, std::string> defaults; // file -> substitute asset name
  bool IsBGDownload(const std::string& fileName, std::string& substitute) override {
    auto it = waiting.find(fileName);
    if (it == waiting.end()) return false;
    substitute = it->second;
    return true;
  }
  bool FileIsExist(const std::string& fileName) override { return missing.count(fileName) == 0; }
  std::string GetDefaultAssetsOrginName(const std::string& fileName) override {
    auto it = defaults.find(fileName);
    return it == defaults.end() ? std::string() : it->second;
  }
};

// A fresh process state and content tree (Android layout) with a resource manager registered.
class Env {
 public:
  Env() {
    engine::SetLogToStderr(false);
    engine::ResetAllState();
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    VelGame::AppLocalization::InstallNameSource();
    VelGame::AssetUpdateState::SetRecorder([this](const std::string& f) { recorded.push_back(f); });
    base = std::filesystem::temp_directory_path() /
           ("resmgr_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::remove_all(base);
    engine::Application::SetStreamingAssetsPath((base / "stream").string());
    engine::Application::SetPersistentDataPath((base / "persist").string());
    VelHelper::Platform::ResetForTests();
    streaming = VelHelper::Platform::AssetStreamingPath();
    persistent = VelHelper::Platform::AssetPersistenPath();
    std::filesystem::create_directories(streaming);
    std::filesystem::create_directories(persistent);
    rm = AppFacade::Instance()->AddManager<VelGame::ResourceManager>(VelGame::Manager::Name::Resource);
  }
  ~Env() {
    engine::ResetAllState();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  std::shared_ptr<FakeUpdateState> InstallFakeState() {
    auto s = std::make_shared<FakeUpdateState>();
    VelGame::AssetUpdateState::Install(s);
    return s;
  }
  size_t RecordCount(const std::string& f) const {
    size_t n = 0;
    for (const auto& r : recorded) n += r == f;
    return n;
  }
  std::string ManifestFile() const { return VelHelper::Platform::AssetsFolder() + ".kpak"; }

  std::filesystem::path base;
  std::string streaming;
  std::string persistent;
  VelGame::ResourceManager* rm = nullptr;
  std::vector<std::string> recorded;

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
};

}  // namespace resfix
