// AppLocalization: the current language and the registry of content packages that have a
// variant for a language ("_" + language + "." + package file name in the manifest).
#pragma once
#include <map>
#include <string>

namespace VelGame {

class AppLocalization {
 public:
  // language code -> package file names with a variant for it (the byte is always 0)
  static inline std::map<std::string, std::map<std::string, unsigned char>> local_assets;
  static inline std::string Localization = "cn";
  static inline std::string LocalizationOwned = "cn_en";

  // Calls the script function applocalLua.InitLocalLanguage (the scripts choose the language).
  static void InitBase();
  static void InitLocal() { local_assets.clear(); }
  // Registers a manifest name "_<lang>.<package>"; a name without '.' is not registered.
  static void SetLocal(const std::string& assetName);
  // The current language when it has a variant of that package, else "".
  static std::string GetLocalizationName(const std::string& aName);

  // Installs GetLocalizationName as the variant source of Helper::GetAssetName.
  static void InstallNameSource();
  static void ResetForTests();
};

}  // namespace VelGame
