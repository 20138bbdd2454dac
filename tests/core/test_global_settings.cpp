/*
 * Checks the shared static state of the core layer: the server clock and screen scale, the
 * platform-dependent folders, the Lua folders, and settings held on disk or in memory. The
 * fixtures run the engine fixture's SetUp first and then put their own inputs in place: a fake
 * clock, fixed application paths or an empty temporary folder. Several values are computed on
 * first use and then kept, so tests change an input after the first read to prove that the old
 * result stays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/AppSettings.h"
#include "core/CONST.h"
#include "core/Global.h"
#include "core/LocalSetting.h"
#include "core/LuaConst.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"
#include "engine/lua/FileLoader.h"
#include "support/EngineFixture.h"

using engine::Application;
using engine::RuntimePlatform;
using VelBase::LocalSetting;
using VelGame::Global;
using VelHelper::AppSettings;
using VelHelper::Platform;

namespace {

class GlobalTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The fake clock goes in before the reset, because the reset takes its stamp from the clock
    // installed at that moment.
    Global::SetMonotonicClockForTests([this] { return now_.load(); });
    Global::ResetForTests();  // the login stamp on the test's clock
  }
  // Fake time in milliseconds. It is atomic because the clock callback can run on two threads at
  // once in the reader and writer test.
  std::atomic<uint64_t> now_{5000000};
};

// ServerTime is the last value set plus the local time passed since then; before a value is set it
// stays 0.
TEST_F(GlobalTest, ServerTimeAdvancesWithTheMonotonicClock) {
  EXPECT_EQ(Global::ServerTime(), 0u);
  Global::SetServerTime(1000000);
  EXPECT_EQ(Global::ServerTime(), 1000000u);
  now_ += 2500;
  EXPECT_EQ(Global::ServerTime(), 1002500u);
  // Whole seconds by integer division: 1002500 / 1000 gives 1002, and the half second is dropped.
  EXPECT_EQ(Global::ServerTimeForSecond(), 1002u);
  // WorldTime is the server time less eight hours (28800000 ms). 1002500 is smaller than that, so
  // the result lands just below 2^64.
  EXPECT_EQ(Global::WorldTime(), 1002500ULL - 28800000ULL);  // wraps as unsigned 64-bit
  EXPECT_GT(Global::WorldTime(), 1ULL << 63);
  // A new server value restarts the local stamp.
  Global::SetServerTime(50000000);
  // The 2500 ms that passed before this second call are not added, since they belong to the old
  // stamp.
  EXPECT_EQ(Global::ServerTime(), 50000000u);
  EXPECT_EQ(Global::WorldTime(), 50000000u - 28800000u);
}

TEST_F(GlobalTest, ServerTimeForSecondTruncatesTo32Bits) {
  // Dividing by 1000 gives 2^32 + 7, whose low 32 bits are 7.
  Global::SetServerTime((1ULL << 32) * 1000ULL + 7000ULL);
  EXPECT_EQ(Global::ServerTimeForSecond(), 7u);
}

TEST_F(GlobalTest, ServerTimeReadAndWrittenFromThreads) {
  std::atomic<bool> bad{false};
  std::thread writer([] {
    // The writer stores only multiples of 1000, so a remainder seen by the reader would mean a
    // half-written or mixed value.
    for (uint64_t i = 0; i < 2000; ++i) Global::SetServerTime(i * 1000);
  });
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i)
      if (Global::ServerTime() % 1000 != 0) bad = true;  // the fake clock does not move: always a stored value
  });
  writer.join();
  reader.join();
  EXPECT_FALSE(bad);
}

TEST_F(GlobalTest, ScreenScaleIsComputedOnceAndKept) {
  Application::SetScreenSize(2400, 1080);
  // 1.44 is 1080 / 750, the height against the design height; the width ratio 2400 / 1334 would be
  // about 1.8.
  EXPECT_FLOAT_EQ(Global::ScreenScale(), 1.44f);
  Application::SetScreenSize(1334, 750);
  // This screen would give 1.0, so 1.44 here shows that the first result was kept. Only the reset
  // below makes it compute again.
  EXPECT_FLOAT_EQ(Global::ScreenScale(), 1.44f);
  Global::ResetForTests();
  EXPECT_FLOAT_EQ(Global::ScreenScale(), 1.0f);
}

TEST(Const, SomeValues) {
  EXPECT_STREQ(CONST::ManagerName, "_00_MANAGER");
  EXPECT_EQ(CONST::SCREEN_W_MAX, 1600);
  EXPECT_FLOAT_EQ(CONST::SHOW_POS.y, 18.65f);
  EXPECT_EQ(static_cast<int>(CONST::SexType::FeMale), 2);
}

class PlatformTest : public test_support::EngineTest {
 protected:
  // The three roots differ, so an expected path also tells which application folder it was built
  // from.
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetPersistentDataPath("/pers");
    Application::SetStreamingAssetsPath("/inst");
    Application::SetDataPath("/data");
  }
};

TEST_F(PlatformTest, AssetsFolderByPlatform) {
  struct Row {
    RuntimePlatform p;
    const char* folder;
  };
  const Row rows[] = {{RuntimePlatform::Android, "android"}, {RuntimePlatform::IOS, "ios"},
                      {RuntimePlatform::MacOS, "osx"},       {RuntimePlatform::Windows, "windows"},
                      {RuntimePlatform::Web, "web"},         {RuntimePlatform::Linux, ""},
                      {RuntimePlatform::Editor, ""}};
  for (const Row& r : rows) {
    Application::SetPlatform(r.p);
    // A new capture for each row keeps an error logged for one platform from counting for the
    // next.
    engine::LogCapture cap;
    EXPECT_EQ(Platform::AssetsFolder(), r.folder);
    // A row without a folder name must log the error and the other rows must not, so one
    // comparison checks both directions.
    bool unknown = std::string(r.folder).empty();
    EXPECT_EQ(cap.Contains("RuntimePlatform error: ", engine::LogLevel::Error), unknown) << r.folder;
  }
}

TEST_F(PlatformTest, ContentRootsAreComputedOnceAndKept) {
  EXPECT_EQ(Platform::AssetPersistenPath(), "/pers/Morvane/android/");
  EXPECT_EQ(Platform::AssetStreamingPath(), "/inst/Morvane/android/");
  Application::SetPersistentDataPath("/elsewhere");
  EXPECT_EQ(Platform::AssetPersistenPath(), "/pers/Morvane/android/");
  // Unlike the two content roots, this path follows the application folder on each call.
  EXPECT_EQ(Platform::MobilePersistentPath(), "/elsewhere");
}

TEST_F(PlatformTest, StreamingOverrideOnlyOnDesktop) {
  Platform::test_pc_streaming = "/override";
  // The platform is still Android here, so the override is set but ignored.
  EXPECT_EQ(Platform::StreamingPath(), "/inst");
  Application::SetPlatform(RuntimePlatform::Windows);
  EXPECT_EQ(Platform::StreamingPath(), "/override");
  EXPECT_EQ(Platform::PersistenPath(), "/pers");
  Application::SetPlatform(RuntimePlatform::Editor);
  // In the editor the persistent path is the working directory, not the application's folder.
  EXPECT_EQ(Platform::PersistenPath(), std::filesystem::current_path().string());
}

TEST_F(PlatformTest, StartMovieNameByPlatform) {
  EXPECT_EQ(Platform::StartMovieName(), "Start.MP4");
  Application::SetPlatform(RuntimePlatform::IOS);
  EXPECT_EQ(Platform::StartMovieName(), "Start.MP4");
  Application::SetPlatform(RuntimePlatform::Windows);
  EXPECT_EQ(Platform::StartMovieName(), "Start.ogv");
  Application::SetPlatform(RuntimePlatform::Editor);
  EXPECT_EQ(Platform::StartMovieName(), "Start.ogv");
}

TEST_F(PlatformTest, CheckSetsFrameRateAndBackgroundRunning) {
  // Both start values differ from what Check sets, so the assertions can't pass by chance.
  Application::SetTargetFrameRate(60);
  Application::SetRunInBackground(false);
  EXPECT_TRUE(Platform::Check());
  EXPECT_EQ(Application::targetFrameRate(), 30);
  EXPECT_TRUE(Application::runInBackground());
}

TEST_F(PlatformTest, AppSettingsInitialiseTurnsPackageModeOn) {
  engine::lua::FileLoader::Instance().beZip = false;
  EXPECT_FALSE(AppSettings::LuaBundleMode);
  AppSettings::Initiialize();
  EXPECT_TRUE(AppSettings::LuaBundleMode);
  EXPECT_TRUE(engine::lua::FileLoader::Instance().beZip);
  // The loader is a singleton, so its flag is put back for the tests that run later.
  engine::lua::FileLoader::Instance().beZip = false;
  EXPECT_EQ(AppSettings::FrameworkRoot(), "/data/Morvane/Lua/pb/");
  AppSettings::test_pc_pb = "/pb/";
  // An override set after the first read still takes effect, so this root is not kept like the
  // content roots.
  EXPECT_EQ(AppSettings::FrameworkRoot(), "/pb/");
  EXPECT_STREQ(AppSettings::AppName, "Morvane");
}

TEST_F(PlatformTest, LuaConstFromTheApplicationFolders) {
  // An earlier test may have fixed the folders already; the reset makes them come from this
  // fixture's paths.
  LuaConst::ResetForTests();
  EXPECT_EQ(LuaConst::luaDir(), "/data/Morvane/Lua");
  EXPECT_EQ(LuaConst::osDir(), "android");
  EXPECT_EQ(LuaConst::luaResDir(), "/pers/android/Lua");
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(LuaConst::debuggerDir().rfind("/pers/android/Lua/", 0), 0u);
  EXPECT_EQ(LuaConst::debuggerDir().back(), '/');
  EXPECT_TRUE(LuaConst::openLuaSocket);
  EXPECT_FALSE(LuaConst::openLuaDebugger);
  Application::SetDataPath("/other");
  EXPECT_EQ(LuaConst::luaDir(), "/data/Morvane/Lua");  // kept from the first use
  LuaConst::ResetForTests();
}

class LocalSettingTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id keeps parallel test runs out of each other's folder, and remove_all clears
    // what an earlier run with the same id left.
    dir_ = std::filesystem::temp_directory_path() / ("core_localsetting_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Application::SetPersistentDataPath(dir_.string());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    EngineTest::TearDown();
  }
  std::filesystem::path dir_;
};

TEST_F(LocalSettingTest, AbsentKeysAndDefaults) {
  EXPECT_EQ(LocalSetting::GetString("nope"), "");
  EXPECT_EQ(LocalSetting::GetInt("nope"), 0);
  EXPECT_EQ(LocalSetting::GetInt("KEY_BGM_VOLUME", 80), 80);
  EXPECT_FLOAT_EQ(LocalSetting::GetFloat("nope"), 0.0f);
  LocalSetting::SetInt("KEY_BGM_VOLUME", 0);
  // The default stands in for an absent key only; a stored 0 is a real value and must not turn
  // into 80.
  EXPECT_EQ(LocalSetting::GetInt("KEY_BGM_VOLUME", 80), 0);
}

TEST_F(LocalSettingTest, ValuesSurviveAReopenAndDeleteWorks) {
  LocalSetting::SetString("AL_CURR", "en");
  LocalSetting::SetFloat("f", 2.5f);
  LocalSetting::SetInt("i", 7);
  // Closing the store drops the open instance, so the reads below have to come from the file.
  engine::SettingsStore::CloseInstance();
  EXPECT_EQ(LocalSetting::GetString("AL_CURR"), "en");
  EXPECT_FLOAT_EQ(LocalSetting::GetFloat("f"), 2.5f);
  EXPECT_EQ(LocalSetting::GetInt("i"), 7);
  LocalSetting::DelteKeys("i");
  EXPECT_EQ(LocalSetting::GetInt("i", -3), -3);
}

TEST_F(LocalSettingTest, OnlineSettingLivesInMemory) {
  // -1 marks an absent online setting, which keeps it apart from the stored 0 of "b" below.
  EXPECT_EQ(LocalSetting::GetOnlineSetting("a"), -1);
  LocalSetting::SetOnlineSetting("a", 5);
  LocalSetting::SetOnlineSetting("a", 6);
  LocalSetting::SetOnlineSetting("b", 0);
  EXPECT_EQ(LocalSetting::GetOnlineSetting("a"), 6);
  EXPECT_EQ(LocalSetting::GetOnlineSetting("b"), 0);
  LocalSetting::ClearOnlineSetting();
  EXPECT_EQ(LocalSetting::GetOnlineSetting("a"), -1);
  EXPECT_EQ(LocalSetting::GetOnlineSetting("b"), -1);
}

}  // namespace
