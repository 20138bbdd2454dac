/*
 * Fetches the bytes of a script by name from one of two sources, picked by beZip. In package mode
 * the installed reader is handed this loader along with the name, so it can look packages up
 * through FindBundle; otherwise the name is vetted and tried against the search folders. An empty
 * name, a missing reader or a file found in no folder gives nullopt. The mode, reader, folders and
 * packages live in one shared instance, which a reset hook clears together with the VM's sinks.
 */
#include "engine/lua/FileLoader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/ResetHooks.h"
#include "engine/lua/LuaState.h"

namespace engine::lua {

std::optional<std::vector<uint8_t>> MemoryScriptPackage::ReadText(std::string_view assetName) {
  auto it = assets_.find(assetName);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

namespace {
// A fresh process: no package mode, reader, search folders or packages, and the script VM's
// print and miss-notice sinks unset (the state uses the engine log then).
const engine::ResetHook kReset(engine::ResetLayer::Scripts, "lua.files-and-sinks", [] {
  FileLoader::Instance().Reset();
  SetPrintSink(nullptr);
  SetDebugLog(nullptr);
  SetDebugLogEnabled(true);
});
}  // namespace

FileLoader& FileLoader::Instance() {
  static FileLoader loader;
  return loader;
}

void FileLoader::AddSearchPath(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // The loop above stops at one character, so "/" survives as the root and only an empty argument
  // is dropped here.
  if (folder.empty()) return;
  if (std::find(searchPaths_.begin(), searchPaths_.end(), folder) == searchPaths_.end()) {
    searchPaths_.push_back(std::move(folder));
  }
}

void FileLoader::RemoveSearchPath(std::string_view folder) {
  std::erase_if(searchPaths_, [&](const std::string& s) { return s == folder; });
}

void FileLoader::AddBundle(const std::string& name, std::shared_ptr<ScriptPackage> package) {
  if (!package) return;
  packages_[name] = std::move(package);
}

void FileLoader::RemoveBundle(std::string_view name) {
  auto it = packages_.find(name);
  if (it != packages_.end()) packages_.erase(it);
}

// The map keeps ownership: the pointer may dangle once the package is removed, replaced or reset.
ScriptPackage* FileLoader::FindBundle(std::string_view name) const {
  auto it = packages_.find(name);
  return it == packages_.end() ? nullptr : it->second.get();
}

std::optional<std::vector<uint8_t>> FileLoader::ReadFile(std::string_view fileName) {
  if (fileName.empty()) return std::nullopt;
  if (beZip) {
    // There is no fallback to the search folders in package mode.
    if (!reader_) return std::nullopt;
    return reader_(*this, fileName);
  }
  return ReadFromFolders(fileName);
}

namespace {
// A script name may only name a file below a search folder: no absolute paths, no "..".
bool SafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // Using <= also checks an empty last segment. "a/../b" splits into "a", ".." and "b" and is
  // refused, while "a..b" is one segment and passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return name.find('\0') == std::string_view::npos;
}
}  // namespace

std::optional<std::vector<uint8_t>> FileLoader::ReadFromFolders(std::string_view fileName) const {
  if (!SafeRelativeName(fileName)) return std::nullopt;
  std::string name(fileName);
  // "ui/main" becomes "ui/main.lua". The length test comes first because size() - 4 would wrap
  // around for shorter names.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".lua") != 0) name += ".lua";
  for (const auto& folder : searchPaths_) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    // A folder without the file is skipped, so the earliest folder that has it wins.
    if (!in) continue;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return std::nullopt;
}

void FileLoader::Reset() {
  beZip = false;
  reader_ = nullptr;
  searchPaths_.clear();
  packages_.clear();
}

}  // namespace engine::lua
