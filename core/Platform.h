// Platform: the platform folder and the content roots of the running platform.
#pragma once
#include <optional>
#include <string>

namespace VelHelper {

class Platform {
 public:
  static constexpr const char* StartMovieBaseName = "Start";
  // A desktop override of the read-only content folder (unset: none).
  static inline std::optional<std::string> test_pc_streaming;

  // Sets the target frame rate to 30 and running in the background on.
  static bool Check();
  // The content folder of the current platform ("android", "ios", "osx", "windows", "web").
  // Any other platform logs "RuntimePlatform error: <name>" and gives an empty folder.
  static std::string AssetsFolder();
  static std::string StreamingPath();
  // Spelling kept: scripts call it by this name.
  static std::string PersistenPath();
  static std::string MobilePersistentPath();
  // PersistenPath/StreamingPath + "/Morvane/" + AssetsFolder + "/", computed at the first read.
  // Spelling kept: scripts call it by this name.
  static std::string AssetPersistenPath();
  static std::string AssetStreamingPath();
  static std::string StartMovieName();
  // Forgets the cached content roots (tests, and the host after it changes the folders).
  static void ResetForTests();
};

}  // namespace VelHelper
