// engine::ResetAllState: the runtime goes first (objects destroyed with their callbacks while
// the libraries' state is still there), then every reset step, highest layer first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/AndroidBridge.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Package.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/SettingsStore.h"
#include "engine/Time.h"
#include "engine/audio/Audio.h"
#include "engine/http/Http.h"
#include "engine/nav/NavMesh.h"
#include "engine/physics/Physics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Texture.h"
#include "engine/scene/SceneManager.h"
#include "engine/tween/Tween.h"
#include "engine/ui/ImmediateGui.h"
#include "engine/ui/TextMeasurer.h"
#include "support/EngineFixture.h"

using namespace engine;

namespace {

// Checks that one ResetAllState() call brings the engine's singletons back to their starting
// values and that the registered steps run in a fixed order. The steps and Teardown::OnDestroy
// append to the shared g_trace, so a test reads the order of events from that vector. Hooks are
// registered globally, so the fixture clears the trace and g_upperState before each test and
// removes the test steps after it; otherwise they would run in later resets too.
std::vector<std::string> g_trace;
int g_upperState = 0;  // stands for the state of a library above the engine

// Writes down g_upperState as it is at the moment of destruction: 5 means the object went before
// the step that zeroes it, 0 means after.
struct Teardown : Component {
  void OnDestroy() override { g_trace.push_back("OnDestroy sees " + std::to_string(g_upperState)); }
};

class ResetAll : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_trace.clear();
    g_upperState = 0;
  }
  void TearDown() override {
    // A null step removes the hook by name alone: these were added under Core or Game, yet App is
    // passed here. Names that the finished test did not add must be accepted as well.
    for (const char* n : {"test.game", "test.core", "test.throws", "test.reenter"}) AddResetHook(ResetLayer::App, n, nullptr);
    const auto names = ResetHookNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "test.core"), 0);  // an empty step removes it
    EngineTest::TearDown();
  }
};

TEST_F(ResetAll, EngineSingletonsReadFreshAfterOneCall) {
  auto o = SceneObject::Create("kept");
  // Objects kept across scene loads must go in a full reset too.
  DontDestroyOnLoad(o.Get());
  // 0.5 s differs from the default step of 1/30 s, so the delta read after the reset shows which
  // clock is in use.
  UseManualClock(0.5);
  Frames(3);
  Application::SetPersistentDataPath("");
  SettingsStore::Instance().SetInt("k", 7);
  Application::SetScreenSize(640, 480);
  Application::SetPersistentDataPath("/nowhere/persistent");
  Input::PressKey(KeyCode::Escape);
  int ran = 0;
  MainThreadQueue::Instance().Post([&ran] { ++ran; });
  AudioLog::Record(AudioEventKind::Play, "src", "clip", 1.0f);

  ResetAllState();

  EXPECT_FALSE(o.IsAlive());
  EXPECT_EQ(Runtime::Instance().ObjectCount(), 0u);
  EXPECT_EQ(Time::frameCount(), 0);
  Frames(1);
  EXPECT_NEAR(Time::deltaTime(), 1.0 / 30.0, 1e-6);  // the default manual clock again
  EXPECT_EQ(Application::persistentDataPath(), "");
  EXPECT_EQ(Application::screenWidth(), 1920);
  EXPECT_EQ(Input::pendingEvents(), 0u);
  EXPECT_EQ(MainThreadQueue::Instance().Pending(), 0u);
  // Draining checks the queue itself and not just its count: a callback left behind would raise
  // `ran`.
  MainThreadQueue::Instance().Drain();
  EXPECT_EQ(ran, 0);  // dropped, never run
  EXPECT_TRUE(AudioLog::Events().empty());
  // -1 is the fallback for a missing key; 7 would mean the old value survived.
  EXPECT_EQ(SettingsStore::Instance().GetInt("k", -1), -1);
}

TEST_F(ResetAll, ObjectsGoFirstThenStepsFromTheHighestLayerDown) {
  // Core is added before Game, the reverse of the order expected below, so running steps in the
  // order they were added would fail.
  AddResetHook(ResetLayer::Core, "test.core", [] { g_trace.push_back("core"); });
  AddResetHook(ResetLayer::Game, "test.game", [] {
    g_trace.push_back("game");
    g_upperState = 0;
  });
  g_upperState = 5;
  // The object must be destroyed while g_upperState is still 5, before the Game step sets it to 0.
  SceneObject::Create("o")->AddComponent<Teardown>();
  ResetAllState();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"OnDestroy sees 5", "game", "core"}));
  auto names = ResetHookNames();
  // A name that is not found gives names.size(), past every real index, so a missing test.core
  // would fail the comparison with engine.application.
  auto at = [&names](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("test.game"), at("test.core"));
  EXPECT_LT(at("test.core"), at("engine.application"));
  EXPECT_EQ(names.back(), "engine.application");
}

// The whole ordered list is compared, so adding, renaming or moving an engine step means changing
// `expected` as well.
TEST_F(ResetAll, TheEngineStepsKeepOneOrderWhateverIsLinkedFirst) {
  // Every part with a reset step is linked in by one use each.
  SceneManager::ResetForTests();
  // The check reads hook names alone, so what these calls set or clear does not affect it.
  tween::TweenManager::Clear();
  ui::ImmediateGui::Reset();
  AndroidBridge::ResetForTests();
  nav::NavMesh::Clear();
  physics::Physics::SetQueriesHitTriggers(true);
  render::SetMaterialResolver(nullptr);
  render::Shader::ClearRegistry();
  render::RenderTexture::ResetPool();
  ui::SetDefaultTextMeasurer(nullptr);
  HttpDefaults::Restore();
  Package::SetOffsetFunction({});

  // Keeping just the "engine." names leaves out steps registered under other prefixes.
  std::vector<std::string> engineSteps;
  for (const auto& n : ResetHookNames())
    if (n.starts_with("engine.")) engineSteps.push_back(n);
  // What still refers to objects or frame hooks first, the application facts last.
  const std::vector<std::string> expected = {
      "engine.scenes", "engine.tweens", "engine.ui.immediate-gui",
      "engine.main-thread-queue", "engine.input", "engine.android-bridge",
      "engine.audio", "engine.navigation", "engine.physics",
      "engine.render.material-resolver", "engine.render.shaders", "engine.render.texture-pool",
      "engine.text-measurer", "engine.http", "engine.packages",
      "engine.settings-store", "engine.application"};
  EXPECT_EQ(engineSteps, expected);
}

TEST_F(ResetAll, ASameNamedStepReplacesAndAFailingStepStopsNoOther) {
  AddResetHook(ResetLayer::Core, "test.core", [] { g_trace.push_back("old"); });
  // Same name, so this takes the place of the step above: the trace must hold "new" once and no
  // "old".
  AddResetHook(ResetLayer::Core, "test.core", [] { g_trace.push_back("new"); });
  // Both Game steps come before the Core one, so "new" in the trace shows that the walk went on
  // after the exception.
  AddResetHook(ResetLayer::Game, "test.throws", [] { throw std::runtime_error("boom"); });
  AddResetHook(ResetLayer::Game, "test.reenter", [] {
    g_trace.push_back("reenter");
    // If the nested call started a walk of its own, this step would call itself again and
    // "reenter" would appear more than once.
    ResetAllState();  // ignored
  });
  // Has to exist before the reset, because the failure is logged while the steps run.
  LogCapture cap;
  ResetAllState();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"reenter", "new"}));
  EXPECT_TRUE(cap.Contains("reset step test.throws failed: boom", LogLevel::Error));
  const auto names = ResetHookNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "test.core"), 1);
}

}  // namespace
