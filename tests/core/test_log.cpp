/*
 * Checks the LOG class in its two roles: writing tagged lines to the engine log under switches set
 * by a level, and passing build status lines through a queue into a file. The first half captures
 * the engine log and looks at text, level and context. The second half drives the queue by hand,
 * each WriteTimer call being one tick, and reads the file back after it; only the last test lets
 * the real timer thread do this. Log level and timer mode are shared static state, so the fixture
 * sets both before each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/LOG.h"
#include "engine/Log.h"
#include "engine/lua/LuaState.h"
#include "support/EngineFixture.h"

using VelHelper::LOG;

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// True when `line` is tag + "[" + hh:mm:ss:m(mm) + "]:" + text.
bool IsStampedLine(const std::string& line, const std::string& tag, const std::string& text) {
  std::string head = tag + "[";
  std::string tail = "]:" + text;
  // The length is tested first so that tag and text cannot overlap in a short line and the
  // subtraction below cannot wrap around.
  if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string stamp = line.substr(head.size(), line.size() - head.size() - tail.size());
  // Milliseconds are not padded, so a stamp has 10 characters, as in 14:03:07:5, up to 12.
  // Checking the size first also keeps the fixed positions inside the string.
  if (stamp.size() < 10 || stamp.size() > 12 || stamp[2] != ':' || stamp[5] != ':' || stamp[8] != ':') return false;
  for (size_t i = 0; i < stamp.size(); ++i)
    if (i != 2 && i != 5 && i != 8 && (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}

class LogTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Keeps the timer thread out of the way, so that queued lines move only when a test calls
    // WriteTimer.
    LOG::SetManualBuildTimer(true);
    LOG::ApplyLogLevel(2);
    dir_ = std::filesystem::temp_directory_path() /
           ("core_log_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    EngineTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(LogTest, LineCarriesKindTagAndTimeStamp) {
  engine::LogCapture cap;
  LOG::Log("hello");
  LOG::LogLua("from script");
  LOG::LogWarning("careful", "Player");
  auto e = cap.Entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(IsStampedLine(e[0].message, "[U]", "hello")) << e[0].message;
  EXPECT_TRUE(IsStampedLine(e[1].message, "[L]", "from script")) << e[1].message;
  EXPECT_EQ(e[0].level, engine::LogLevel::Info);
  EXPECT_EQ(e[2].level, engine::LogLevel::Warning);
  EXPECT_EQ(e[2].context, "Player");
}

TEST_F(LogTest, SwitchesFollowTheConfiguredLevel) {
  struct Row {
    int level;
    bool info, warning, error;
  };
  // The level is not a rising scale: 1 lets only errors through, 2 everything, and 3 behaves like
  // 1 again.
  const Row rows[] = {{0, false, false, false}, {1, false, false, true}, {2, true, true, true}, {3, false, false, true}};
  for (const Row& r : rows) {
    LOG::ApplyLogLevel(r.level);
    engine::LogCapture cap;
    LOG::Log("i1");
    LOG::LogF("i{0}", 2);
    LOG::LogLua("i3");
    LOG::LogWarning("w1");
    LOG::LogWarningF("w{0}", 2);
    LOG::LogWarningLua("w3");
    LOG::LogError("e1");
    LOG::LogErrorF("e{0}", 2);
    LOG::LogErrorLua("e3");
    for (const char* m : {"i1", "i2", "i3"}) EXPECT_EQ(cap.Count(m), r.info ? 1u : 0u) << r.level << m;
    for (const char* m : {"w1", "w2", "w3"}) EXPECT_EQ(cap.Count(m), r.warning ? 1u : 0u) << r.level << m;
    for (const char* m : {"e1", "e2", "e3"}) EXPECT_EQ(cap.Count(m), r.error ? 1u : 0u) << r.level << m;
    if (r.error) {
      EXPECT_TRUE(cap.Contains("[U]", engine::LogLevel::Error));
    }
  }
}

TEST_F(LogTest, FormatVariantsApplyTheFormat) {
  engine::LogCapture cap;
  LOG::LogFormat("{0}-{1:00}", {"a", 7});
  // The placeholder is never closed, so the format cannot be applied; the raw text is still
  // logged, at error level.
  LOG::LogErrorFormat("bad {0", {1});
  EXPECT_TRUE(cap.Contains("]:a-07"));
  EXPECT_TRUE(cap.Contains("]:bad {0", engine::LogLevel::Error));
}

TEST_F(LogTest, BareLinesAreTheTextAsItStandsAtTheirLevel) {
  using engine::LogLevel;
  struct Row {
    void (*write)(std::string_view);
    LogLevel level;
    bool switched;  // written only while the switch of its level is on
  };
  const Row rows[] = {
      {&LOG::LogBare, LogLevel::Info, true},
      {&LOG::LogWarningBare, LogLevel::Warning, true},
      {&LOG::LogErrorBare, LogLevel::Error, true},
      {&LOG::LogAlways, LogLevel::Info, false},
      {&LOG::LogWarningAlways, LogLevel::Warning, false},
      {&LOG::LogErrorAlways, LogLevel::Error, false},
  };
  for (int level : {0, 1, 2}) {
    LOG::ApplyLogLevel(level);
    for (const Row& r : rows) {
      // Warnings have no switch of their own and follow UseLog: at level 1 LogWarningBare stays
      // silent while LogErrorBare writes.
      const bool on = r.level == LogLevel::Error ? LOG::UseError() : LOG::UseLog();
      engine::LogCapture cap;
      r.write("GameSocket:bare text");
      auto e = cap.Entries();
      if (r.switched && !on) {
        EXPECT_TRUE(e.empty()) << level << " " << static_cast<int>(r.level);
        continue;
      }
      ASSERT_EQ(e.size(), 1u) << level << " " << static_cast<int>(r.level);
      EXPECT_EQ(e[0].message, "GameSocket:bare text");
      EXPECT_EQ(e[0].level, r.level);
    }
  }
}

TEST_F(LogTest, UseLogDrivesTheBindingLayerSwitch) {
  // One call has to change both LOG's own switch and the binding layer's; applying level 2 turns
  // both on again.
  LOG::SetUseLog(false);
  EXPECT_FALSE(engine::lua::DebugLogEnabled());
  EXPECT_FALSE(LOG::UseLog());
  LOG::ApplyLogLevel(2);
  EXPECT_TRUE(engine::lua::DebugLogEnabled());
}

TEST_F(LogTest, BuildInfoReachesTheEngineLogWithSwitchesOff) {
  LOG::ApplyLogLevel(0);
  engine::LogCapture cap;
  // With true the line is just @ and the text, with false it gets the [B] tag and a time stamp;
  // neither asks the log switches.
  LOG::LogBuildInfo("done", true);
  LOG::LogBuildInfo("step", false);
  auto e = cap.Entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].message, "@done");
  EXPECT_EQ(e[0].level, engine::LogLevel::Info);
  EXPECT_EQ(e[1].message.rfind("[B][", 0), 0u);
  EXPECT_NE(e[1].message.find("]:step"), std::string::npos);
}

TEST_F(LogTest, SetBuildLogPathCreatesAnEmptyFileOnlyWhenMissing) {
  auto p = dir_ / "status.txt";
  LOG::SetBuildLogPath(p.string());
  ASSERT_TRUE(std::filesystem::exists(p));
  // The braces close the stream, so the content is on disk before the path is set a second time.
  EXPECT_EQ(ReadFile(p), "");
  { std::ofstream(p) << "kept"; }
  LOG::SetBuildLogPath(p.string());
  EXPECT_EQ(ReadFile(p), "kept");
}

// Each tick takes one line from the queue and returns true if it took one, even when the line is
// dropped for want of a path. A write replaces the whole file, so after three queued lines and
// three ticks it holds only @three.
TEST_F(LogTest, BuildStatusFileOverTicks) {
  auto p = dir_ / "status.txt";
  // Lines queued before the path is known are dropped, one per tick.
  LOG::LogBuildInfo("early1", true);
  LOG::LogBuildInfo("early2", true);
  EXPECT_TRUE(LOG::WriteTimer());
  LOG::SetBuildLogPath(p.string());
  EXPECT_TRUE(LOG::WriteTimer());  // early2 written now that a path exists
  EXPECT_EQ(ReadFile(p), "@early2\n");

  LOG::LogBuildInfo("one", true);
  LOG::LogBuildInfo("two", true);
  LOG::LogBuildInfo("three", true);
  EXPECT_EQ(LOG::QueuedBuildLines(), 3u);
  const char* expected[] = {"@one\n", "@two\n", "@three\n"};
  for (const char* want : expected) {
    EXPECT_TRUE(LOG::WriteTimer());
    EXPECT_EQ(ReadFile(p), want);
  }
  EXPECT_FALSE(LOG::WriteTimer());  // nothing queued: the file stays
  EXPECT_EQ(ReadFile(p), "@three\n");
}

TEST_F(LogTest, FailedWriteKeepsTheLineForTheNextTick) {
  auto bad = dir_ / "missing" / "status.txt";
  LOG::SetBuildLogPath(bad.string());  // the folder does not exist: no file can be made
  LOG::LogBuildInfo("keep", true);
  // A path that is set but cannot be written differs from no path at all: the tick returns false
  // and the line stays at the head of the queue.
  EXPECT_FALSE(LOG::WriteTimer());
  EXPECT_EQ(LOG::QueuedBuildLines(), 1u);
  std::filesystem::create_directories(bad.parent_path());
  EXPECT_TRUE(LOG::WriteTimer());
  EXPECT_EQ(ReadFile(bad), "@keep\n");
}

TEST_F(LogTest, TimerThreadWritesAndIsJoinedOnStop) {
  LOG::SetManualBuildTimer(false);
  auto p = dir_ / "status.txt";
  LOG::SetBuildLogPath(p.string());
  LOG::LogBuildInfo("threaded", true);
  EXPECT_TRUE(LOG::BuildTimerRunning());
  // Wait (bounded, generously) for the timer thread to take the line.
  for (int i = 0; i < 1000 && LOG::QueuedBuildLines() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LOG::QueuedBuildLines(), 0u);
  EXPECT_EQ(ReadFile(p), "@threaded\n");
  LOG::StopBuildTimer();
  EXPECT_FALSE(LOG::BuildTimerRunning());
  LOG::StopBuildTimer();  // a second stop is harmless
}

}  // namespace
