/*
 * Checks the text, time, file and device functions of Helper against fixed inputs with known
 * results. HelperTextTest supplies what those functions depend on: a table of format texts looked
 * up by id, and a clock read from now_, so a test moves server time on by adding to that member.
 * HelperFilesTest builds on it with a small folder tree on disk, made and deleted around each
 * test. Log output is checked through LogCapture objects, which have to exist before the call
 * whose lines they gather.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/Global.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/lua/LuaError.h"
#include "support/EngineFixture.h"

using engine::Application;
using VelGame::Global;
using VelHelper::DateTime;
using VelHelper::Helper;

namespace {

class HelperTextTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    VelHelper::LOG::ApplyLogLevel(2);
    Global::SetMonotonicClockForTests([this] { return now_; });
    Global::ResetForTests();  // the login stamp on the test's clock
    texts_ = {{500016, "{0:00}:{1:00}:{2:00}"}, {510100, "{0}d{1}h"}, {510101, "{0}h{1}m"}, {510102, "{0}m{1}s"},
              {510103, "{0}s"},   {512520, "{0}D"},   {190968, "{0}H"},   {571001, "{0}M"},
              {510629, "{0}:{1}:{2}"}, {510630, "{0}:{1}"}, {545231, "{0}万"}, {100, "Room {0} of {1}"},
              {200, "Gold"}};
    Helper::SetStringTextSource([this](int id) {
      auto it = texts_.find(id);
      return it == texts_.end() ? std::string() : it->second;
    });
  }
  uint64_t now_ = 1000;
  std::map<int, std::string> texts_;
};

TEST_F(HelperTextTest, Durations) {
  struct Row {
    long long t;
    const char* all;
    const char* str;
    const char* big;
    const char* neu;
  };
  // Negative input counts as zero. GetTimeShowAll lets the hours grow past 24, so 90061 gives
  // 25:01:01, while TimeToStringNew drops whole days: 90061 less 86400 leaves 3661, hence 1:1:1,
  // and exactly 86400 leaves nothing and gives an empty text.
  const Row rows[] = {
      {-5, "00:00:00", "0s", "0s", ""},
      {0, "00:00:00", "0s", "0s", ""},
      {59, "00:00:59", "59s", "59s", "0:59"},
      {60, "00:01:00", "1m0s", "1M", "1:0"},
      {3600, "01:00:00", "1h0m", "1H", "1:0:0"},
      {3725, "01:02:05", "1h2m", "1H", "1:2:5"},
      {90061, "25:01:01", "1d1h", "1D", "1:1:1"},
      {86400, "24:00:00", "1d0h", "1D", ""},
      {86460, "24:01:00", "1d0h", "1D", "1:0"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Helper::GetTimeShowAll(r.t), r.all) << r.t;
    EXPECT_EQ(Helper::TimeToString(r.t), r.str) << r.t;
    EXPECT_EQ(Helper::TimeToStringByBig(r.t), r.big) << r.t;
    EXPECT_EQ(Helper::TimeToStringNew(r.t), r.neu) << r.t;
  }
  // With 2 the hour group is left out when it is zero, so 125 becomes 02:05; with 0 it stays.
  // 360000 seconds are 100 hours, and the group widens to three digits instead of wrapping.
  EXPECT_EQ(Helper::SetLastTimeShow(3725, 2), "01:02:05");
  EXPECT_EQ(Helper::SetLastTimeShow(125, 2), "02:05");
  EXPECT_EQ(Helper::SetLastTimeShow(-5, 0), "00:00:00");
  EXPECT_EQ(Helper::SetLastTimeShow(125, 0), "00:02:05");
  EXPECT_EQ(Helper::SetLastTimeShow(360000, 2), "100:00:00");
}

TEST_F(HelperTextTest, ServerClockTimes) {
  const long long at = 1709992987000LL;  // 2024-03-09 14:03:07
  Global::SetServerTime(at);
  DateTime t = Helper::GetServerUTCTime();
  EXPECT_EQ(t.Year(), 2024);
  EXPECT_EQ(t.Month(), 3);
  EXPECT_EQ(t.Day(), 9);
  EXPECT_EQ(t.Hour(), 14);
  // Server time runs on with the monotonic clock: 14:03:07 plus 1.5 s is 14:03:08.5, and Second()
  // drops the half.
  now_ += 1500;
  EXPECT_EQ(Helper::GetServerUTCTime().Second(), 8);
  EXPECT_EQ(Helper::GetServerUTCTime(0).Year(), 1970);

  EXPECT_TRUE(Helper::CheckTime_SameDay(DateTime::FromCivil(2024, 3, 9, 0, 0, 1).ms));
  EXPECT_FALSE(Helper::CheckTime_SameDay(DateTime::FromCivil(2024, 3, 10).ms));
  EXPECT_FALSE(Helper::CheckTime_SameDay(DateTime::FromCivil(2023, 3, 9).ms));

  EXPECT_EQ(Helper::GetServerUTCTimeForLog(0, "yyyy-MM-dd HH:mm:ss"), "1970-01-01 00:00:00");
  EXPECT_EQ(Helper::GetServerUTCTimeForLog(1709992987u, "yyyy/MM/dd HH:mm"), "2024/03/09 14:03");
  EXPECT_DOUBLE_EQ(Helper::GetUnixUTCTimeStamp(2024, 3, 9, 14, 3, 7), 1709992987.0);
  EXPECT_DOUBLE_EQ(Helper::GetUnixUTCTimeStamp(1970, 1, 1, 0, 0, 0), 0.0);
  // A date that is not on the calendar is refused with an argument error instead of rolling over
  // into the next month or year.
  EXPECT_THROW(Helper::GetUnixUTCTimeStamp(2023, 2, 29, 0, 0, 0), engine::lua::ArgError);
  EXPECT_THROW(Helper::GetUnixUTCTimeStamp(2024, 13, 1, 0, 0, 0), engine::lua::ArgError);
  EXPECT_DOUBLE_EQ(Helper::GetUnixUTCTimeStamp(2024, 2, 29, 0, 0, 0), 1709164800.0);

  // The second argument adds days to a base in seconds. A base of 0 means the current server date,
  // so the 9th plus one day is the 10th; 86400 is 2 January 1970, and minus one day leads back to
  // the 1st.
  EXPECT_EQ(Helper::CalculationActiveTime("yyyy-MM-dd", 1, 0), "2024-03-10");
  EXPECT_EQ(Helper::CalculationActiveTime("yyyy-MM-dd", -1, 86400), "1970-01-01");
  EXPECT_EQ(Helper::CalculationActiveTime("dd HH", 0, 86400 + 3600), "02 01");
}

// The result is the server's seconds less the device's offset from UTC: zero offset leaves
// 1709992987, and eight hours east takes off 28800 to give 1709964187. tzset has to follow each
// change of TZ for the C library to take it over.
TEST_F(HelperTextTest, ServerSecondsShiftedByTheDeviceZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; from here on old only tells
  // whether TZ was set.
  std::string saved = old ? old : "";
  Global::SetServerTime(1709992987000ULL);
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(Helper::GetServerUTCTime_Sec(), 1709992987u);
  setenv("TZ", "CST-8", 1);  // eight hours east of UTC, no daylight saving
  tzset();
  EXPECT_EQ(Helper::GetServerUTCTime_Sec(), 1709992987u - 8 * 3600);
  // TZ belongs to the whole process, so it is put back for later tests; if it was unset it has to
  // be removed again.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// The input is a number, an underscore and arguments split by the full-width comma. With false the
// arguments fill text 100 and $ plus the number is added; with true only the arguments come back.
TEST_F(HelperTextTest, CompoundDisplayTexts) {
  struct Row {
    // A std::string, since one row holds a NUL in the middle and must be built with its length of
    // 16 bytes; what follows the NUL does not reach the result.
    std::string des;
    bool value;
    const char* expected;
  };
  // #123456 is divided by 10000 and put into text 545231, giving 12.3456万, and $200 is replaced by
  // text 200, Gold. An argument that does not parse, such as #x1, stays as written, and a prefix
  // that is no number counts as 0. A leading empty argument is dropped, but one in the middle is
  // kept.
  const Row rows[] = {
      {"", false, "Room {0} of {1}$0"},
      {"", true, ""},
      {"5", false, "$0"},
      {"5", true, ""},
      {"5_", false, "Room {0} of {1}$5"},
      {"5_", true, ""},
      {"7_#123456，$200", false, "Room 12.3456万 of Gold$7"},
      {"7_#123456，$200", true, "12.3456万，Gold"},
      {"7_abc，#x1", false, "Room abc of #x1$7"},
      {std::string("3_a，b\0junk，c", 16), false, "Room a of b$3"},
      {"x_a，b", false, "Room a of b$0"},
      {"7_，a", true, "a"},
      {"7_a，，b", true, "a，，b"},
  };
  for (const Row& r : rows) EXPECT_EQ(Helper::DisposRoomString(r.des, 100, r.value), r.expected) << r.des;
  // Too few parts for the format: the raw format text stays (and the error is logged).
  engine::LogCapture cap;
  EXPECT_EQ(Helper::DisposRoomString("9_only", 100, false), "Room {0} of {1}$9");
  EXPECT_TRUE(cap.Contains("bad format", engine::LogLevel::Error));
}

// Colours nest, so [-] closes the innermost open one, and colours still open at the end of the
// text get their closing tags there. A [-] with nothing open, or a bracket that is no complete hex
// colour, stays as text.
TEST_F(HelperTextTest, ColourMarkupConversion) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"", ""},
      {"[ff0000]red", "<color=#ff0000>red</color>"},
      {"a[-]b", "a[-]b"},
      {"[b]x[/b]", "<b>x</b>"},
      {"[FF0000]a[-]b[00ff00]c", "<color=#FF0000>a</color>b<color=#00ff00>c</color>"},
      {"[ff0000][00ff00]x[-]y", "<color=#ff0000><color=#00ff00>x</color>y</color>"},
      {"[ff00zz]x", "[ff00zz]x"},
      {"[ff0000", "[ff0000"},
  };
  for (const Row& r : rows) EXPECT_EQ(Helper::BrakToVesk(1, r.in), r.out) << r.in;

  Helper::ErrorLanguageNum = 0;
  Helper::ErrorLanguageInfo.clear();
  // One colour is opened and two are closed, so the text comes back unconverted and the report
  // line holds the id, the opens and the closes: 5,1,2.
  EXPECT_EQ(Helper::BrakToVesk(5, "[ff0000]a[-][-]"), "[ff0000]a[-][-]");
  EXPECT_EQ(Helper::ErrorLanguageNum, 1);
  EXPECT_EQ(Helper::ErrorLanguageInfo, "语言包格式错误:5,1,2\n");
  VelHelper::LOG::ApplyLogLevel(0);
  EXPECT_EQ(Helper::BrakToVesk(6, "[ff0000]a[-][-]"), "[ff0000]a[-][-]");
  EXPECT_EQ(Helper::ErrorLanguageNum, 1);
}

TEST_F(HelperTextTest, LanguageTableConversion) {
  // A backslash followed by n becomes a newline. A ^ does too, but only in a text that also has
  // the first form, so entry 4 gets two breaks and x^y in entry 3 stays.
  std::vector<std::pair<int, std::string>> table = {
      {1, "[ff0000]a\\nb"}, {2, ""}, {3, "x^y"}, {4, "p^q\\nr"}, {5, "[ff0000]a[-][-]"}};
  Helper::ErrorLanguageNum = 9;
  engine::LogCapture cap;
  Helper::BrakToVesk(table, "tw");
  EXPECT_EQ(table[0].second, "<color=#ff0000>a\nb</color>");
  EXPECT_EQ(table[1].second, "");
  EXPECT_EQ(table[2].second, "x^y");
  EXPECT_EQ(table[3].second, "p\nq\nr");
  EXPECT_EQ(Helper::ErrorLanguageNum, 2);
  EXPECT_EQ(Helper::ErrorLanguageInfo, "String is NuLL ID:2  Str IS : \n语言包格式错误:5,1,2\n");
  EXPECT_TRUE(cap.Contains("tw  地區错误的语言包信息，錯誤數量2\n", engine::LogLevel::Error));
  // A clean table logs nothing and resets the report.
  std::vector<std::pair<int, std::string>> clean = {{1, "ok"}};
  engine::LogCapture cap2;
  Helper::BrakToVesk(clean, "tw");
  EXPECT_EQ(Helper::ErrorLanguageNum, 0);
  EXPECT_EQ(cap2.Entries().size(), 0u);
  // With error logging off the report is still gathered, but not written.
  std::vector<std::pair<int, std::string>> broken = {{2, ""}};
  // An empty text is counted even at level 0, unlike the unbalanced colours at the end of the
  // previous test.
  VelHelper::LOG::ApplyLogLevel(0);
  engine::LogCapture cap3;
  Helper::BrakToVesk(broken, "tw");
  EXPECT_EQ(Helper::ErrorLanguageNum, 1);
  EXPECT_EQ(cap3.Entries().size(), 0u);
}

class HelperFilesTest : public HelperTextTest {
 protected:
  void SetUp() override {
    HelperTextTest::SetUp();
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // aborted run may have left under the same id.
    dir_ = std::filesystem::temp_directory_path() / ("core_helper_files_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "sub" / "deep");
    std::ofstream(dir_ / "a.txt") << "a";
    std::ofstream(dir_ / "b.txt") << "b";
    std::ofstream(dir_ / "sub" / "c.txt") << "c";
    std::ofstream(dir_ / "sub" / "deep" / "d.txt") << "d";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    HelperTextTest::TearDown();
  }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }
  std::filesystem::path dir_;
};

TEST_F(HelperFilesTest, Listings) {
  std::string d = dir_.string();
  EXPECT_EQ(Helper::GetFiles(d), (std::vector<std::string>{P("a.txt"), P("b.txt")}));
  EXPECT_EQ(Helper::GetFiles("file://" + d), (std::vector<std::string>{P("a.txt"), P("b.txt")}));
  EXPECT_EQ(Helper::GetDirectorys(d), (std::vector<std::string>{P("sub")}));
  // The folder exists, so the missing result comes from the second argument: 3 selects no kind of
  // listing.
  EXPECT_EQ(Helper::GetSubNames(d, 3), std::nullopt);
  EXPECT_EQ(Helper::GetAllFiles(d),
            (std::vector<std::string>{P("a.txt"), P("b.txt"), P("sub/c.txt"), P("sub/deep/d.txt")}));
  EXPECT_EQ(Helper::GetAllFilesOnlyTop(P("sub")), (std::vector<std::string>{P("sub/c.txt")}));
  {
    engine::LogCapture cap;
    EXPECT_EQ(Helper::GetFiles(P("missing")), std::nullopt);
    EXPECT_TRUE(cap.Contains("Not found this path: " + P("missing"), engine::LogLevel::Error));
  }
  {
    engine::LogCapture cap;
    EXPECT_EQ(Helper::GetAllFiles(P("missing")), std::nullopt);
    EXPECT_EQ(cap.Entries().size(), 0u);
  }
}

// The path is returned whether or not the folder could be made, so a caller learns of a failure
// only from the log or by looking at the disk.
TEST_F(HelperFilesTest, CreateDirectory) {
  EXPECT_EQ(Helper::CreateDirectory(P("x/y/z")), P("x/y/z"));
  EXPECT_TRUE(std::filesystem::is_directory(P("x/y/z")));
  engine::LogCapture cap;
  EXPECT_EQ(Helper::CreateDirectory(P("a.txt/inner")), P("a.txt/inner"));  // under a file: fails
  EXPECT_TRUE(cap.Contains(P("a.txt/inner") + "\n", engine::LogLevel::Error));
}

TEST_F(HelperFilesTest, PanelScriptModule) {
  Helper::BuildUILuaCode(dir_.string(), "UIBag");
  std::ifstream in(P("UIBag.lua"));
  std::stringstream ss;
  ss << in.rdbuf();
  std::string code = ss.str();
  for (const char* part : {"require \"Base/define\"", "UIBag = {}", "local this = UIBag", "function UIBag.New(name)",
                           "load_ui(name)", "function UIBag.OnInit(obj)", "GetComponent(\"LuaBehaviour\")",
                           "this.InitComponent()", "function UIBag.InitComponent()"})
    EXPECT_NE(code.find(part), std::string::npos) << part;
  engine::LogCapture cap;
  Helper::BuildUILuaCode(dir_.string(), "UIBag");
  EXPECT_TRUE(cap.Contains("文件已经存在了", engine::LogLevel::Error));
  // This name would put the script into the parent of the folder, so the check looks there and
  // expects the name to be refused with an error.
  Helper::BuildUILuaCode(dir_.string(), "../escape");
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escape.lua"));
  EXPECT_TRUE(cap.Contains("not a module name", engine::LogLevel::Error));
}

TEST_F(HelperTextTest, DeviceFacts) {
  Application::SetDeviceUniqueIdentifier("dev-123");
  EXPECT_EQ(Helper::GetMacStr(), "dev-123");
  Application::SetDeviceUniqueIdentifier("changed");
  EXPECT_EQ(Helper::GetMacStr(), "dev-123");  // read once, at the first use

  Application::SetDeviceModel("");
  EXPECT_FALSE(Helper::IsDevices("iPhone"));
  // Works out a stored flag from the current model; DeviceIphoneX only returns that flag, so a new
  // model shows after the next call of this setter.
  Helper::SetDeviceIsIponeX();
  EXPECT_FALSE(Helper::DeviceIphoneX());
  Application::SetDeviceModel("Apple iPhone10,6");
  EXPECT_TRUE(Helper::IsDevices("iPhone"));
  EXPECT_EQ(Helper::GetIOSDevice(), "Apple iPhone10,6");
  EXPECT_FALSE(Helper::DeviceIphoneX());  // until asked
  Helper::SetDeviceIsIponeX();
  EXPECT_TRUE(Helper::DeviceIphoneX());

  struct Row {
    engine::RuntimePlatform p;
    int memory;
    int quality;
  };
  // Only Android is judged by memory: up to 1000 gives 0 and 1001 gives 2. The other platforms
  // here get 2 even with 256.
  const Row rows[] = {{engine::RuntimePlatform::Android, 512, 0}, {engine::RuntimePlatform::Android, 1000, 0},
                      {engine::RuntimePlatform::Android, 1001, 2}, {engine::RuntimePlatform::IOS, 512, 2},
                      {engine::RuntimePlatform::Windows, 256, 2}};
  for (const Row& r : rows) {
    Application::SetPlatform(r.p);
    Application::SetSystemMemorySize(r.memory);
    EXPECT_EQ(Helper::CheckMachineQuality(), r.quality) << r.memory;
    EXPECT_EQ(Helper::GetTarnPlaform(), static_cast<int>(r.p));
  }

  Helper::copy_to_system("clip");
  EXPECT_EQ(Helper::copy_by_system(), "clip");
  std::string url = Helper::GetNoCacheURL("http://h/x.json");
  // An ASSERT, because the substr below would throw on a URL shorter than the prefix. The number
  // changes from run to run, so only its length and digits are checked.
  ASSERT_EQ(url.rfind("http://h/x.json?p=", 0), 0u);
  std::string ticks = url.substr(std::string("http://h/x.json?p=").size());
  EXPECT_GE(ticks.size(), 18u);
  EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
