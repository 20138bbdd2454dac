// The process-wide script file loader behind dofile, require and the first script files.
//
// In package mode every file is read through the package reader (the system's chunk rule,
// installed by the script manager) from the registered script packages; otherwise it is read
// from the search folders in order. Registering a package under a name already taken replaces
// the earlier one. Main-thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::lua {

// A loaded content package that holds text assets (the content layer's package implements it).
class ScriptPackage {
 public:
  virtual ~ScriptPackage() = default;
  // The bytes of the text asset of that name, or nothing when the package lacks it.
  virtual std::optional<std::vector<uint8_t>> ReadText(std::string_view assetName) = 0;
};

// A package held in memory (tests, tools): asset name -> bytes.
class MemoryScriptPackage : public ScriptPackage {
 public:
  MemoryScriptPackage() = default;
  explicit MemoryScriptPackage(std::map<std::string, std::vector<uint8_t>, std::less<>> assets)
      : assets_(std::move(assets)) {}
  void Add(std::string name, std::vector<uint8_t> bytes) { assets_[std::move(name)] = std::move(bytes); }
  std::optional<std::vector<uint8_t>> ReadText(std::string_view assetName) override;

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> assets_;
};

class FileLoader {
 public:
  static FileLoader& Instance();

  // Reads a chunk by requested name from the registered packages (package mode).
  using PackageReader = std::function<std::optional<std::vector<uint8_t>>(FileLoader&, std::string_view)>;

  bool beZip = false;  // the package mode flag

  void SetPackageReader(PackageReader reader) { reader_ = std::move(reader); }
  void AddSearchPath(std::string folder);
  void RemoveSearchPath(std::string_view folder);
  const std::vector<std::string>& SearchPaths() const { return searchPaths_; }

  void AddBundle(const std::string& name, std::shared_ptr<ScriptPackage> package);
  void RemoveBundle(std::string_view name);
  ScriptPackage* FindBundle(std::string_view name) const;
  size_t BundleCount() const { return packages_.size(); }

  // The bytes of a script file, or nothing when it is not found.
  std::optional<std::vector<uint8_t>> ReadFile(std::string_view fileName);

  // Forgets packages, folders, reader and the mode (tests).
  void Reset();

 private:
  std::optional<std::vector<uint8_t>> ReadFromFolders(std::string_view fileName) const;

  PackageReader reader_;
  std::vector<std::string> searchPaths_;
  std::map<std::string, std::shared_ptr<ScriptPackage>, std::less<>> packages_;
};

}  // namespace engine::lua
