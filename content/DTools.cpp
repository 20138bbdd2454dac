/*
 * Records which content packages are requested and writes the result as two reports. Install
 * connects the on/off switch and the request recorder; each request then enters SetAsset, which
 * starts the recording if needed, updates the package's record and counts it under the current
 * scene through SetScene. End turns the collected state into both files but does not clear it. All
 * state is static and shared, so Reset is what separates one recording from the next.
 */
#include "content/DTools.h"

#include <filesystem>
#include <fstream>

#include "content/AssetUpdateState.h"
#include "content/BaseData.h"
#include "core/Format.h"
#include "core/Manager.h"
#include "core/Platform.h"
#include "core/script/LuaManager.h"
#include "engine/ResetHooks.h"

namespace Hollin {
namespace {

// Days from 1 January of year 1 to 1 January 1970, times the seconds of a day: 719162 * 86400 =
// 62135596800.
constexpr int64_t kSecondsFromYearOneToEpoch = 62135596800LL;
constexpr const char* kLineEnd = "\n";

// Uses localtime_r, which fills the caller's own tm instead of the static buffer that localtime
// shares between calls.
std::tm LocalTm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Pads to two digits: 7 gives "07" and 12 gives "12". Meant for values from 0 up.
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

std::string TestInfo::ToString() const {
  return name + "|" + std::to_string(call_first_time) + "|" + std::to_string(call_level) + "|" +
         std::to_string(call_total_count);
}

std::time_t DTools::Now() { return clock ? clock() : std::time(nullptr); }

// Adds the zone offset so the result counts local seconds. With an offset of +8 hours, t = 0 gives
// 28800 + 62135596800 = 62135625600.
int64_t DTools::LocalSeconds(std::time_t t) {
  const std::tm tm = LocalTm(t);
  return static_cast<int64_t>(t) + tm.tm_gmtoff + kSecondsFromYearOneToEpoch;
}

std::string DTools::DateText(std::time_t t) {
  const std::tm tm = LocalTm(t);
  return std::to_string(tm.tm_year + 1900) + "/" + std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_mday) + " " +
         std::to_string(tm.tm_hour) + ":" + Two(tm.tm_min) + ":" + Two(tm.tm_sec);
}

// tm counts years from 1900 and months from 0, hence the two additions. 5 March 2024, 09:07
// becomes "20240305-0907".
std::string DTools::Stamp(std::time_t t) {
  const std::tm tm = LocalTm(t);
  return std::to_string(tm.tm_year + 1900) + Two(tm.tm_mon + 1) + Two(tm.tm_mday) + "-" + Two(tm.tm_hour) + Two(tm.tm_min);
}

// A replacement source wins over the scripts. Without one, the script is asked only once the Lua
// manager is initialised, since the call needs a running script state.
int DTools::Level() {
  if (levelSource) return levelSource();
  auto* lua = VelGame::Manager::LuaMgr<VelGame::LuaManager>();
  if (lua == nullptr || !lua->isInit) return 0;
  return lua->Invoke<int>("BaseObjectCtrl", "GetMainPlayerLv");
}

void DTools::Init() {
  if (!enable || bInit) return;
  // Paths set beforehand are kept; only empty ones get the default folder.
  if (PathConfig.empty()) PathConfig = VelHelper::Platform::StreamingPath() + "/Hollin/Config/";
  if (PathData.empty()) PathData = VelHelper::Platform::StreamingPath() + "/Hollin/Data/";
  const std::time_t now = Now();
  start_date = now;
  start_time = LocalSeconds(now);
  bInit = true;
  // SetAsset uses xml without a null test, so it has to exist whenever bInit is true.
  xml = std::make_shared<VelBase::XMLAssetList>();
}

void DTools::SetAsset(const std::string& assetname) {
  if (!enable) return;
  if (!bInit) Init();
  // Tests for the prefix "sc.". The scene changes before SetScene runs below, so a scene package
  // is counted under itself, not under the scene before it.
  if (assetname.rfind("sc.", 0) == 0) curr_scene = assetname;
  const int lv = Level();
  // min_lv starts at 9999999, so the first request sets it whatever the level is.
  if (lv < min_lv) min_lv = lv;
  if (lv > max_lv) max_lv = lv;
  bool known = false;
  for (TestInfo& info : assets_list) {
    if (info.name == assetname) {
      ++info.call_total_count;
      xml->TryAddCall(assetname);
      known = true;
      break;
    }
  }
  if (!known) {
    TestInfo info;
    info.name = assetname;
    // Seconds since Init, not a date: a request 90 seconds after the start stores 90.
    info.call_first_time = static_cast<int>(LocalSeconds(Now()) - start_time);
    info.call_level = lv;
    info.call_total_count = 1;
    assets_list.push_back(info);
    VelBase::MyAsset a;
    a.Name = info.name;
    a.call_first_time = info.call_first_time;
    a.call_total_count = info.call_total_count;
    a.call_level = info.call_level;
    xml->TryAdd(a);
  }
  SetScene(assetname);
}

void DTools::SetScene(const std::string& name) {
  if (!enable) return;
  auto scene = scenes.begin();
  for (; scene != scenes.end(); ++scene)
    if (scene->first == curr_scene) break;
  if (scene == scenes.end()) {
    scenes.emplace_back(curr_scene, std::vector<std::pair<std::string, int>>{});
    // emplace_back may move the vector's storage and always invalidates the end iterator, so the
    // new entry is fetched afresh.
    scene = std::prev(scenes.end());
  }
  for (auto& [pkg, count] : scene->second) {
    if (pkg == name) {
      ++count;
      return;
    }
  }
  scene->second.emplace_back(name, 1);
}

std::string DTools::End() {
  if (!enable) return {};
  if (!bInit) Init();
  const std::time_t now = Now();
  end_time = LocalSeconds(now);
  // The last two slots, {6} and {7}, get -1 because no figure is gathered for them.
  const std::string summary = VelHelper::Format(format, DateText(start_date), DateText(now), end_time - start_time, min_lv, max_lv,
                                                   static_cast<long long>(assets_list.size()), -1, -1);
  // Accurate to the minute: a second End within the same minute yields the same file names and,
  // through trunc, overwrites the first pair.
  const std::string stamp = Stamp(now);

  // The report folder lies under the installed data root; create it when it can be created.
  std::error_code ec;
  // The error_code form does not throw. If the folder cannot be made, the streams below fail to
  // open and the text is dropped quietly.
  std::filesystem::create_directories(PathConfig, ec);

  std::string text;
  text += std::string("#_BASE|") + kLineEnd;
  text += summary + kLineEnd;
  text += "#_ASSETS|" + std::to_string(assets_list.size()) + kLineEnd;
  for (size_t i = 0; i < assets_list.size(); ++i) text += std::to_string(i + 1) + "|" + assets_list[i].ToString() + kLineEnd;
  text += "#_SCENE|" + std::to_string(scenes.size()) + kLineEnd;
  for (const auto& [scene, pkgs] : scenes) {
    std::string line = scene + "|" + std::to_string(pkgs.size()) + "|";
    for (const auto& [pkg, count] : pkgs) line += pkg + "|";
    text += line + kLineEnd;
  }
  {
    std::ofstream out(PathConfig + stamp + "_sb.json", std::ios::binary | std::ios::trunc);
    out << text;
  }
  {
    std::ofstream out(PathConfig + stamp + "_nb.json", std::ios::binary | std::ios::trunc);
    out << (xml ? xml->ToJson(4) : VelBase::XMLAssetList().ToJson(4)) << kLineEnd;
  }
  return stamp;
}

void DTools::Reset() {
  enable = false;
  PathConfig.clear();
  PathData.clear();
  min_lv = 9999999;
  max_lv = 0;
  start_date = 0;
  start_time = 0;
  end_time = 0;
  scenes.clear();
  assets_list.clear();
  xml.reset();
  bInit = false;
  curr_scene = "COMMON";
  levelSource = nullptr;
  clock = nullptr;
}

// Switching on only sets the flag; Init follows with the first request, so a build that stays off
// creates no record list.
void DTools::Install() {
  VelBase::BaseData::SetAssetRecorderSwitch([](bool on) { enable = on; });
  VelGame::AssetUpdateState::SetRecorder([](const std::string& fileName) { SetAsset(fileName); });
}

}  // namespace Hollin

namespace {
// The asset-usage recorder off and empty.
const engine::ResetHook kResetContentUsageRecorder(engine::ResetLayer::Services, "content.usage-recorder", [] {
  Hollin::DTools::Reset();
});
}  // namespace
