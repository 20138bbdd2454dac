// What the resource manager and the pools ask of the hot-update manager: whether a package
// file still waits for its background download (and its substitute from
// "assets_default.txt"), whether a file is in the local file list, and the substitute asset
// name of a file. The hot-update manager installs its implementation; until then nothing
// waits, every file counts as present and no file has a substitute.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace VelGame {

class IAssetUpdateState {
 public:
  virtual ~IAssetUpdateState() = default;
  // True when `fileName` still waits for its background download; `substitute` is then the
  // package file to use instead ("" when none is named).
  virtual bool IsBGDownload(const std::string& fileName, std::string& substitute) = 0;
  // True when the file is in the local file list (installed or downloaded).
  virtual bool FileIsExist(const std::string& fileName) = 0;
  // The substitute asset name (template and pool name) of a package file, "" when none.
  virtual std::string GetDefaultAssetsOrginName(const std::string& fileName) = 0;
};

// The state used before the hot-update manager installs its own: nothing waits.
class NoUpdateState : public IAssetUpdateState {
 public:
  bool IsBGDownload(const std::string&, std::string& substitute) override {
    substitute.clear();
    return false;
  }
  bool FileIsExist(const std::string&) override { return true; }
  std::string GetDefaultAssetsOrginName(const std::string&) override { return {}; }
};

class AssetUpdateState {
 public:
  // The installed state (never null: the NoUpdateState when none is installed).
  static IAssetUpdateState& Get();
  // Installs a state; null restores the default.
  static void Install(std::shared_ptr<IAssetUpdateState> state);

  // The asset-usage recorder: told the file name of every package load request. Empty: none.
  using Recorder = std::function<void(const std::string& fileName)>;
  static void SetRecorder(Recorder recorder);
  static void Record(const std::string& fileName);
};

}  // namespace VelGame
