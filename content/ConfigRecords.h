// Records of the start-up configuration, the application configuration, the application info
// and the notices, with their JSON keys exactly as the files carry them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/DataRecord.h"

namespace VelBase {

// The numbers are fixed because configuration records carry the type as a plain int
// (BaseInfo::AppType). DataManager::LoadAppConfig reads the installed application configuration
// for Development; under another value it drops the one it holds.
enum class APPType : int { Development = 1, Distribute = 2 };
enum class APPNetType : int { Local = 1, Real = 2 };

struct BaseURLInfo {
  int ID = 0;
  std::string StrInfo;
  // Hands each key and the member itself to the visitor, so one list serves reading, writing and
  // the script properties. A member left out here stays at its default and is unknown to them all.
  // The method is not const, so even a visitor that only reads needs a mutable record.
  template <class V> void Fields(V& v) { v("ID", ID); v("StrInfo", StrInfo); }
};

// First entry of that id, else "".
std::string FindURLString(const std::vector<BaseURLInfo>& list, int id);

struct BaseInfo {
  int ConfigID = 0;
  int AppType = 0;
  int Log = 0;
  int AppNetType = 0;
  // Starts at 1, unlike its neighbours, so a record that nobody fills still reports 1.
  int PlatformRechargeType = 1;
  std::vector<BaseURLInfo> OtherInfo;
  std::vector<BaseURLInfo> ConfigStr;
  template <class V> void Fields(V& v) {
    v("ConfigID", ConfigID); v("AppType", AppType); v("Log", Log); v("AppNetType", AppNetType);
    v("PlatformRechargeType", PlatformRechargeType); v("OtherInfo", OtherInfo); v("ConfigStr", ConfigStr);
  }
  // Searches ConfigStr only; an id that stands just in OtherInfo gives "".
  std::string GetURLStringByID(int id) const { return FindURLString(ConfigStr, id); }
};

struct XMLBaseConfig {
  int ConfigID = 0;
  std::string GameBaseVersion;
  std::vector<BaseInfo> Config;
  std::string TTDataURL;
  std::string BackYuMing;
  std::vector<BaseURLInfo> URLInfo;
  template <class V> void Fields(V& v) {
    v("ConfigID", ConfigID); v("GameBaseVersion", GameBaseVersion); v("Config", Config);
    v("TTDataURL", TTDataURL); v("BackYuMing", BackYuMing); v("URLInfo", URLInfo);
  }
  // Searches this record's own URLInfo and does not descend into the ConfigStr lists of the Config
  // entries.
  std::string GetURLStringByID(int id) const { return FindURLString(URLInfo, id); }
};

struct MyURL {
  int Type = 0;
  std::string URL;
  template <class V> void Fields(V& v) { v("Type", Type); v("URL", URL); }
};

struct XMLNet {
  int Type = 0;
  std::string Ip;
  int Port = 0;
  template <class V> void Fields(V& v) { v("Type", Type); v("Ip", Ip); v("Port", Port); }
};

struct XMLVersion {
  std::string ShowVersion;
  // Spelling kept: the server's configuration files use this key.
  std::string AppVesion;
  template <class V> void Fields(V& v) { v("ShowVersion", ShowVersion); v("AppVesion", AppVesion); }
};

struct XMLAppConfig {
  int GameType = 0;
  int NetType = 0;
  int GMType = 0;
  std::vector<MyURL> UrlList;
  std::vector<XMLNet> NetList;
  // A nested record: the visitor receives the whole XMLVersion under "Version" and has to walk
  // that record's own Fields to reach the two strings.
  XMLVersion Version;
  std::string Loading;
  int HaveBackgroundDownloadReward = 0;
  template <class V> void Fields(V& v) {
    v("GameType", GameType); v("NetType", NetType); v("GMType", GMType); v("UrlList", UrlList);
    v("NetList", NetList); v("Version", Version); v("Loading", Loading);
    v("HaveBackgroundDownloadReward", HaveBackgroundDownloadReward);
  }
  // URL of the first entry of that type, else "".
  std::string GetURLByType(int type) const;
  // "___Version:[ShowVersion]-[AppVesion]".
  std::string ToString() const;
};

struct SwitchInfo {
  int ID = 0;
  int CanShow = 0;
  // FunctionCanUseFromAppInfo accepts exactly 1. An entry left at the default 0 therefore blocks
  // its function, while an id with no entry at all stays usable.
  int CanUse = 0;
  template <class V> void Fields(V& v) { v("ID", ID); v("CanShow", CanShow); v("CanUse", CanUse); }
};

struct AppConfig_Info {
  // Order matters when an id occurs twice: the lookup stops at the first entry with that id.
  std::vector<SwitchInfo> MySwitch;
  std::string Notice;
  template <class V> void Fields(V& v) { v("MySwitch", MySwitch); v("Notice", Notice); }
};

struct XMLNoticeTips {
  int Num = 0;
  // Spelling kept: the server's configuration files use this key.
  std::string NoticName;
  std::string NoticContentID;
  template <class V> void Fields(V& v) { v("Num", Num); v("NoticName", NoticName); v("NoticContentID", NoticContentID); }
};

struct AppConfig_ListNotice {
  std::string LanguageType;
  std::vector<XMLNoticeTips> NoticeTips;
  template <class V> void Fields(V& v) { v("LanguageType", LanguageType); v("NoticeTips", NoticeTips); }
};

// Three levels deep: LanguageList holds one entry per LanguageType, and each entry holds its own
// NoticeTips rows.
struct AppConfig_Notice {
  std::vector<AppConfig_ListNotice> LanguageList;
  template <class V> void Fields(V& v) { v("LanguageList", LanguageList); }
};

// Records of the packaging side; the client carries them but never reads or writes them.
struct BuildAssetInfo {
  std::string FileName;
  uint64_t FileTime = 0;
  template <class V> void Fields(V& v) { v("FileName", FileName); v("FileTime", FileTime); }
};
struct BuildAssetList {
  // The member and its key are lower case here, while the similar list in SmallPackageXml is
  // "AssetList"; the two keys are not interchangeable.
  std::vector<BuildAssetInfo> asset;
  template <class V> void Fields(V& v) { v("asset", asset); }
};
struct SmallPackageInfo {
  uint32_t Version = 0;
  std::string FileName;
  template <class V> void Fields(V& v) { v("Version", Version); v("FileName", FileName); }
};
struct SmallPackageXml {
  std::vector<SmallPackageInfo> AssetList;
  template <class V> void Fields(V& v) { v("AssetList", AssetList); }
};
struct UpSetInfo {
  std::string FileName;
  int UpdateState = 0;
  template <class V> void Fields(V& v) { v("FileName", FileName); v("UpdateState", UpdateState); }
};
struct UpdateFileSet {
  std::vector<UpSetInfo> UpSList;
  template <class V> void Fields(V& v) { v("UpSList", UpSList); }
};

}  // namespace VelBase
