// DTools: the asset-usage recorder of test builds. It records which content packages the
// client asks for (first request time and player level, request count, the scene they were
// asked under) and writes two report files at quit: PathConfig + "yyyyMMdd-HHmm_sb.json" (line
// text) and PathConfig + "yyyyMMdd-HHmm_nb.json" (the records as a content file list).
// Off unless the base configuration switches it on; while off every call returns at once.
// Main thread only.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/XMLAssetList.h"

namespace Hollin {

struct TestInfo {
  std::string name;
  int call_first_time = 0;
  int call_level = 0;
  int call_total_count = 0;
  // name|call_first_time|call_level|call_total_count
  std::string ToString() const;
};

class DTools {
 public:
  static inline bool enable = false;
  // Folders under the installed data root; filled at the first Init when empty.
  static inline std::string PathConfig;
  static inline std::string PathData;
  static constexpr const char* format =
      "\r\n\t\t测试开始时间：{0},\r\n\t\t测试结束时间：{1},\r\n\t\t总计测试用时：{2},\r\n\t\t\r\n\t\t最低等级：{3},"
      "\r\n\t\t最高等级：{4},\r\n\r\n\t\t总计调用资源数量：{5},\r\n\t\t总计加载地图数量：{6},\r\n\t\t总计加载资源大小：{7}"
      "\r\n\t\t";
  static inline int min_lv = 9999999;
  static inline int max_lv = 0;
  static inline std::time_t start_date = 0;
  static inline int64_t start_time = 0;
  static inline int64_t end_time = 0;
  // scene package -> (package -> requests), scenes and packages in the order first seen.
  static inline std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> scenes;
  // package -> record, in the order of first request.
  static inline std::vector<TestInfo> assets_list;
  static inline std::shared_ptr<VelBase::XMLAssetList> xml;
  static inline bool bInit = false;
  static inline std::string curr_scene = "COMMON";

  static void Init();
  static void SetAsset(const std::string& assetname);
  static void SetScene(const std::string& name);
  // Writes both report files; returns the stamp used ("" when off).
  static std::string End();

  // The player level of a request: BaseObjectCtrl.GetMainPlayerLv while the scripts' base file
  // has run, else 0. Tests may replace it.
  static inline std::function<int()> levelSource;
  // Local wall clock (seconds since the Unix epoch); tests may replace it.
  static inline std::function<std::time_t()> clock;

  // Whole seconds of the local clock counted from the first day of year 1.
  static int64_t LocalSeconds(std::time_t t);
  // "yyyy/M/d H:mm:ss" in local time.
  static std::string DateText(std::time_t t);
  // "yyyyMMdd-HHmm" in local time.
  static std::string Stamp(std::time_t t);

  // Back to the initial state (switch off, nothing recorded, hooks cleared).
  static void Reset();

  // Installs the switch of the base configuration and the resource manager's request recorder.
  static void Install();

 private:
  static std::time_t Now();
  static int Level();
};

}  // namespace Hollin
