// The animation controller on the manual clock: the base slot, the special-action queue, cuts and
// cross-fades, the end of once-played actions, the attack-speed factor, pass_id, riders, idle
// fidgets, controller swaps and the guards; MySimpleAnimator's timed return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/Random.h"
#include "engine/anim/Animator.h"
#include "object_test_util.h"
#include "world/AnimationController.h"
#include "world/ModelBindings.h"
#include "world/PlayerAnimators.h"

namespace {

using engine::SceneObject;
using engine::anim::Animator;
using engine::anim::AnimatorController;
using VelGame::AnimationController;
using VelGame::EActionState;
using VelGame::MySimpleAnimator;
using VelGame::BaseObject;
using VelGame::ObjectType;

// Drives AnimationController one 0.02 s frame at a time and checks it through two windows: the
// animator's log of switches and the controller's own fields. MakeActor builds a world object with
// a model and leaves `actor` and `anim` pointing at the newest one. SettleOn then runs frames
// until a wanted action plays, and Events hands over the log and empties it. Tests therefore call
// Events just before the step they check, so that earlier switches do not mix in.
class AnimControlTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    VelGame::RegisterPlayerAnimators();
    // Fills the data manager's action table, from which the controller resolves the ids passed to
    // Play. Looping states get wrap 1, the others 0.
    for (const auto& s : VelGame::PlayerActionStates()) AddAction(s.id, s.name, s.loop ? 1 : 0);
  }
  // Writes both lookups, id to row and name hash to id, so a row added here can be found either
  // way. An existing id is overwritten.
  void AddAction(int id, const std::string& name, int wrap) {
    const int h = Animator::StringToHash(name);
    data->actions[id] = VelGame::MyActionInfo(id, h, wrap);
    data->actions_hash_id[h] = id;
  }
  // A world object of `type` with a model whose animator plays `controller` (the warrior's when
  // null), completed the way a loaded model is. The object's own physics step is switched off so
  // only the controller decides what plays.
  AnimationController* MakeActor(ObjectType type, uint32_t id = 7,
                                 std::shared_ptr<AnimatorController> controller = nullptr) {
    actor = Make(type, id);
    actor->SetEnabled(false);
    SceneObject* model = SceneObject::Create("model", actor->gameObject()).Get();
    anim = model->AddComponent<Animator>();
    anim->SetController(controller ? controller : AnimatorController::LoadBuiltIn("AnimatorPlayer/P_war"));
    actor->OnModelCraeteEnd(model);
    // Drops the switches logged while the model was being completed, so a test starts with an
    // empty log.
    anim->ClearEvents();
    return actor->animator.Get();
  }
  // A controller holding only these states (all one second long, the loop flags as given).
  static std::shared_ptr<AnimatorController> Controller(const std::vector<std::pair<std::string, bool>>& states) {
    // The first entry becomes the default state, so `states` must not be empty.
    nlohmann::ordered_json doc = {{"name", "test"}, {"default", states.front().first}, {"states", nlohmann::ordered_json::array()}};
    for (const auto& [name, loop] : states) doc["states"].push_back({{"name", name}, {"length", 1.0}, {"loop", loop}});
    std::string error;
    auto c = AnimatorController::FromJson("test", doc, &error);
    EXPECT_TRUE(c) << error;
    return c;
  }
  std::string Current() const { return anim->controller()->Find(anim->GetCurrentAnimatorStateInfo(0).nameHash)->name; }
  // The animator's switches since the last call.
  std::vector<std::string> Events() {
    std::vector<std::string> e = anim->events();
    anim->ClearEvents();
    return e;
  }
  // Frames until the current action is `id` and plays (at most `max`).
  void SettleOn(AnimationController* ac, int id, int max = 20) {
    // Stops at the first frame where the id matches and the action is Playing. The default of 20
    // frames is 0.4 s of clock time, so longer waits need a larger `max`.
    for (int i = 0; i < max && !(ac->CurrentAction.ActionID == id && ac->CurrentAction.actionState == EActionState::Playing); ++i)
      Frames(1);
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_EQ(ac->CurrentAction.ActionID, id);
  }

  BaseObject* actor = nullptr;
  Animator* anim = nullptr;
};

TEST_F(AnimControlTest, SpeedFactorTable) {
  struct Case {
    int type;
    float speed;
    float factor;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // For types 100 and 200 the factor is held between 0.859 and 2.0: speed 50 and speed -80 both
  // give 0.859, and 5000 gives 2.0. Types 300 and 600 stay at 1.0, and so does a speed that is NaN
  // or infinite.
  for (const Case& c : std::vector<Case>{{100, 50, 0.859f},   {100, 100, 1.0f},  {100, 500, 2.0f},
                                         {200, 5000, 2.0f},   {100, 0, 0.859f},  {100, -80, 0.859f},
                                         {300, 500, 1.0f},    {600, 50, 1.0f},   {100, NAN, 1.0f},
                                         {100, inf, 1.0f}}) {
    EXPECT_NEAR(AnimationController::SpeedFactor(c.type, c.speed), c.factor, 0.001f) << c.type << " " << c.speed;
  }
}

TEST_F(AnimControlTest, CompletedModelStartsStandingAndLatestLocomotionWins) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_PLAYER);
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(ac->animator.Get(), anim);
  SettleOn(ac, 100);
  Events();
  ac->Play(102, false, 0.2f);
  // Both requests arrive before a frame has run. Locomotion has one slot, not a queue, so the
  // stand replaces the run and no run switch may show up in the log.
  ac->Play(100, false, 0.2f);
  Frames(3);
  for (const std::string& e : Events()) EXPECT_EQ(e.find("run"), std::string::npos) << e;
  EXPECT_EQ(ac->CurrentAction.ActionID, 100);
  // A run alone starts with the base fade, not the one given with the request.
  ac->Play(102, false, 0.2f);
  Frames(1);
  EXPECT_EQ(Events(), std::vector<std::string>{"CrossFade run 0.03"});
  // A special action with a fade that is no number fades over the default time.
  SettleOn(ac, 102);
  ac->Play(1300, false, 0.1f);
  SettleOn(ac, 1300);
  Events();
  ac->Play(1301, false, std::nanf(""));
  // Read before the next frame, which takes the request off the queue. The NaN has already been
  // replaced by 0.1 at the time of the request.
  EXPECT_FLOAT_EQ(ac->actions.back().time, 0.1f);
  Frames(1);
  EXPECT_EQ(Events(), std::vector<std::string>{"CrossFade attack02 0.1"});
}

TEST_F(AnimControlTest, QueueDropsRepeatsAndStartsOnePerFrame) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_MONSTER);
  SettleOn(ac, 100);
  ac->Play(1300, false, 0.1f);
  // Repeats the request queued just before it, so the size stays 1. Further down, 1300, 1301, 1300
  // keeps all three, because there the repeat does not directly follow its twin.
  ac->Play(1300, false, 0.1f);
  EXPECT_EQ(ac->actions.size(), 1u);
  ac->actions.clear();
  ac->Play(1300, false, 0.1f);
  ac->Play(1301, false, 0.1f);
  ac->Play(1300, false, 0.1f);
  ASSERT_EQ(ac->actions.size(), 3u);
  Events();
  std::vector<size_t> left;
  for (int i = 0; i < 3; ++i) {
    Frames(1);
    left.push_back(ac->actions.size());
  }
  // One request leaves the queue per frame, so its size goes from 3 to 2, 1 and 0, even though no
  // attack has finished by then.
  EXPECT_EQ(left, (std::vector<size_t>{2, 1, 0}));
  const std::vector<std::string> e = Events();
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[0], "Play attack01");  // cut in after locomotion
  EXPECT_EQ(e[1], "CrossFade attack02 0.1");
  EXPECT_EQ(e[2], "CrossFade attack01 0.1");
}

TEST_F(AnimControlTest, OnceSkillEndsAndBaseFollowsWithShortFade) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_PLAYER);
  SettleOn(ac, 100);
  ac->Play(1300, false, 0.1f);
  SettleOn(ac, 1300);
  Events();
  // attack01 is 0.8 s long at the player's factor 0.859 (attack speed 0): it ends past 0.91.
  int frames = 0;
  // The cap of 200 frames, 4 s, turns an action that does not end into a failed check instead of
  // an endless loop.
  while (ac->CurrentAction.actionState != EActionState::End && frames < 200) {
    Frames(1);
    ++frames;
  }
  EXPECT_GT(anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.91f);
  // 0.91 * 0.8 / 0.859 is about 0.85 s, or some 43 frames. The tolerance of 0.05 s is two and a
  // half frames, which covers the frames SettleOn used before counting began.
  EXPECT_NEAR(frames * 0.02f, 0.91f * 0.8f / 0.859f, 0.05f);
  Frames(1);
  // The stand comes back with the base fade of 0.03, not the 0.1 the skill was requested with.
  EXPECT_EQ(Events(), std::vector<std::string>{"CrossFade stand 0.03"});
  SettleOn(ac, 100);
  // The skill's factor of 0.859 must not stay on the animator once locomotion plays again.
  EXPECT_FLOAT_EQ(anim->speed, 1.0f);
}

TEST_F(AnimControlTest, LoopingSpecialActionGivesWayOnlyWhenReleased) {
  enum Release { kCanWalk, kStop, kRunAfterCanWalk };
  for (Release how : {kCanWalk, kStop, kRunAfterCanWalk}) {
    AnimationController* ac = MakeActor(ObjectType::NTYPE_PLAYER, 10 + how);
    SettleOn(ac, 100);
    ac->Play(1302, false, 0.1f);
    SettleOn(ac, 1302);
    // The run goes into the base slot and waits there, since 1302 loops and so does not end by
    // itself. Each release below must let this same stored request start, without a new Play.
    ac->Play(102, false, 0.1f);
    Frames(100);  // two seconds: the looping skill keeps playing
    EXPECT_EQ(ac->CurrentAction.ActionID, 1302) << how;
    if (how == kCanWalk) ac->SetCanWalkAction();
    if (how == kStop) ac->StopCurrentAction();
    if (how == kRunAfterCanWalk) {
      ac->_CanBreakByMove = true;  // a skill's play time ended on a skill that plays once
    }
    SettleOn(ac, 102);
    // The switch to locomotion uses the flag up; left set, it would still be there for the next
    // special action.
    EXPECT_FALSE(ac->_CanBreakByMove) << how;
    engine::DestroyImmediate(actor->gameObject());
  }
}

TEST_F(AnimControlTest, PlayersPlaySkillsAtTheirAttackSpeedMonstersAtOne) {
  AnimationController* player = MakeActor(ObjectType::NTYPE_PLAYER, 1);
  // The next MakeActor call overwrites `anim` and `actor`, so the player's animator has to be kept
  // here.
  Animator* playerAnim = anim;
  actor->SetActionSpeed(500);
  EXPECT_FLOAT_EQ(actor->actionSpeed, 500.0f);
  AnimationController* monster = MakeActor(ObjectType::NTYPE_MONSTER, 2);
  actor->SetActionSpeed(500);
  player->Play(1300, false, 0.1f);
  monster->Play(1300, false, 0.1f);
  Frames(1);
  // Both objects were given attack speed 500. It doubles the player's playback, while the
  // monster's stays at 1.
  EXPECT_FLOAT_EQ(playerAnim->speed, 2.0f);
  EXPECT_FLOAT_EQ(anim->speed, 1.0f);
}

TEST_F(AnimControlTest, PassIdLetsOnlyThatActionStart) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_MONSTER);
  ac->pass_id = 1202;
  ac->Play(1300, false, 0.1f);
  Frames(3);
  // An empty log also shows that the base stand was held back, not just the attack.
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(ac->setRealyActionID, 0);
  ac->Play(1202, false, 0.1f);
  Frames(1);
  EXPECT_EQ(Events(), std::vector<std::string>{"Play born"});
  SettleOn(ac, 1202);
}

TEST_F(AnimControlTest, RiderPlaysItsRideStandAndTheMountNothingNew) {
  // Gives the two ride actions rows in the table; their names must match states in the rider's
  // controller below.
  AddAction(105, "ridestand", 1);
  AddAction(106, "riderun", 1);
  AnimationController* ac = MakeActor(
      ObjectType::NTYPE_PLAYER, 7,
      Controller({{"stand", true}, {"run", true}, {"ridestand", true}, {"riderun", true}, {"attack01", false}}));
  SceneObject* mount = SceneObject::Create("horse", actor->gameObject()).Get();
  Animator* mountAnim = mount->AddComponent<Animator>();
  // The mount has no ride states. It follows the rider's locomotion with its plain stand and run.
  mountAnim->SetController(Controller({{"stand", true}, {"run", true}, {"idle", false}}));
  actor->SetRideAction(105, 106);
  actor->InitRide(mount);
  actor->SetRoleOnRide(true);
  Frames(3);
  // The base slot still asks for the stand, 100; while mounted it is played as 105. In the same
  // way the run request 102 below settles on 106.
  EXPECT_EQ(ac->CurrentAction.ActionID, 105);
  // Running: the rider runs its ride action, the mount runs.
  mountAnim->ClearEvents();
  ac->Play(102, false, 0.1f);
  SettleOn(ac, 106);
  ASSERT_FALSE(mountAnim->events().empty());
  EXPECT_EQ(mountAnim->events().front(), "CrossFade run 0.03");
  ac->Play(100, false, 0.1f);
  SettleOn(ac, 105);
  mountAnim->ClearEvents();
  Events();
  ac->Play(1300, false, 0.1f);
  Frames(2);
  EXPECT_TRUE(mountAnim->events().empty());
  // A special action requested while riding reaches neither animator, and the rider stays on its
  // ride stand.
  for (const std::string& e : Events()) EXPECT_EQ(e.find("attack01"), std::string::npos) << e;
  EXPECT_EQ(ac->CurrentAction.ActionID, 105);
}

TEST_F(AnimControlTest, IdleFidgetAfterStandingByKind) {
  struct Case {
    ObjectType type;
    int stand;
    bool fidgets;
  };
  uint32_t id = 20;
  // The last two rows are the exceptions: a horse does not fidget at all, and a pet does so on
  // stand 100 but not on 101.
  for (const Case& c : std::vector<Case>{{ObjectType::NTYPE_PLAYER, 100, true},
                                         {ObjectType::NTYPE_AI_PLAYER, 100, true},
                                         {ObjectType::NTYPE_MONSTER, 100, true},
                                         {ObjectType::NTYPE_PET, 100, true},
                                         {ObjectType::NTYPE_HORSE, 100, false},
                                         {ObjectType::NTYPE_PET, 101, false}}) {
    // A fixed seed makes the random part of the wait the same on every run.
    engine::Random::InitState(99);
    AnimationController* ac = MakeActor(c.type, id++);
    ac->Play(c.stand, false, 0.1f);
    SettleOn(ac, c.stand);
    const float wait = ac->randomTime + AnimationController::MaxStandTime;
    EXPECT_GE(ac->randomTime, 0.0f);
    EXPECT_LE(ac->randomTime, 10.0f);
    Events();
    // Frames left until the wait is over, plus 3 spare. With 2 s left that is 100 + 3 = 103: the
    // loop runs up to 108 frames, and the queue must be empty through index 96.
    const int frames = static_cast<int>(std::ceil((wait - ac->standTime) / 0.02f)) + 3;
    bool fidgeted = false;
    for (int i = 0; i < frames + 5 && !fidgeted; ++i) {
      Frames(1);
      for (const std::string& e : Events()) fidgeted |= e.find("idle") != std::string::npos;
      if (!fidgeted && i < frames - 6) {
        EXPECT_TRUE(ac->actions.empty()) << "too early at frame " << i;
      }
    }
    EXPECT_EQ(fidgeted, c.fidgets) << static_cast<int>(c.type) << " on " << c.stand;
    engine::DestroyImmediate(actor->gameObject());
  }
}

TEST_F(AnimControlTest, AnimatorWithoutFidgetStopsLooking) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_PLAYER, 7, Controller({{"stand", true}}));
  SettleOn(ac, 100);
  ac->standTime = ac->randomTime + 9.0f;
  Frames(1);
  // bGetIdle set with hasIdle clear means the search for a fidget state has been made and found
  // none, so nothing is queued.
  EXPECT_TRUE(ac->bGetIdle);
  EXPECT_FALSE(ac->hasIdle);
  EXPECT_TRUE(ac->actions.empty());
}

TEST_F(AnimControlTest, ControllerSwapWithAStartPending) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_PLAYER);
  SettleOn(ac, 100);
  ac->Play(1300, false, 0.2f);
  ac->Play(1301, false, 0.2f);
  Frames(2);  // attack02 cross-fades: pending
  // The first frame started 1300 and the second 1301. setRealyActionID holds the id that was
  // started but not yet seen playing, which is the state the swap has to clear.
  ASSERT_EQ(ac->setRealyActionID, 1301);
  ac->TrySetAnimator(3);
  EXPECT_EQ(anim->controller()->name, "P_mag");
  // A start pending on the old controller cannot be confirmed on the new one, so the swap drops it
  // and marks the current action as ended. That lets the base slot begin again.
  EXPECT_EQ(ac->setRealyActionID, 0);
  EXPECT_FALSE(ac->bFirstPlayed);
  EXPECT_EQ(ac->CurrentAction.actionState, EActionState::End);
  // The base slot starts again on the new controller.
  SettleOn(ac, 100);
  // Another occupation value keeps the controller and still clears.
  ac->TrySetAnimator(0);
  EXPECT_EQ(anim->controller()->name, "P_mag");
  EXPECT_FALSE(ac->bFirstPlayed);
}

TEST_F(AnimControlTest, RefusedStartsLeaveNothingPending) {
  // The stand row is missing: hash 0, nothing can be seen playing.
  data->actions.erase(100);
  AnimationController* ac = MakeActor(ObjectType::NTYPE_MONSTER);
  Frames(3);
  EXPECT_EQ(ac->setRealyActionID, 0);
  EXPECT_FALSE(ac->bFirstPlayed);
  // A run request falls back to the stand, which is refused in the same way; ids of 0 or less
  // are ignored.
  ac->Play(102, false, 0.1f);
  ac->Play(0, true, 0.1f);
  ac->Play(-5, false, 0.1f);
  EXPECT_TRUE(ac->actions.empty());
  Frames(2);
  EXPECT_EQ(ac->setRealyActionID, 0);
}

TEST_F(AnimControlTest, ControllerWithoutWorldObjectStillPlays) {
  SceneObject* root = SceneObject::Create("prop").Get();
  SceneObject* model = SceneObject::Create("model", root).Get();
  anim = model->AddComponent<Animator>();
  anim->SetController(AnimatorController::LoadBuiltIn("AnimatorPlayer/P_arc"));
  auto* ac = root->AddComponent<AnimationController>();
  // No world object completes the model here, so Init is called by hand. The playback factor then
  // stays at 1.
  ac->Init(model);
  EXPECT_FLOAT_EQ(ac->ActionSpeed, 1.0f);
  ac->Play(1300, false, 0.1f);
  SettleOn(ac, 1300);
  ac->Init(nullptr);  // no model: no animator, requests are ignored
  ac->Play(1301, false, 0.1f);
  Frames(2);
  // Losing the animator leaves the last action's record as it was; the later request does not
  // change it.
  EXPECT_EQ(ac->CurrentAction.ActionID, 1300);
}

TEST_F(AnimControlTest, StatueKeepsNoAnimatorAndDebugTraceFlips) {
  AnimationController* ac = MakeActor(ObjectType::NTYPE_MONSTER);
  ac->do_test = true;
  // The capture has to exist before the frame runs, because the trace is written during that
  // frame.
  engine::LogCapture log;
  Frames(1);
  EXPECT_TRUE(ac->debug);
  // do_test works as a one-shot switch: the frame flips `debug` and clears the request, so the
  // next frame does not flip it back.
  EXPECT_FALSE(ac->do_test);
  EXPECT_TRUE(log.Contains("[" + actor->gameObject()->name + "]Play: 100 .CurrentAction: 0,", engine::LogLevel::Error));
  actor->isStatue = true;
  // The statue flag is looked at when the model is set, so Init runs again to make it count.
  ac->Init(actor->GetMyMainModel());
  EXPECT_EQ(ac->animator.Get(), nullptr);
}

TEST_F(AnimControlTest, SimpleAnimatorReturnsAfterItsDelay) {
  nlohmann::ordered_json doc = {{"name", "door"},
                                {"default", "idle"},
                                {"states", {{{"name", "idle"}, {"length", 1.0}, {"loop", true}}}},
                                {"parameters", {{{"name", "iAction"}, {"type", "int"}, {"default", 0}}}}};
  std::string error;
  auto ctrl = AnimatorController::FromJson("door", doc, &error);
  ASSERT_TRUE(ctrl) << error;
  SceneObject* door = SceneObject::Create("door").Get();
  Animator* a = door->AddComponent<Animator>();
  a->SetController(ctrl);
  auto* s = door->AddComponent<MySimpleAnimator>();
  s->ExitTime = 5.0f;
  // The delay passed here, 0.5 s, decides, not the ExitTime of 5. After 20 frames (0.4 s) iAction
  // is still 3; after 30 (0.6 s) it has gone to the exit value 1.
  s->PlayAnimator(3, 0.5f, 1);
  EXPECT_EQ(a->GetInteger("iAction"), 3);
  Frames(20);
  EXPECT_EQ(a->GetInteger("iAction"), 3);
  Frames(10);
  EXPECT_EQ(a->GetInteger("iAction"), 1);
  // Without an animator the component removes itself.
  SceneObject* bare = SceneObject::Create("bare").Get();
  auto* gone = bare->AddComponent<MySimpleAnimator>();
  // The Ref turns false once the component is destroyed. The raw pointer `gone` would dangle, so
  // it must not be used after the frame.
  engine::Ref<MySimpleAnimator> ref(gone);
  gone->PlayAnimator(1, 0.1f, 0);
  Frames(1);
  EXPECT_FALSE(ref);
}

}  // namespace
