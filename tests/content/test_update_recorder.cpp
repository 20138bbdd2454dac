// The asset-usage recorder: its switch, the package and scene records and its two report files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "content/AssetUpdateState.h"
#include "content/BaseData.h"
#include "content/DTools.h"
#include "engine/Log.h"
#include "support/EngineFixture.h"

using Hollin::DTools;
namespace fs = std::filesystem;

namespace {

// A missing file gives an empty vector, and a final newline adds no empty entry, so lines.back()
// is the last written record. Binary mode keeps any carriage return in the text.
std::vector<std::string> Lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

class RecorderTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Stamps and dates are local time: the tests read them in UTC.
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv replaces it, and the optional tells an unset TZ from an
    // empty one, so TearDown can put back exactly what was there.
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The process id keeps test processes running at the same time out of each other's reports.
    dir_ = fs::temp_directory_path() / ("recorder_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The directory is only named here, not created, so OffWritesNothingAndCallsNoScript can take
    // its absence as proof that nothing was written.
    DTools::PathConfig = (dir_ / "Hollin" / "Config").string() + "/";
    now_ = 1767225600;  // a fixed wall clock
    // The lambda reads now_ at each call, so a test moves time forward just by adding seconds to
    // it.
    DTools::clock = [this] { return now_; };
    DTools::levelSource = [this] {
      ++levelCalls_;
      return level_;
    };
  }
  void TearDown() override {
    fs::remove_all(dir_);
    EngineTest::TearDown();
    if (oldTz_) ::setenv("TZ", oldTz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  fs::path Report(const std::string& stamp, const char* suffix) const { return fs::path(DTools::PathConfig) / (stamp + suffix); }

  fs::path dir_;
  std::optional<std::string> oldTz_;
  std::time_t now_ = 0;
  int level_ = 0;
  int levelCalls_ = 0;
};

// Nothing sets enable here, so this also checks that the recorder starts switched off.
TEST_F(RecorderTest, OffWritesNothingAndCallsNoScript) {
  DTools::Init();
  DTools::SetAsset("ui.a.kpak");
  EXPECT_EQ(DTools::End(), "");
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_EQ(levelCalls_, 0);
  EXPECT_TRUE(DTools::assets_list.empty());
}

TEST_F(RecorderTest, PackagesAndScenesInTheTextReport) {
  DTools::enable = true;
  DTools::Init();
  now_ += 5;
  level_ = 12;
  DTools::SetAsset("ui.a.kpak");
  now_ += 3;
  level_ = 14;
  DTools::SetAsset("sc.map1.kpak");
  now_ += 1;
  DTools::SetAsset("ui.a.kpak");
  now_ += 60;
  const std::string stamp = DTools::End();
  EXPECT_EQ(stamp, "20260101-0001");  // 2026-01-01 00:01:09
  EXPECT_EQ(stamp.size(), 13u);
  EXPECT_EQ(stamp[8], '-');

  const auto lines = Lines(Report(stamp, "_sb.json"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "#_BASE|");
  auto at = [&](const std::string& head) { return std::find(lines.begin(), lines.end(), head); };
  auto assets = at("#_ASSETS|2");
  ASSERT_NE(assets, lines.end());
  // The fields are position, name, seconds from Init to the first request, level at that request,
  // and number of requests. The repeat at second 9 with level 14 raises the count to 2 but leaves
  // 5 and 12 as they were.
  EXPECT_EQ(*(assets + 1), "1|ui.a.kpak|5|12|2");
  EXPECT_EQ(*(assets + 2), "2|sc.map1.kpak|8|14|1");
  auto scenes = at("#_SCENE|2");
  ASSERT_NE(scenes, lines.end());
  // Requests made before any scene go under COMMON. The request for sc.map1.kpak opens a record of
  // its own name and is its first entry; the later ui.a.kpak is listed there again although COMMON
  // already has it.
  EXPECT_EQ(*(scenes + 1), "COMMON|1|ui.a.kpak|");
  EXPECT_EQ(*(scenes + 2), "sc.map1.kpak|2|sc.map1.kpak|ui.a.kpak|");
  EXPECT_EQ(scenes + 3, lines.end());

  std::ifstream in(Report(stamp, "_sb.json"), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // The clock moved 5 + 3 + 1 + 60 = 69 seconds between Init and End.
  EXPECT_NE(text.find("总计测试用时：69,"), std::string::npos);
  EXPECT_NE(text.find("最低等级：12,"), std::string::npos);
  EXPECT_NE(text.find("最高等级：14,"), std::string::npos);
  EXPECT_NE(text.find("总计调用资源数量：2,"), std::string::npos);
  EXPECT_NE(text.find("总计加载地图数量：-1,"), std::string::npos);
  EXPECT_NE(text.find("测试开始时间：2026/1/1 0:00:00,"), std::string::npos) << text;

  // The JSON report: the same records as a content file list, in first-request order.
  std::ifstream nb(Report(stamp, "_nb.json"));
  auto j = nlohmann::ordered_json::parse(nb);
  ASSERT_EQ(j["AssetList"].size(), 2u);
  EXPECT_EQ(j["AssetList"][0]["Name"], "ui.a.kpak");
  EXPECT_EQ(j["AssetList"][0]["call_total_count"], 2);
  EXPECT_EQ(j["AssetList"][0]["call_first_time"], 5);
  EXPECT_EQ(j["AssetList"][0]["call_level"], 12);
  EXPECT_EQ(j["AssetList"][0]["Version"], 0);
  EXPECT_EQ(j["AssetList"][1]["Name"], "sc.map1.kpak");
  EXPECT_EQ(j["AssetList"][1]["call_total_count"], 1);
}

// With no request the lowest level keeps its high starting value and the highest stays 0. No
// COMMON record appears either, so the scene count is 0 and its heading is the last line.
TEST_F(RecorderTest, NoRequestsGiveEmptyCountsAndTheInitialLevels) {
  DTools::enable = true;
  const std::string stamp = DTools::End();
  const auto lines = Lines(Report(stamp, "_sb.json"));
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  EXPECT_NE(text.find("最低等级：9999999,"), std::string::npos);
  EXPECT_NE(text.find("最高等级：0,"), std::string::npos);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "#_ASSETS|0"), lines.end());
  EXPECT_EQ(lines.back(), "#_SCENE|0");
  EXPECT_TRUE(fs::exists(Report(stamp, "_nb.json")));
}

TEST_F(RecorderTest, TheBaseConfigurationSwitchAndThePackageRequestsReachIt) {
  DTools::Install();
  // Before the scripts' base file has run the level is 0 (no level source, no script manager).
  DTools::levelSource = nullptr;
  VelGame::AssetUpdateState::Record("ui.a.kpak");
  EXPECT_TRUE(DTools::assets_list.empty());
  DTools::enable = true;
  VelGame::AssetUpdateState::Record("ui.a.kpak");
  ASSERT_EQ(DTools::assets_list.size(), 1u);
  EXPECT_EQ(DTools::assets_list[0].call_level, 0);
  // The record's own text has no leading position number; that is added in the report line.
  EXPECT_EQ(DTools::assets_list[0].ToString(), "ui.a.kpak|0|0|1");
}

TEST_F(RecorderTest, StampAndDateTexts) {
  struct Row {
    std::time_t t;
    const char* stamp;
    const char* date;
  };
  // The stamp drops the seconds, so 23:59:59 becomes 2359. The date text pads minutes and seconds
  // but not month, day or hour, which runs to 23.
  const Row rows[] = {
      {1767225600, "20260101-0000", "2026/1/1 0:00:00"},
      {1798761599, "20261231-2359", "2026/12/31 23:59:59"},
      {951829625, "20000229-1307", "2000/2/29 13:07:05"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DTools::Stamp(r.t), r.stamp) << r.t;
    EXPECT_EQ(DTools::DateText(r.t), r.date) << r.t;
  }
}

// This test stands outside the fixture and so runs in the machine's own time zone. An offset of
// one hour east, for example, must give 62135596800 + 3600.
TEST(RecorderClock, LocalSecondsCountFromYearOne) {
  // 1970-01-01 00:00 UTC is 62135596800 s after 0001-01-01 00:00; local time adds its offset.
  std::tm tm{};
  std::time_t zero = 0;
  localtime_r(&zero, &tm);
  EXPECT_EQ(DTools::LocalSeconds(0), 62135596800LL + tm.tm_gmtoff);
}

}  // namespace
