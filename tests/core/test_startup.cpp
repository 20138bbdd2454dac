// The start-up sequence: the order of managers and steps, the frames between them, the
// resolution cap, the back key, the update-over step and the quit path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "core/LOG.h"
#include "core/Main.h"
#include "core/View.h"
#include "engine/Log.h"
#include "test_startup_fakes.h"

using startup_fakes::Trace;
using VelGame::Manager;

namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    startup_fakes::ResetAll();
    startup_fakes::RegisterAllFakes();
  }
  void TearDown() override { startup_fakes::ResetAll(); }

  // Adding Main runs its wake before this returns, so the first part of the trace can be read
  // without running a frame.
  static engine::Ref<engine::SceneObject> StartMain() {
    auto obj = engine::SceneObject::Create("Main");
    obj->AddComponent<Main>();
    return obj;
  }
  static void Frames(int n) { engine::Runtime::Instance().RunFrames(n); }
  // Copies the entries from the given position to the end. The position must not exceed the trace
  // length; it is normally an earlier Trace().size().
  static std::vector<std::string> From(size_t start) {
    return std::vector<std::string>(Trace().begin() + static_cast<long>(start), Trace().end());
  }
  // Returns Trace().size() when the entry is absent, so IndexOf(x) < Trace().size() is the test
  // for "x was recorded".
  static size_t IndexOf(const std::string& entry) {
    auto it = std::find(Trace().begin(), Trace().end(), entry);
    return static_cast<size_t>(it - Trace().begin());
  }
};

TEST_F(StartupTest, WholeStartUpOrderAsATrace) {
  // Read before the start so that the frame numbers in the trace can be checked relative to it,
  // whatever the counter stands at.
  const int f0 = engine::Time::frameCount();
  engine::LogCapture capture;
  StartMain();
  EXPECT_FALSE(capture.Contains("DES self-test failed"));  // the cipher check ran and passed
  // Inside the wake of Main: every manager wakes in the fixed order, then the first step.
  const std::vector<std::string> wake = {
      "Data.Awake",         "Net.Awake",          "Scene.Awake",     "BaseObject.Awake",  "Sound.Awake",
      "UI.Awake",           "Lua.Awake",          "SDK.Awake",       "Resource.Awake",    "HUD.Awake",
      "ClientScript.Awake", "Notification.Awake", "Voice.Awake",     "Effect.Awake",      "Head.Awake",
      "Game.Awake",         "Resource.InitBase",  "Lua.MyInitialize", "Effect.MyInitialize", "SDK.MyInitialize",
      "UI.MyInitialize"};
  // 21 entries: 16 managers wake, then five first-step calls follow, all before any frame has run.
  EXPECT_EQ(Trace(), wake);
  Frames(1);
  EXPECT_EQ(From(wake.size()), (std::vector<std::string>{"SDK.sdkInit", "script:sdk.init()"}));
  Frames(1);
  const std::string f2 = std::to_string(f0 + 2);
  // The offset skips the 21 wake entries and the two of the first frame. The permission question
  // and Game.MyInitialize carry the same frame number, so with no wait everything from the
  // question on happens in one frame.
  EXPECT_EQ(From(wake.size() + 2),
            (std::vector<std::string>{"SDK.IsWaitingPermission@" + f2, "Resource.MyInitialize", "Data.MyInitialize",
                                      "Sound.MyInitialize", "Game.MyInitialize@" + f2, "Data.LoadLanguageBase",
                                      "Head.Init", "Head.Init", "UI.OpenUI(UICheckData)"}));
  const size_t done = Trace().size();
  Frames(5);
  EXPECT_EQ(Trace().size(), done);  // the routine has ended
  // The managers are components of the root "Manager", with the input manager among them.
  AppFacade* f = AppFacade::Instance();
  EXPECT_NE(f->GetManager<VelGame::Manager>(Manager::Name::InputCtrl), nullptr);
  // The 17 managers are the 16 seen in the trace plus the input controller, which is the real one
  // and records nothing.
  EXPECT_EQ(f->GetRoot("Manager")->components().size(), 1u + 17u);  // transform + managers
  EXPECT_EQ(engine::Application::targetFrameRate(), 30);
  EXPECT_TRUE(engine::Application::runInBackground());
  EXPECT_EQ(engine::Application::sleepTimeout(), engine::SleepTimeout::NeverSleep);
}

TEST_F(StartupTest, SecondAppStartDoesNothing) {
  StartMain();
  Frames(3);
  const size_t n = Trace().size();
  StartMain();  // a second Main, and a message from any code
  // Together with the second Main this covers three ways to start again: the component, the
  // message and the direct call. None may add a trace entry or a component.
  AppFacade::Instance()->SendMessageCommand(ConstCMD::AppStart);
  AppFacade::Instance()->AppStart();
  Frames(3);
  EXPECT_EQ(Trace().size(), n);
  EXPECT_EQ(AppFacade::Instance()->GetRoot("Manager")->components().size(), 1u + 17u);
}

TEST_F(StartupTest, PermissionWaitFrames) {
  struct Case {
    int waitingAnswers;
    int myInitFrame;  // counting the frame of Main's wake as the first
  };
  // Each "still waiting" answer costs one frame, so the frame is 3 + answers: 5 answers give frame
  // 8.
  for (const Case& c : {Case{0, 3}, Case{1, 4}, Case{5, 8}}) {
    startup_fakes::ResetAll();
    startup_fakes::RegisterAllFakes();
    // Has to follow ResetAll, which sets the counter back to 0.
    startup_fakes::FakeSDK::waitingAnswers = c.waitingAnswers;
    const int f0 = engine::Time::frameCount();
    StartMain();
    Frames(10);
    // The wake is counted as frame 1, hence the minus one: with no waiting, frame 3 is f0 + 2.
    const std::string mark = "Game.MyInitialize@" + std::to_string(f0 + c.myInitFrame - 1);
    EXPECT_LT(IndexOf(mark), Trace().size()) << "waiting answers " << c.waitingAnswers;
    // Only the start of the entry is compared, as the frame number after @ differs from one
    // question to the next.
    const auto asks = std::count_if(Trace().begin(), Trace().end(),
                                    [](const std::string& s) { return s.rfind("SDK.IsWaitingPermission@", 0) == 0; });
    // One question per waiting answer plus the last one that is answered no: 5 gives 6.
    EXPECT_EQ(asks, c.waitingAnswers + 1);
  }
}

TEST_F(StartupTest, ResolutionTable) {
  struct Case {
    int w, h;
    bool changed;
    int newH;
  };
  // Widths up to 1600 are left alone. Above that the width becomes 1600 and the height keeps the
  // ratio as a whole number: 1080 * 1600 / 2400 = 720, 1080 * 1600 / 2340 = 738.46 gives 738, and
  // 1000 * 1600 / 1601 = 999.38 gives 999.
  const Case cases[] = {{1600, 900, false, 0}, {1280, 720, false, 0}, {2400, 1080, true, 720},
                        {2340, 1080, true, 738}, {1601, 1000, true, 999}};
  for (const Case& c : cases) {
    engine::Application::ResetForTests();
    engine::Application::SetScreenSize(c.w, c.h);
    engine::LogCapture capture;
    VelGame::GameManager::SetResolution();
    const auto requests = engine::Application::resolutionRequests();
    const std::string current = "当前分辨率:" + std::to_string(c.w) + "*" + std::to_string(c.h);
    EXPECT_TRUE(capture.Contains(current)) << c.w;
    EXPECT_EQ(capture.Count("[U]"), 0u);  // straight to the engine log
    // An unchanged screen must cause neither a request to the engine nor the second log line.
    if (!c.changed) {
      EXPECT_TRUE(requests.empty()) << c.w;
      EXPECT_EQ(capture.Count("设置分辨率"), 0u);
      continue;
    }
    ASSERT_EQ(requests.size(), 1u) << c.w;
    EXPECT_EQ(requests[0].width, 1600);
    EXPECT_EQ(requests[0].height, c.newH) << c.w << "x" << c.h;
    EXPECT_TRUE(requests[0].fullscreen);
    EXPECT_TRUE(capture.Contains("设置分辨率:1600*" + std::to_string(c.newH)));
  }
  // With the log switch off the lines are not written, the cap still applies.
  VelHelper::LOG::SetUseLog(false);
  engine::Application::ResetForTests();
  engine::Application::SetScreenSize(2400, 1080);
  engine::LogCapture quiet;
  VelGame::GameManager::SetResolution();
  // The searched word occurs in both log lines, the current size and the new size, so a single
  // count covers the two.
  EXPECT_EQ(quiet.Count("分辨率"), 0u);
  EXPECT_EQ(engine::Application::resolutionRequests().size(), 1u);
}

TEST_F(StartupTest, BackKeyHeldOverFramesClosesOnce) {
  StartMain();
  Frames(3);
  auto closes = [] {
    return std::count(Trace().begin(), Trace().end(), std::string("script:UIController.CloseLatestUI()"));
  };
  EXPECT_EQ(closes(), 0);
  engine::Input::PressKey(engine::KeyCode::Escape);
  // The key stays down for all four frames, yet only the frame of the press may close a window.
  Frames(4);
  EXPECT_EQ(closes(), 1);
  engine::Input::ReleaseKey(engine::KeyCode::Escape);
  // Frames after the release let the engine see the key as up, so that the tap counts as a new
  // press.
  Frames(2);
  engine::Input::TapKey(engine::KeyCode::Escape);
  Frames(2);
  EXPECT_EQ(closes(), 2);
}

// A real view that listens for the update-over message and writes to the same trace, which fixes
// its place among the manager calls.
class OverView : public View {
 public:
  std::vector<std::string> got;
  void Awake() override {
    // Static because the registration takes a pointer to the list; this way the list outlives the
    // call.
    static const std::vector<int> ids = {ConstCMD::UPDATE_OVER};
    RegisterMessage(this, &ids);
  }
  void OnMessage(IMessage* m) override {
    got.push_back(std::to_string(m->ID()) + ":" + Message::BodyText(m->Body()));
    Trace().push_back("view:UPDATE_OVER");
  }
};

TEST_F(StartupTest, UpdateOverStepAndGameStart) {
  for (bool success : {false, true}) {
    startup_fakes::ResetAll();
    startup_fakes::RegisterAllFakes();
    StartMain();
    // Lets the start-up routine run to its end first, so that the entries after `start` belong to
    // OnUpdateOver alone.
    Frames(3);
    auto* view = engine::SceneObject::Create("over")->AddComponent<OverView>();
    auto* game = Manager::GameMgr<VelGame::GameManager>();
    ASSERT_NE(game, nullptr);
    game->UpdateSuccess = success;
    const size_t start = Trace().size();
    game->OnUpdateOver();
    std::vector<std::string> expected = {"view:UPDATE_OVER",      "Resource.LoadPalfomBase(true)",
                                         "Resource.InitManifest(true)", "Lua.Init",
                                         "Data.Init",             "Scene.Init",
                                         "UI.Init",               "HUD.Init",
                                         "Notification.Init",     "file:Logic/Game",
                                         "file:Logic/Network",    "script:Game.OnInitOK()"};
    // The only difference between the two outcomes is the script call in front, made before views
    // hear the message. The rest of the sequence runs after a failed update too.
    if (success) expected.insert(expected.begin(), "script:sdk.upload_Info(3)");
    EXPECT_EQ(From(start), expected) << "UpdateSuccess " << success;
    EXPECT_EQ(view->got, std::vector<std::string>{"10005:over"});
  }
}

TEST_F(StartupTest, QuitClosesTheConnectionsAndLogs) {
  StartMain();
  Frames(3);
  engine::LogCapture capture;
  engine::Runtime::Instance().Quit();
  EXPECT_LT(IndexOf("Net.Quit"), Trace().size());
  EXPECT_TRUE(capture.Contains("ApplicationQuit"));
}

TEST_F(StartupTest, MissingManagersAreSkippedWithAnErrorLine) {
  // Undoes the registration done in SetUp.
  startup_fakes::ResetAll();  // only core's own managers
  engine::LogCapture capture;
  StartMain();
  Frames(4);
  // Id 5 is Data, the first manager to be woken. The lines below show that the start goes on after
  // it, since the game manager still exists.
  EXPECT_TRUE(capture.Contains("no manager registered for id 5", engine::LogLevel::Error));
  EXPECT_NE(Manager::GameMgr<VelGame::GameManager>(), nullptr);
}

}  // namespace
