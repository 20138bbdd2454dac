// Build-time application settings shared with the scripts: AppSettings, AssetsSettings and
// RuntimeSettings.
#pragma once
#include <optional>
#include <string>

namespace VelHelper {

class AppSettings {
 public:
  static constexpr bool DebugMode = false;
  static constexpr const char* AppName = "Morvane";
  static constexpr const char* LuaTempDir = "Lua/";
  static constexpr const char* ExtName = ".kpak";
  static constexpr const char* AppPrefix = "Morvane_";
  // A local web endpoint (build setting); no native code reads it.
  static const char* const WebUrl;

  static inline std::string UserId;
  static inline int SocketPort = 0;
  static inline std::string SocketAddress;
  static inline bool LuaBundleMode = false;
  // A desktop override of the protobuf descriptor folder (unset: none).
  static inline std::optional<std::string> test_pc_pb;

  // test_pc_pb when set, else the application's data folder + "/Morvane/Lua/pb/".
  static std::string FrameworkRoot();

  // Turns package mode on: LuaBundleMode and the script loader read chunks from script packages.
  // Spelling kept: scripts call it by this name.
  static void Initiialize();
  // Optional extra listener of the package mode (the script manager may install one).
  static void SetPackageModeHook(void (*hook)(bool on));
  static void ResetForTests();
};

class AssetsSettings {
 public:
  static constexpr const char* AssetFolderOutputPath = "Morvane";
  static void Initiialize() {}
};

class RuntimeSettings {
 public:
  static inline std::string AppVersion = "1";
  static void Initiialize() {}
};

}  // namespace VelHelper
