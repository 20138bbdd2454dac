/*
 * Drives the Application state through its static setters and getters: values set must read back,
 * a reset must bring the defaults back, and listeners must hear of quit, pause and focus changes.
 * No instance holds this state, so each call in a test builds on what the calls before it left
 * behind, and the order of the lines matters. Refused sizes and throwing listeners are observed
 * through a LogCapture, which has to exist before the call whose lines it should collect.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/Application.h"
#include "engine/Log.h"
#include "support/EngineFixture.h"

using engine::Application;
using engine::NetworkReachability;
using engine::RuntimePlatform;

namespace {

class ApplicationTest : public test_support::EngineTest {};

TEST_F(ApplicationTest, DefaultsAndReset) {
  // These expectations hold only while no setter has run since the last reset, so they must stay
  // ahead of the block of setters.
  EXPECT_EQ(Application::platform(), RuntimePlatform::Android);
  EXPECT_EQ(Application::platformFolder(), "android");
  EXPECT_TRUE(Application::isMobilePlatform());
  EXPECT_EQ(Application::targetFrameRate(), 30);
  EXPECT_FALSE(Application::runInBackground());
  EXPECT_EQ(Application::sleepTimeout(), engine::SleepTimeout::SystemSetting);
  EXPECT_TRUE(Application::isFocused());
  EXPECT_FALSE(Application::isPaused());
  EXPECT_FALSE(Application::isQuitRequested());

  Application::SetTargetFrameRate(60);
  Application::SetRunInBackground(true);
  Application::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
  Application::SetPersistentDataPath("/tmp/p");
  Application::SetStreamingAssetsPath("/tmp/s");
  Application::SetDataPath("/tmp/d");
  Application::SetDeviceModel("Phone X");
  Application::SetDeviceUniqueIdentifier("abc123");
  Application::SetSystemMemorySize(2048);
  Application::SetInternetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
  Application::SetProductName("Game");
  Application::SetVersion("2.3.4");
  Application::SetSystemCopyBuffer("copied");
  Application::OpenURL("https://example.invalid/page");
  Application::SetResolution(1600, 720, true);
  // Quit returns to its caller: it leaves a request and an exit code to be read, which is why the
  // checks after it still run.
  Application::Quit(3);

  EXPECT_EQ(Application::targetFrameRate(), 60);
  EXPECT_TRUE(Application::runInBackground());
  // Compares with the raw number instead of the constant, so the value behind NeverSleep is pinned
  // as well.
  EXPECT_EQ(Application::sleepTimeout(), -1);
  EXPECT_EQ(Application::persistentDataPath(), "/tmp/p");
  EXPECT_EQ(Application::streamingAssetsPath(), "/tmp/s");
  EXPECT_EQ(Application::dataPath(), "/tmp/d");
  EXPECT_EQ(Application::deviceModel(), "Phone X");
  EXPECT_EQ(Application::deviceUniqueIdentifier(), "abc123");
  EXPECT_EQ(Application::systemMemorySize(), 2048);
  EXPECT_EQ(static_cast<int>(Application::internetReachability()), 1);
  EXPECT_EQ(Application::productName(), "Game");
  EXPECT_EQ(Application::version(), "2.3.4");
  EXPECT_EQ(Application::systemCopyBuffer(), "copied");
  // Fatal on a mismatch, because the next line indexes the first entry.
  ASSERT_EQ(Application::openedUrls().size(), 1u);
  EXPECT_EQ(Application::openedUrls()[0], "https://example.invalid/page");
  EXPECT_TRUE(Application::isQuitRequested());
  EXPECT_EQ(Application::quitExitCode(), 3);

  // The reset has to empty the recorded lists too: one opened URL and one resolution request were
  // added above.
  Application::ResetForTests();
  EXPECT_EQ(Application::targetFrameRate(), 30);
  EXPECT_EQ(Application::persistentDataPath(), "");
  EXPECT_EQ(Application::systemCopyBuffer(), "");
  EXPECT_TRUE(Application::openedUrls().empty());
  EXPECT_TRUE(Application::resolutionRequests().empty());
  EXPECT_FALSE(Application::isQuitRequested());
  EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

TEST_F(ApplicationTest, PlatformFolders) {
  struct Case {
    RuntimePlatform platform;
    const char* folder;
    bool mobile;
  };
  // Linux and Editor have an empty folder name, so a caller that builds a path from it must expect
  // an empty string.
  const Case cases[] = {
      {RuntimePlatform::Android, "android", true}, {RuntimePlatform::IOS, "ios", true},
      {RuntimePlatform::MacOS, "osx", false},      {RuntimePlatform::Windows, "windows", false},
      {RuntimePlatform::Web, "web", false},        {RuntimePlatform::Linux, "", false},
      {RuntimePlatform::Editor, "", false},
  };
  for (const Case& c : cases) {
    Application::SetPlatform(c.platform);
    // The platform name is streamed so that a failure tells which row of the table it came from.
    EXPECT_EQ(Application::platformFolder(), c.folder) << Application::PlatformName(c.platform);
    EXPECT_EQ(Application::isMobilePlatform(), c.mobile) << Application::PlatformName(c.platform);
  }
  // Relies on Editor being the last row, since the loop leaves that platform set.
  EXPECT_TRUE(Application::isEditor());
}

TEST_F(ApplicationTest, ResolutionIsRecordedAndBadSizesRefused) {
  Application::SetScreenSize(2400, 1080);
  EXPECT_EQ(Application::screenWidth(), 2400);
  EXPECT_EQ(Application::screenHeight(), 1080);

  Application::SetResolution(1600, 720, true);
  Application::SetResolution(800, 600, false);
  // Created after the two good calls, so the count of 2 belongs to the bad ones alone: width 0 and
  // width -5.
  engine::LogCapture cap;
  Application::SetResolution(0, 600, false);
  Application::SetScreenSize(-5, 100);
  EXPECT_EQ(cap.Count("refused"), 2u);

  // Two requests are left from five calls: SetScreenSize changes the size without recording a
  // request, and the refused 0 x 600 is not recorded either.
  auto requests = Application::resolutionRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].width, 1600);
  EXPECT_EQ(requests[0].height, 720);
  EXPECT_TRUE(requests[0].fullscreen);
  EXPECT_FALSE(requests[1].fullscreen);
  // The last accepted request, 800 x 600 windowed, decides the current size; the refused calls
  // after it leave it alone.
  EXPECT_EQ(Application::screenWidth(), 800);
  EXPECT_EQ(Application::screenHeight(), 600);
  EXPECT_FALSE(Application::fullScreen());
}

TEST_F(ApplicationTest, QuitCallsListenersOncePerRequest) {
  int calls = 0;
  int id = Application::AddQuitListener([&] { ++calls; });
  // Registered between the two counting listeners, so that `after` can only rise if the round goes
  // on past the exception.
  Application::AddQuitListener([] { throw std::runtime_error("boom"); });
  int after = 0;
  Application::AddQuitListener([&] { ++after; });
  engine::LogCapture cap;
  Application::Quit();
  Application::Quit();  // already requested: no second round
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(after, 1);  // a throwing listener does not stop the others
  EXPECT_TRUE(cap.Contains("boom", engine::LogLevel::Error));

  // Clearing the request arms Quit again. The next call runs a second round, where `after` goes
  // from 1 to 2 and the removed listener stays at 1.
  Application::ClearQuitRequest();
  EXPECT_FALSE(Application::isQuitRequested());
  Application::RemoveQuitListener(id);
  Application::Quit();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(after, 2);
}

TEST_F(ApplicationTest, PauseAndFocusListenersSeeChangesOnly) {
  std::vector<bool> pauses, focuses;
  int pid = Application::AddPauseListener([&](bool p) { pauses.push_back(p); });
  Application::AddFocusListener([&](bool f) { focuses.push_back(f); });

  // Starting from not paused and focused, the pause calls true, true, false must give the notices
  // true, false.
  Application::SetPaused(true);
  Application::SetPaused(true);  // same state: not told again
  Application::SetFocused(false);
  EXPECT_TRUE(Application::isPaused());
  EXPECT_FALSE(Application::isFocused());
  Application::SetPaused(false);
  Application::SetFocused(true);
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(focuses, (std::vector<bool>{false, true}));

  Application::RemovePauseListener(pid);
  // The state does change here, so a size still at 2 proves the removal. It also leaves the
  // application paused for the steps below.
  Application::SetPaused(true);
  EXPECT_EQ(pauses.size(), 2u);

  // A listener may read the new state from inside the notice.
  bool seen = false;
  Application::AddPauseListener([&](bool) { seen = Application::isPaused(); });
  // Unpausing first makes the next call a real change. If the state were stored only after the
  // notice, that last notice would read false and `seen` would stay false.
  Application::SetPaused(false);
  Application::SetPaused(true);
  EXPECT_TRUE(seen);
}

}  // namespace
