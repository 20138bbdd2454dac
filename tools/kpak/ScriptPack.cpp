/*
 * Reads the .lua files below a folder, groups them in memory by target package, then writes one
 * package per group. PackScripts walks, encodes and writes, and asks ScriptPackageName where each
 * file goes. Reading finishes before writing starts, so an unreadable source stops the run before
 * any package is written.
 */
#include "tools/kpak/ScriptPack.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/Helper.h"
#include "tools/kpak/Packer.h"

namespace kpak {

namespace fs = std::filesystem;

std::string ScriptPackageName(const std::string& relativePath) {
  std::string package = "in";
  const size_t slash = relativePath.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string folder = VelHelper::ToLowerText(relativePath.substr(0, slash));
    std::replace(folder.begin(), folder.end(), '/', '.');
    package += "." + folder;
  }
  return package + ".kpak";
}

bool PackScripts(const std::string& dir, const std::string& outDir, std::vector<std::string>* written,
                 std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (error) *error = "not a folder: " + dir;
    return false;
  }
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".lua") files.push_back(it->path());
  }
  if (ec) {
    if (error) *error = "cannot list " + dir + ": " + ec.message();
    return false;
  }
  // Directory iteration has no specified order; sorting here, together with the ordered map, keeps
  // asset and package order repeatable.
  std::sort(files.begin(), files.end());
  std::map<std::string, PackageSpec> packages;
  for (const fs::path& p : files) {
    const std::string rel = fs::relative(p, dir).generic_string();
    std::optional<Bytes> bytes = ReadFile(p.string(), error);
    if (!bytes) return false;
    const std::string fileName = p.filename().string();
    const uint8_t key = VelHelper::Helper::GetNameKey(fileName);
    // XOR with the same byte undoes itself, so a reader needs only the file name to restore the
    // text.
    for (uint8_t& b : *bytes) b ^= key;
    packages[ScriptPackageName(rel)].assets.push_back({fileName + ".bytes", engine::AssetKind::Text, std::move(*bytes)});
  }
  fs::create_directories(outDir, ec);
  for (auto& [name, contents] : packages) {
    if (!WritePackage((fs::path(outDir) / name).string(), contents, error)) return false;
    // Added after a successful write, so on failure the list holds just the finished packages.
    if (written) written->push_back(name);
  }
  return true;
}

}  // namespace kpak
