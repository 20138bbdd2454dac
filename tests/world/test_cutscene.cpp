// The cut-scene controller on the manual clock (one 0.02 s physics step per frame): the clock and
// the scripts' requested calls, tremor counts, the cut-scene camera (copies, moves, shake), scene
// regions and clip animations, the "ScriptEffect" root and the cut-scene gate of effects.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/JoystickInput.h"
#include "engine/anim/Animation.h"
#include "engine/render/Camera.h"
#include "object_test_util.h"
#include "world/CameraController.h"
#include "world/EffectManager.h"
#include "world/MyScriptController.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using VelGame::Manager;
using VelGame::MyScriptController;
using MSC = VelGame::MyScriptController;
using test_support::Trace;
using CallList = std::vector<std::string>;

// Binds the world classes the fixture's VM needs, the controller's among them.
void BindCutSceneClasses(lua_State* L) {
  object_test::BindObjectClasses(L);
  engine::lua::RunBinders(L);
}

// Base for the cut-scene tests. The Lua side is replaced by stubs that write their own names to
// the trace, so what the controller asks of the scripts in a step can be compared as an ordered
// list.
class CutSceneTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    VelGame::RegisterCameraController();
    VelGame::RegisterEffects();
    VelGame::RegisterCutScene();
    // Rebuilt with the controller's bindings so scripts can raise its flags.
    AddScriptManager(BindCutSceneClasses);
    // The loop variable n is a fresh local in each pass, so each stub traces its own name. A test
    // may replace a single stub, as the region test does, and leave the others as they are.
    Run(R"lua(
      MyScriptLuaController = {}
      for _, n in ipairs({"Execute", "Stop", "DoMyStopScriptByCS", "RefreshTalk", "UpdateRegionInfo"}) do
        MyScriptLuaController[n] = function() TraceLine(n) end
      end
    )lua");
    ctl = AppFacade::Instance()->AddManager<MyScriptController>(Manager::Name::ClientScript);
  }
  // The lookup of the main camera goes by the tag, not the object's name. The returned pointer
  // stays usable after the local handle is gone because the scene keeps the object.
  static engine::render::Camera* MakeMainCamera(const Vector3& pos = {}) {
    auto obj = SceneObject::Create("Main Camera");
    obj->tag = "MainCamera";
    obj->transform()->SetPosition(pos);
    return obj->AddComponent<engine::render::Camera>();
  }
  // The trace of one physics step.
  static std::vector<std::string> StepCalls() {
    // Cleared first, so that calls from the setup or from earlier steps are not counted. The trace
    // is returned as a copy, which a later clear cannot change.
    Trace().clear();
    Steps(1);
    return Trace();
  }

  MyScriptController* ctl = nullptr;
};



// ---- Clock ----------------------------------------------------------------------------------

TEST_F(CutSceneTest, ClockTable) {
  // The fields from start to refresh are the state set before one step; calls and advances are
  // what that step must do.
  struct Case {
    const char* what;
    bool start;
    int movie;
    int next;
    float due;
    bool refresh;
    CallList calls;
    bool advances;
  };
  // The clock stands at 1 before each row, so a due time of 0 has passed and one of 10 has not.
  // With next at -1 the due time no longer matters: Stop is called in both cases. A talk refresh
  // takes the place of Execute but does not hold back Stop.
  const Case cases[] = {
      {"idle", false, 3, 0, 0.0f, false, {}, false},
      {"running without a movie id", true, 0, 0, 0.0f, false, {}, false},
      {"running, step not yet due", true, 3, 0, 10.0f, false, {}, true},
      {"running, step due", true, 3, 0, 0.0f, false, {"Execute"}, true},
      {"ended, step due", true, 3, -1, 0.0f, false, {"Stop"}, true},
      {"ended, not due", true, 3, -1, 10.0f, false, {"Stop"}, true},
      {"talk refresh holds back a due step", true, 3, 0, 0.0f, true, {"RefreshTalk"}, true},
      {"ended with a talk refresh", true, 3, -1, 0.0f, true, {"Stop", "RefreshTalk"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The controller's state is static and outlives a row, so each row sets all of it. A refresh
    // flag or clock value left from the row before would change the result.
    MSC::SetStartScript(c.start);
    MSC::CurMovieID = c.movie;
    MSC::nextTime = c.next;
    MSC::fNextTime = c.due;
    MSC::bRefreshTalk = c.refresh;
    MSC::temptime = 1.0f;
    EXPECT_EQ(StepCalls(), c.calls);
    // One step adds 0.02, so 1 becomes 1.02, in the ended rows too. The clock stands still when
    // the scene is not started or has no movie id.
    EXPECT_FLOAT_EQ(MSC::temptime, c.advances ? 1.02f : 1.0f);
  }
}

// The stubs change nothing, so whatever repeats or stays the same here is the controller's own
// doing. It reports that a step is due or that the scene has ended, and leaves moving on to the
// scripts.
TEST_F(CutSceneTest, NativeSideNeverMovesTheScriptsState) {
  MSC::SetStartScript(true);
  MSC::CurMovieID = 7;
  MSC::nextTime = -1;
  // Stop on every step while the scripts leave the state as it is; never Execute.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StepCalls(), CallList{"Stop"});
  MSC::nextTime = 0;
  // Set relative to the clock, which the three steps above have already advanced. One more step of
  // 0.02 comes nowhere near it.
  MSC::fNextTime = MSC::temptime + 100.0f;
  EXPECT_EQ(StepCalls(), CallList{});
  // Execute every step until the scripts move the due time on.
  MSC::fNextTime = 0.0f;
  EXPECT_EQ(StepCalls(), CallList{"Execute"});
  EXPECT_EQ(StepCalls(), CallList{"Execute"});
  // A talk refresh raised while due: that step refreshes, the next executes.
  MSC::bRefreshTalk = true;
  // The step uses up the refresh flag. The due time has not moved, so Execute comes back in the
  // next step without being asked for again.
  EXPECT_EQ(StepCalls(), CallList{"RefreshTalk"});
  EXPECT_EQ(StepCalls(), CallList{"Execute"});
  EXPECT_TRUE(MSC::startScript());
  EXPECT_EQ(MSC::CurMovieID, 7);
}

TEST_F(CutSceneTest, RequestedCallsRunInOrderAndARaiseInsideTheCallComesNextStep) {
  // The flags are raised as refresh, stop, region but served as stop, refresh, region: the order
  // belongs to the controller, not to the script. The global "again" limits the raise inside the
  // call to one, which is why the third step is empty. The second step would be empty too if the
  // flag were cleared after the call instead of before it.
  Run(R"lua(
    local C = VelGame.MyScriptController
    MyScriptLuaController.UpdateRegionInfo = function()
      TraceLine("UpdateRegionInfo")
      if not again then again = true; C.SetRegionChange() end
    end
    C.bRefreshTalk = true
    C.bDoStopInfo = true
    C.SetRegionChange()
  )lua");
  EXPECT_EQ(StepCalls(), (CallList{"DoMyStopScriptByCS", "RefreshTalk", "UpdateRegionInfo"}));
  EXPECT_EQ(StepCalls(), CallList{"UpdateRegionInfo"});
  EXPECT_EQ(StepCalls(), CallList{});
}

TEST_F(CutSceneTest, StartingResetsTheJoystickStoppingDoesNot) {
  // Cleared first, so that a true value later can come only from the start. The Lua assignment to
  // startScript has to go through the native setter, since writing the bare flag would not reset
  // the joystick.
  VelGame::JoystickInput::reSet = false;
  MSC::SetStartScript(false);
  EXPECT_FALSE(VelGame::JoystickInput::reSet);
  Run("VelGame.MyScriptController.startScript = true");
  EXPECT_TRUE(MSC::startScript());
  EXPECT_TRUE(VelGame::JoystickInput::reSet);
}

// ---- Tremor ---------------------------------------------------------------------------------

struct ShakeCall {
  // One recorded call of the setShake hook: its arguments in their order, without the component.
  float x1, x2, time, delay;
  int type;
};

class TremorTest : public CutSceneTest {
 protected:
  void SetUp() override {
    CutSceneTest::SetUp();
    MakeMainCamera();
    // Records every shake the tremor asks of the follow camera, then runs the real one.
    auto real = VelGame::BaseObject::Camera().setShake;
    // The earlier hook is copied out before it is replaced and captured by value. Calling through
    // the hook itself would make the wrapper call itself without end.
    VelGame::BaseObject::Camera().setShake = [this, real](engine::Component& c, float x1, float x2, float t,
                                                          float d, int type) {
      shakes.push_back({x1, x2, t, d, type});
      real(c, x1, x2, t, d, type);
    };
  }
  // Kept out of SetUp so that a test can start a tremor while there is no local player.
  void MakePlayer() { MakeMain(1)->InitCameraController(); }
  std::vector<ShakeCall> shakes;
};

TEST_F(TremorTest, CountsAndAmplitudes) {
  struct Case {
    int frequency, ms, count;
  };
  // The count is the milliseconds divided by 100, rounded down and held between 0 and 100: 250
  // gives 2, 99 gives 0, 60000 would give 600 and is cut to 100, and -500 gives 0. The frequency
  // has no part in it; even 0 shakes twice in 250 ms.
  const Case cases[] = {{50, 500, 5}, {50, 60000, 100}, {50, 99, 0}, {50, -500, 0}, {0, 250, 2}, {250, 300, 3}};
  MakePlayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frequency) + " / " + std::to_string(c.ms));
    shakes.clear();
    ctl->ShowShock(c.frequency, c.ms);
    // Running past the end also lets surplus shakes show up in the count.
    Steps(800);  // a step is 0.1 s and one frame: 100 steps end well within 16 s
    ASSERT_EQ(static_cast<int>(shakes.size()), c.count);
    // The frequency sets the base amplitude and each shake adds between 0.01 and 0.1. For 50 the
    // base is 0.5, so the upper value lies between 0.51 and 0.6; for 250 it lies between 2.51 and
    // 2.6. The small tolerance absorbs float rounding.
    const float base = c.frequency / 100.0f;
    for (const ShakeCall& s : shakes) {
      EXPECT_GE(s.x2, base + 0.01f - 1e-6f);
      EXPECT_LE(s.x2, base + 0.1f + 1e-6f);
      EXPECT_FLOAT_EQ(s.x1, -s.x2);
      EXPECT_FLOAT_EQ(s.time, 0.1f);
      EXPECT_LT(s.delay, 0.0f);
      EXPECT_GE(s.type, 1);
      EXPECT_LE(s.type, 3);
    }
  }
  // The follow camera runs the last one.
  auto* cam = dynamic_cast<VelGame::CameraController*>(objects->GetMainPlayer()->cameraController.Get());
  ASSERT_NE(cam, nullptr);
  shakes.clear();
  // 100 ms is a single tremor step. No physics step runs before the checks, so both that step and
  // the shake it asks for have to start inside the call. The lower limit of 0.51 is the base 0.5
  // plus the smallest addition.
  ctl->ShowShock(50, 100);
  EXPECT_TRUE(cam->bShake);
  EXPECT_GE(cam->shakeR, 0.51f);
}

TEST_F(TremorTest, StepsRunWithoutALocalPlayerAndShakeOneThatArrives) {
  ctl->ShowShock(50, 1000);  // ten steps
  // 20 physics steps are 0.4 s. At about 0.12 s for each tremor step, a few of the ten pass unseen
  // and the rest are left for the player who arrives next.
  Steps(20);
  EXPECT_TRUE(shakes.empty());
  MakePlayer();
  Steps(200);
  // Only the steps after the player arrived shook it.
  EXPECT_GT(shakes.size(), 0u);
  EXPECT_LT(shakes.size(), 10u);
}

// ---- Cut-scene camera -------------------------------------------------------------------------

int CamerasNamed(const std::string& name) {
  // Counts in the engine's own list instead of asking the controller, so a camera it has lost hold
  // of would still be noticed.
  int n = 0;
  for (auto* c : engine::render::Camera::allCameras())
    if (c->gameObject()->name == name) ++n;
  return n;
}

TEST_F(CutSceneTest, CameraCopiesTheMainCameraAndIsNeverLeaked) {
  MSC::CreateCamera();  // no main camera: nothing
  EXPECT_EQ(MSC::objCamera.Get(), nullptr);
  auto* main = MakeMainCamera({1, 2, 3});
  main->transform()->SetEulerAngles({30, 45, 0});
  main->SetFieldOfView(40.0f);
  main->farClipPlane = 500.0f;
  main->clearFlags = engine::render::CameraClearFlags::SolidColor;
  // Differs from the 0 expected of the copy, which shows that depth is set by the controller and
  // not taken over like the other settings.
  main->depth = 4.0f;
  MSC::CreateCamera();
  SceneObject* first = MSC::objCamera.Get();
  ASSERT_NE(first, nullptr);
  auto* copy = first->GetComponent<engine::render::Camera>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(first->transform()->position(), Vector3(1, 2, 3));
  EXPECT_NEAR(first->transform()->eulerAngles().y, 45.0f, 1e-3f);
  EXPECT_FLOAT_EQ(copy->fieldOfView(), 40.0f);
  EXPECT_FLOAT_EQ(copy->farClipPlane, 500.0f);
  EXPECT_EQ(copy->clearFlags, engine::render::CameraClearFlags::SolidColor);
  EXPECT_FLOAT_EQ(copy->depth, 0.0f);
  // With the tag copied as well, a lookup of the main camera could find the cut-scene camera
  // instead.
  EXPECT_FALSE(first->CompareTag("MainCamera"));
  EXPECT_EQ(MSC::mainCamera.Get(), main->gameObject());
  // A second copy replaces the first.
  engine::Ref<SceneObject> firstRef(first);
  MSC::CreateCamera();
  // No step has run since the second call, so the old camera is destroyed at once and the two
  // never stand side by side for a frame.
  EXPECT_EQ(firstRef.Get(), nullptr);
  EXPECT_NE(MSC::objCamera.Get(), nullptr);
  EXPECT_EQ(CamerasNamed(MSC::objCamera->name), 1);
  MSC::DestroyObjCamera();
  EXPECT_EQ(MSC::objCamera.Get(), nullptr);
  MSC::DestroyObjCamera();  // harmless again
  EXPECT_EQ(engine::render::Camera::allCamerasCount(), 1);
}

TEST_F(CutSceneTest, MainCameraHiddenAndShownAgain) {
  MSC::ShowMainCamera(true);  // none: nothing
  auto* main = MakeMainCamera();
  MSC::ShowMainCamera(false);
  EXPECT_FALSE(main->gameObject()->activeSelf());
  // Hidden, its tag finds nothing; the kept camera is shown.
  MSC::ShowMainCamera(true);
  EXPECT_TRUE(main->gameObject()->activeSelf());
  // Once active again, the camera is also found by the engine's own lookup.
  EXPECT_EQ(engine::render::Camera::main(), main);
}

TEST_F(CutSceneTest, CameraMovesAndTurnsByTweenAndStopsWithItsTarget) {
  MSC::SetCameraMov(1, {0, 0, 0}, {1, 1, 1}, 0.1f);  // no camera: nothing
  MakeMainCamera();
  MSC::CreateCamera();
  engine::Transform* t = MSC::objCamera->transform();
  // Kind 1 moves the local position and kind 2 turns the local Euler angles. 0.2 s are ten steps,
  // so the five steps below stop halfway, where x must lie strictly between the two ends.
  MSC::SetCameraMov(1, {0, 0, 0}, {10, 0, 0}, 0.2f);
  EXPECT_EQ(t->localPosition(), Vector3(0, 0, 0));
  Steps(5);
  EXPECT_GT(t->localPosition().x, 0.0f);
  EXPECT_LT(t->localPosition().x, 10.0f);
  // A turn runs beside the move.
  MSC::SetCameraMov(2, {0, 0, 0}, {0, 90, 0}, 0.2f);
  // The move has five steps left and the turn ten, so both are over after 15. Had the turn
  // replaced the move, x would have stayed at its halfway value.
  Steps(15);
  EXPECT_NEAR(t->localPosition().x, 10.0f, 1e-4f);
  EXPECT_NEAR(t->localEulerAngles().y, 90.0f, 1e-2f);
  // Values that are not numbers never reach the transform.
  MSC::SetCameraMov(1, {std::nanf(""), 0, 0}, {0, 0, 0}, 0.2f);
  // One bad component refuses the whole call. The finite parts would show otherwise: the move
  // above would leave x at 0 instead of 10.
  MSC::SetCameraMov(2, {0, 0, 0}, {0, INFINITY, 0}, 0.2f);
  Steps(15);
  EXPECT_NEAR(t->localPosition().x, 10.0f, 1e-4f);
  EXPECT_NEAR(t->localEulerAngles().y, 90.0f, 1e-2f);
  // The camera destroyed mid-tween ends its tween quietly.
  MSC::SetCameraMov(1, {0, 0, 0}, {5, 5, 5}, 1.0f);
  Steps(2);
  MSC::DestroyObjCamera();
  // 60 steps are 1.2 s, longer than what is left of the one-second tween, so it would have every
  // chance to write to the destroyed transform. The pointer t is dead from here on and must not be
  // used.
  Steps(60);
  EXPECT_EQ(MSC::objCamera.Get(), nullptr);
}

TEST_F(CutSceneTest, ShakeDriftsDownTheAxisThenBackThenRests) {
  ctl->SetShake(-0.2f, 0.2f, 0.3f, 0.0f, 2);  // no camera: nothing
  EXPECT_FALSE(ctl->bShake);
  MakeMainCamera();
  MSC::CreateCamera();
  SceneObject* cam = MSC::objCamera.Get();
  ctl->SetShake(-0.2f, 0.2f, 0.3f, 0.0f, static_cast<int>(VelGame::EShakeType::SHAKE_Y));
  EXPECT_TRUE(ctl->bShake);
  // Entry i is the height after step i + 1, so y[4] belongs to 0.1 s, y[9] to 0.2 s and y[16] to
  // 0.34 s, just past the 0.3 s of the shake.
  std::vector<float> y;
  for (int i = 0; i < 25; ++i) {
    Steps(1);
    y.push_back(cam->transform()->position().y);
    EXPECT_EQ(cam->transform()->position().x, 0.0f);
  }
  // Down during the first 0.1 s (5 steps), back during the next, then at rest.
  EXPECT_NEAR(y[4], -0.6f, 0.25f);
  // A strict fall from step to step shows that the offsets add up; jitter around the resting point
  // would rise now and then.
  for (int i = 1; i < 5; ++i) EXPECT_LT(y[i], y[i - 1]);
  EXPECT_NEAR(y[10], 0.0f, 0.25f);
  EXPECT_GT(y[9], y[5]);
  EXPECT_FALSE(ctl->bShake);
  // Compared exactly: once the shake is over, nothing may write to the position any more.
  for (int i = 17; i < 25; ++i) EXPECT_EQ(y[i], y[16]);
  EXPECT_NEAR(y[24], 0.0f, 0.25f);
}

TEST_F(CutSceneTest, DelayedShakeStartsLaterOnTheCameraOfTheCall) {
  MakeMainCamera();
  MSC::CreateCamera();
  ctl->SetShake(-0.2f, 0.2f, 0.3f, 0.1f, 1);
  EXPECT_FALSE(ctl->bShake);
  // Eight steps are 0.16 s, past the delay of 0.1 s but well before the shake ends at about 0.4 s.
  Steps(8);
  EXPECT_TRUE(ctl->bShake);
  EXPECT_EQ(ctl->objShake.Get(), MSC::objCamera.Get());
  // A camera destroyed during the delay starts nothing.
  Steps(30);
  // The first shake has run out during the 30 steps, so a true flag after this call could only
  // come from this one.
  ctl->SetShake(-0.2f, 0.2f, 0.3f, 0.1f, 1);
  // Replaces the camera the waiting shake was meant for. A valid cut-scene camera exists again
  // when the delay ends, yet the shake must not pass over to it.
  MSC::CreateCamera();
  Steps(8);
  EXPECT_FALSE(ctl->bShake);
  // Bad values are refused.
  ctl->SetShake(std::nanf(""), 0.2f, 0.3f, 0.0f, 1);
  // Type 7 is not a kind of shake the controller knows. Without a delay a shake starts inside the
  // call, so the flag can be checked without a step.
  ctl->SetShake(0.1f, 0.2f, 0.3f, 0.0f, 7);
  EXPECT_FALSE(ctl->bShake);
}

// ---- Scene objects ----------------------------------------------------------------------------

TEST_F(CutSceneTest, RegionsSwitchOnOnlyForStateOne) {
  MSC::SetReginon(1, "area/door");  // no "SCENE": nothing
  auto scene = SceneObject::Create("SCENE");
  auto area = SceneObject::Create("area", scene);
  auto door = SceneObject::Create("door", area);
  area->SetActive(false);  // inactive descendants are found
  struct Case {
    int state;
    bool on;
  };
  for (const Case c : {Case{1, true}, Case{2, false}, Case{1, true}, Case{0, false}, Case{-1, false}}) {
    MSC::SetReginon(c.state, "area/door");
    // The object's own switch is checked because its parent stays inactive, which keeps the door
    // inactive in the hierarchy whatever the state.
    EXPECT_EQ(door->activeSelf(), c.on) << c.state;
  }
  MSC::SetReginon(0, "area/missing");
  EXPECT_TRUE(area->transform()->Find("door") != nullptr);
}

class CutSceneAnimationTest : public CutSceneTest {
 protected:
  void SetUp() override {
    CutSceneTest::SetUp();
    auto scene = SceneObject::Create("SCENE");
    actor = SceneObject::Create("actor", scene);
    actor->SetActive(false);
    anim = actor->AddComponent<engine::anim::Animation>();
    // Otherwise switching the actor on could start the default clip, and the tests could not tell
    // that from a "Play" action.
    anim->playAutomatically = false;
    for (const char* n : {"idle", "wave"}) {
      auto clip = std::make_shared<engine::render::AnimationClip>();
      clip->name = n;
      clip->length = 1.0f;
      anim->AddClip(clip, n);
      // The default clip is the one that "Play" with an empty name starts.
      if (std::string(n) == "idle") anim->clip = clip;
    }
  }
  engine::Ref<SceneObject> actor;
  engine::anim::Animation* anim = nullptr;
};

TEST_F(CutSceneAnimationTest, ActionsByExactName) {
  ctl->OnAnimation("actor", "play", "wave");  // lower case: only switched on
  EXPECT_TRUE(actor->activeSelf());
  EXPECT_FALSE(anim->isPlaying());
  ctl->OnAnimation("actor", "Play", "");
  EXPECT_TRUE(anim->IsPlaying("idle"));
  ctl->OnAnimation("actor", "Play", "wave");
  EXPECT_TRUE(anim->IsPlaying("wave"));
  EXPECT_FALSE(anim->IsPlaying("idle"));
  ctl->OnAnimation("actor", "Stop", "wave");
  EXPECT_FALSE(anim->isPlaying());
  ctl->OnAnimation("actor", "Play", "idle");
  ctl->OnAnimation("actor", "Stop", "");
  EXPECT_FALSE(anim->isPlaying());
  ctl->OnAnimation("nobody", "Play", "");  // missing path: nothing
}

TEST_F(CutSceneAnimationTest, ResetRestsInTheFirstPoseAndIgnoresUnknownClips) {
  ctl->OnAnimation("actor", "Play", "wave");
  // Moves the clip off its start, so that the time of 0 after the reset means something.
  Steps(10);
  EXPECT_GT(anim->GetState("wave")->time, 0.0f);
  ctl->OnAnimation("actor", "Reset", "wave");
  // The reset does not stop the clip inside the call: it still plays here and is at rest within
  // the next two steps.
  EXPECT_TRUE(anim->IsPlaying("wave"));
  Steps(2);
  EXPECT_FALSE(anim->IsPlaying("wave"));
  EXPECT_EQ(anim->GetState("wave")->time, 0.0f);
  // Unknown clip or no clip: the object is switched on, nothing else.
  actor->SetActive(false);
  ctl->OnAnimation("actor", "Reset", "nothing");
  ctl->OnAnimation("actor", "Reset", "");
  EXPECT_TRUE(actor->activeSelf());
  EXPECT_FALSE(anim->isPlaying());
  Steps(2);
  // An object without the player is only switched on.
  engine::DestroyImmediate(anim);
  // The pointer anim is dead after the component is destroyed, so this checks no more than that
  // the call copes without one.
  ctl->OnAnimation("actor", "Play", "");
}

// ---- The "ScriptEffect" root and the gates --------------------------------------------------

TEST_F(CutSceneTest, RootIsKeptRenamedAndEmptiedLater) {
  EXPECT_EQ(MSC::GetScriptObj(), nullptr);
  MSC::DestoryAll();  // no root: nothing
  MSC::InitScriptEffect();
  SceneObject* root = MSC::GetScriptObj();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "ScriptEffect");
  EXPECT_TRUE(root->keptAcrossLoads());
  // The second call has to find the root by the kept reference, since a search by name would miss
  // it and make another. It also puts the name back.
  root->name = "renamed";
  MSC::InitScriptEffect();
  EXPECT_EQ(MSC::GetScriptObj(), root);
  EXPECT_EQ(root->name, "ScriptEffect");
  auto a = SceneObject::Create("a", engine::Ref<SceneObject>(root));
  auto b = SceneObject::Create("b", engine::Ref<SceneObject>(root));
  MSC::DestoryAll();
  // The children are removed after a delay: they are still there after 3 steps (0.06 s) and gone
  // after 8 (0.16 s).
  Steps(3);
  EXPECT_NE(a.Get(), nullptr);
  Steps(5);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(b.Get(), nullptr);
  EXPECT_NE(MSC::GetScriptObj(), nullptr);
}

TEST_F(CutSceneTest, CutSceneEffectsPlayOnlyDuringTheSceneUnderTheRoot) {
  data->resIdDic[7001] = "fx_test";
  auto tmpl = SceneObject::Create("fx_test");
  ASSERT_TRUE(res->CreatePool("fx_test", tmpl.Get(), 1, false));
  // The pool has its own objects by now, so the template is not needed for the plays below.
  engine::DestroyImmediate(tmpl.Get());
  auto* effects = AppFacade::Instance()->AddManager<VelGame::EffectManager>(Manager::Name::Effect);
  effects->MyInitialize();
  MSC::InitScriptEffect();
  // The manager is initialised, the pool filled and the root in place, so the 0 can come only from
  // the gate: the effect is marked for cut-scenes and none is running. The same call succeeds
  // below once the scene has started.
  EXPECT_EQ(effects->PlaySimplePoint(7001, {0, 0, 0}, -1.0f, false, true, 0.0f), 0);
  MSC::SetStartScript(true);
  const int i = effects->PlaySimplePoint(7001, {0, 0, 0}, -1.0f, false, true, 0.0f);
  ASSERT_GT(i, 0);
  EXPECT_EQ(VelGame::EffectManager::EffectAt(i)->transform()->parent(), MSC::GetScriptObj()->transform());
  // The object manager's sweep and cut-scene objects see the same state.
  EXPECT_TRUE(VelGame::ObjectManager::CutScene().running());
  // These hooks ask for the controller's current state at each call, so starting or stopping the
  // scene shows in them without any further step.
  EXPECT_EQ(VelGame::ObjectManager::CutScene().root(), MSC::GetScriptObj());
  MSC::SetStartScript(false);
  // The gate closes again with the scene, although the root and the endless effect from before are
  // still there.
  EXPECT_EQ(effects->PlaySimplePoint(7001, {0, 0, 0}, -1.0f, false, true, 0.0f), 0);
  EXPECT_FALSE(VelGame::ObjectManager::CutScene().running());
}

}  // namespace
