// BaseData: the start-up configuration as read from the installed "BaseConfig.kpak" and
// "language.txt". Every field is open to the scripts for reading and writing.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "content/ConfigRecords.h"

namespace VelBase {

class BaseData {
 public:
  static inline APPType appType = APPType::Development;
  static inline APPNetType appNetType = APPNetType::Local;
  static inline std::vector<BaseURLInfo> OtherInfo;
  static inline int PlatformRechargeType = 1;
  static inline std::vector<BaseURLInfo> baseURLList;
  static inline std::string GameBaseVersion;
  static inline std::string Language;

  // Reads "language.txt" and "BaseConfig.kpak" from the installed data folder and applies the
  // selected configuration entry (log switches and the asset-usage recorder included).
  static void InitBaseData_();
  static std::string GetURLStringByID(int id) { return FindURLString(baseURLList, id); }
  static std::string GetOtherInfoStringByID(int id) { return FindURLString(OtherInfo, id); }

  // The installed data folder with a trailing '/'.
  static std::string InstalledFolder();
  // Switch of the asset-usage recorder (installed by its owner; no call while unset).
  static void SetAssetRecorderSwitch(std::function<void(bool on)> sw);
  static bool AssetRecorderRequested() { return assetRecorderRequested_; }

  static void ResetForTests();

 private:
  static inline bool assetRecorderRequested_ = false;
};

}  // namespace VelBase
