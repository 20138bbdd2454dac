// The world object core: the order of the physics step, the fight and skill timers, combos, the
// client AI, the selection range check, the local player's timers, born and death on the data
// manager's component, bind points, camera forwards and shake presets, effect indexes and
// floating texts through their links.
#include <cmath>
#include <utility>

#include "engine/Time.h"
#include "core/JoystickInput.h"
#include "object_test_util.h"
#include "world/MySceneManager.h"

namespace {

using engine::Vector3;
using object_test::ObjectTest;
using object_test::Trace;
using VelGame::AIState;
using VelGame::BaseObject;
using VelGame::ObjectManager;
using VelGame::ObjectType;

// The scripts receive these kinds as numbers: in the expected calls below a player shows as 100
// and a monster as 300.
constexpr auto kPlayer = ObjectType::NTYPE_PLAYER;
constexpr auto kMonster = ObjectType::NTYPE_MONSTER;
constexpr auto kPet = ObjectType::NTYPE_PET;

using BaseObjectTest = ObjectTest;

// Wraps every behaviour of the physics step so that it writes "<id>:<name>" before it runs.
template <size_t I>
void Traced(BaseObject& b, float step) {
  // The original is taken from DefaultBehaviours and not from Behaviours: once TraceAllBehaviours
  // has run, the latter holds this wrapper, and calling through it would recurse without end.
  const auto& original = BaseObject::DefaultBehaviours()[I];
  Trace().push_back(std::to_string(b.ID()) + ":" + original.name);
  original.run(b, step);
}
// Each slot needs a function of its own, because run gets just the object and the step and cannot
// tell which slot it was called from. The table belongs to BaseObject and not to one object, so
// the main player and the monster are traced alike.
template <size_t... I>
void TraceAllBehaviours(std::index_sequence<I...>) {
  ((BaseObject::Behaviours()[I].run = &Traced<I>), ...);
}

TEST_F(BaseObjectTest, TheSixteenBehavioursRunInOrderAndCallTheScriptsFromTheirPlace) {
  // Frame 300 is a multiple of 5 and of 300: every thinned behaviour runs in it.
  Steps(299 - engine::Time::frameCount());
  BaseObject* main = MakeMain(1);
  main->UseNormalAtk = true;
  // The timers are set a hair from their end so that one 0.02 s step fires them: 0.01 s runs out,
  // and 2.59 + 0.02 = 2.61 passes the 2.6 s of the drug timer.
  main->NomalAtkTime = 0.01f;
  main->auto_hp_mp_time = 2.59f;
  main->_my_time = 0.01f;
  main->AddToEffectList(7);
  // At 20 from the main player the monster is inside its own AI ranges of 100, so it attacks, yet
  // beyond the 14 of the selection check, so its selection is cancelled in the same step.
  BaseObject* monster = Make(kMonster, 2, Vector3(20, 0, 0));
  monster->SetMonsterAIInfo(1, 100, 100, 0, Vector3(20, 0, 0));
  monster->autoFightTime = 0.01f;
  monster->SetSkillPlay(0.01f, false);
  // The selection serves two checks: without it the main player makes no normal attack, and the
  // range check has nothing to cancel.
  objects->SetCurSelectObj(300, 2);
  BaseObject::Effects().effectIsNull = [](int i) {
    Trace().push_back("effectIsNull(" + std::to_string(i) + ")");
    return false;
  };
  TraceAllBehaviours(std::make_index_sequence<16>());
  // Emptied last, so that calls made while the objects were set up do not enter the comparison.
  Trace().clear();
  Steps(1);
  ASSERT_EQ(engine::Time::frameCount(), 300);

  std::vector<std::string> expected;
  const auto& names = BaseObject::DefaultBehaviours();
  // Adds the names of the half-open range [from, to). A script call follows the name of the
  // behaviour that makes it, so run("1", 0, 10) and then UseNormalATK says that behaviour 9 makes
  // the call.
  auto run = [&](const std::string& id, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) expected.push_back(id + ":" + names[i].name);
  };
  run("1", 0, 10);  // the main player
  expected.push_back("BaseObjectCtrl.UseNormalATK()");
  run("1", 10, 15);
  expected.push_back("effectIsNull(7)");
  run("1", 15, 16);
  // Both calls come from behaviour 15, the drug timer before the one-second timer.
  expected.push_back("BaseObjectCtrl.MainAutoUseDrug()");
  expected.push_back("BaseObjectCtrl.MainOneSecond()");
  run("2", 0, 8);  // the monster
  // Behaviour 7 takes the target and turns the monster to AI_ATTACK; behaviour 8 then fights in
  // the same step. With the two swapped the monster would still be guiding at its fight timer's
  // turn, and kind 1 fights only while attacking.
  expected.push_back("BaseObjectCtrl.AISelectTarget(300,2,100,1)");
  run("2", 8, 9);
  expected.push_back("BaseObjectCtrl.UpdateAutoFight(300,2)");
  run("2", 9, 11);
  // The range check reports from the selected monster's pass; the main player's pass through the
  // same behaviour adds no call.
  expected.push_back("UIOtherCtrl.CancelSelectObject()");
  run("2", 11, 12);
  expected.push_back("BaseObjectCtrl.EndPlaySkill(300,2)");
  run("2", 12, 16);
  EXPECT_EQ(Trace(), expected);
  EXPECT_EQ(monster->aIState, AIState::AI_ATTACK);
}

TEST_F(BaseObjectTest, ADestroyedObjectRunsNoFurtherBehaviourOfTheStep) {
  BaseObject* b = Make(kMonster, 2);
  b->SetAutoFight(true);
  // Both timers end in the coming step, the fight before the skill, so the trace shows whether the
  // step goes on after the object is gone.
  b->autoFightTime = 0.01f;
  b->SetSkillPlay(0.01f, false);
  Run("function BaseObjectCtrl.EndPlaySkill(t, id) TraceLine('EndPlaySkill') end");
  lua->lua->SetGlobal("Target", b);
  Run("function BaseObjectCtrl.UpdateAutoFight(t, id) Object.DestroyImmediate(Target.gameObject) end");
  // Made before the step, because the plain pointer b must not be used once the script has
  // destroyed the object; the Ref then reads as false.
  const engine::Ref<BaseObject> ref(b);
  engine::LogCapture capture;
  Steps(1);
  EXPECT_FALSE(ref);  // destroyed by the auto-fight call, before the skill timer's turn
  EXPECT_FALSE(capture.Contains("", engine::LogLevel::Error));
  EXPECT_TRUE(Calls("EndPlaySkill").empty());
}

TEST_F(BaseObjectTest, ANewObjectDoesNotFightUntilAlive) {
  BaseObject* b = objects->CreateBaseObject(300, 2);
  b->SetAutoFight(true);
  // 50 steps are 1 s, enough for three fight periods of 0.3 s had the object been alive.
  Steps(50);
  EXPECT_TRUE(Calls("BaseObjectCtrl.UpdateAutoFight").empty());
  b->SetIsAlive(true);
  // 14 steps are 0.28 s, just short of the period: the second spent before SetIsAlive has not used
  // up the wait.
  Steps(14);
  EXPECT_TRUE(Calls("BaseObjectCtrl.UpdateAutoFight").empty());
  Steps(2);  // 0.3 s of 0.02 s steps
  EXPECT_EQ(Calls("BaseObjectCtrl.UpdateAutoFight(300,2)").size(), 1u);
  // Another 0.32 s holds exactly one more period, so the timer restarts after it fires.
  Steps(16);
  EXPECT_EQ(Calls("BaseObjectCtrl.UpdateAutoFight(300,2)").size(), 2u);
}

TEST_F(BaseObjectTest, AutoFightRunsByTheMonsterAIKindTable) {
  // Read by rows, kind 0 goes by bAutoFight whatever the state, and kind 1 goes by AI_ATTACK
  // whatever the flag. Kinds 2 and 3 stay quiet even with both, -1 fires with neither, and the
  // last row shows that a running walk holds back a case that fires otherwise.
  struct Case {
    int monsterAI;
    bool autoFight;
    AIState state;
    bool walking;
    bool fires;
  } cases[] = {
      {0, true, AIState::AI_GUIDE, false, true},    {0, false, AIState::AI_ATTACK, false, false},
      {1, false, AIState::AI_ATTACK, false, true},  {1, true, AIState::AI_GUIDE, false, false},
      {7, false, AIState::AI_ATTACK, false, true},  {2, true, AIState::AI_ATTACK, false, false},
      {3, true, AIState::AI_ATTACK, false, false},  {-1, false, AIState::AI_GUIDE, false, true},
      {0, true, AIState::AI_GUIDE, true, false},
  };
  uint32_t id = 10;
  for (const Case& c : cases) {
    BaseObject* b = Make(kMonster, ++id);
    b->MonsterAI = c.monsterAI;
    b->bAutoFight = c.autoFight;
    b->aIState = c.state;
    b->_bAutoMove = c.walking;
    b->AI_AttackTarge = b;  // a target already: the AI keeps its state far from home
    // The attacking rows must not turn to going home during the 16 steps, which a small chase
    // range could cause.
    b->ChaseRange = 1000;
    b->GuideRange = -1;  // a guiding one keeps guiding
    Trace().clear();
    // 16 steps are 0.32 s, just over one fight period, so a case that may fire has done so by now.
    Steps(16);
    EXPECT_EQ(!Calls("BaseObjectCtrl.UpdateAutoFight").empty(), c.fires) << "MonsterAI " << c.monsterAI;
    // Removed before the next case, whose trace would otherwise pick up this object's calls too.
    engine::DestroyImmediate(b->gameObject());
  }
}

TEST_F(BaseObjectTest, CombosCountDownForPlayerKindsAndExpireTogether) {
  BaseObject* p = Make(kPlayer, 3);
  p->SetSkillCamBom(11, 1, 0.05f);
  p->SetSkillCamBom(12, 2, 0.05f);
  p->SetSkillCamBom(13, 1, 1.0f);
  // Skill 11 moves from combo index 1 to 3 in its old record, so the list still has three entries.
  p->SetSkillCamBom(11, 3, 0.05f);  // the first match is updated, not appended
  ASSERT_EQ(p->SkillCBInfo.size(), 3u);
  EXPECT_EQ(p->GetSkillCamBomIndex(11), 3);
  // A skill without a record reads as combo index 0, the same answer an expired one gives below.
  EXPECT_EQ(p->GetSkillCamBomIndex(99), 0);
  Steps(1);  // 0.03 left
  EXPECT_EQ(p->SkillCBInfo.size(), 3u);
  // At or below 0.01 both short ones go, in the same step.
  for (int i = 0; i < 3 && p->SkillCBInfo.size() == 3; ++i) Steps(1);
  // The two expired records are neighbours at the front of the list, so a sweep that skipped the
  // entry after a removed one would leave skill 12 behind.
  ASSERT_EQ(p->SkillCBInfo.size(), 1u);
  EXPECT_EQ(p->SkillCBInfo[0].SkillID, 13);
  EXPECT_EQ(p->GetSkillCamBomIndex(11), 0);
  // Other kinds keep their records.
  BaseObject* m = Make(kMonster, 4);
  m->SetSkillCamBom(11, 1, 0.05f);
  // 5 steps are 0.1 s, twice the time given to the record, and it is still there because a
  // monster's combos do not count down.
  Steps(5);
  EXPECT_EQ(m->SkillCBInfo.size(), 1u);
}

TEST_F(BaseObjectTest, AfterASkillEndsAutoFightComesOnTheNextStep) {
  BaseObject* b = Make(kPlayer, 5);
  b->SetAutoFight(true);
  b->SetSkillPlay(0.1f, false);
  EXPECT_FALSE(b->NowCanUseSkill());
  Trace().clear();
  // Calls searches the whole trace, so a fight call made before the skill's end would set
  // fightStep equal to endStep and fail the check below.
  int endStep = 0, fightStep = 0;
  for (int i = 1; i <= 20 && !fightStep; ++i) {
    Steps(1);
    if (!endStep && !Calls("BaseObjectCtrl.EndPlaySkill(100,5)").empty()) endStep = i;
    if (endStep && !Calls("BaseObjectCtrl.UpdateAutoFight(100,5)").empty()) fightStep = i;
  }
  EXPECT_GE(endStep, 5);  // 0.1 s of 0.02 s steps
  EXPECT_LE(endStep, 6);
  // The skill ends after about 0.1 s, long before the 0.3 s fight period is over. A fight call one
  // step later therefore means that the skill's end cuts the wait short.
  EXPECT_EQ(fightStep, endStep + 1);
  EXPECT_TRUE(b->NowCanUseSkill());
}

TEST_F(BaseObjectTest, ASkillStartedInsideEndPlaySkillStaysOn) {
  BaseObject* b = Make(kPlayer, 5);
  lua->lua->SetGlobal("Target", b);
  // The script starts a new skill from inside the call that ends the old one. The chained flag
  // limits this to the first end, so the second skill can run out without starting a third.
  Run(R"(
    function BaseObjectCtrl.EndPlaySkill(t, id)
      TraceLine("EndPlaySkill")
      if not chained then chained = true Target:SetSkillPlay(0.5, true) end
    end
  )");
  b->SetSkillPlay(0.02f, false);
  Steps(1);
  EXPECT_EQ(Calls("EndPlaySkill").size(), 1u);
  // The old skill has to be cleared before the script is called; clearing it afterwards would wipe
  // out the skill just started.
  EXPECT_TRUE(b->bUseSkill);
  // Still the full 0.5 s: the step that ended the old skill takes nothing off the new one.
  EXPECT_FLOAT_EQ(b->CurSkillWaitTime, 0.5f);
  EXPECT_TRUE(b->curSkillCanMove);
}

TEST_F(BaseObjectTest, NormalAttackAfterOneSecondThenEveryTenthAndPausedByTheJoystick) {
  BaseObject* main = MakeMain(1);
  // No object with id 9 is made here: the normal attack asks for a selection, not for a living
  // target.
  objects->SetCurSelectObj(300, 9);
  main->SetUseNormalATK(true);
  // 49 steps are 0.98 s and the two after them reach 1.02 s, which brackets the first attack. The
  // 6 steps that follow are 0.12 s and hold one repeat.
  Steps(49);
  EXPECT_TRUE(Calls("BaseObjectCtrl.UseNormalATK").empty());
  Steps(2);
  EXPECT_EQ(Calls("BaseObjectCtrl.UseNormalATK").size(), 1u);
  Steps(6);
  EXPECT_EQ(Calls("BaseObjectCtrl.UseNormalATK").size(), 2u);
  // TouchDir is shared by the whole program, so it has to be set back to zero below or the
  // joystick stays held for later steps.
  VelGame::JoystickInput::TouchDir = engine::Vector3(1, 0, 0);  // the joystick is held
  Steps(20);
  EXPECT_TRUE(main->bMoveDir);
  EXPECT_EQ(Calls("BaseObjectCtrl.UseNormalATK").size(), 2u);
  VelGame::JoystickInput::TouchDir = engine::Vector3::zero();
  // bMoveDir is refreshed by the step and not by the joystick itself, so one step must pass before
  // it reads false.
  Steps(1);
  EXPECT_FALSE(main->bMoveDir);
  objects->SetCurSelectObj(0, 0);  // no target: paused as well
  Steps(20);
  EXPECT_EQ(Calls("BaseObjectCtrl.UseNormalATK").size(), 2u);
}

TEST_F(BaseObjectTest, ClientAIChangesStateWithinOneStep) {
  BaseObject* main = MakeMain(1, Vector3(0, 0, 0));
  BaseObject* m = Make(kMonster, 2, Vector3(5, 0, 0));
  // The main player at 5 is within the guide range of 6, which starts the attack; home at x = 10
  // is also 5 away but beyond the chase range of 3, which sends the monster back at once.
  m->SetMonsterAIInfo(1, 6.0f, 3.0f, 100.0f, Vector3(10, 0, 0));  // 5 from home: beyond 3
  EXPECT_FLOAT_EQ(m->MoveSpeed, 100.0f);
  Steps(1);
  EXPECT_EQ(Calls("BaseObjectCtrl.AISelectTarget(300,2,100,1)").size(), 1u);
  EXPECT_EQ(m->AI_AttackTarge.Get(), main);
  EXPECT_EQ(m->aIState, AIState::AI_GOSTART);  // guide -> attack -> go back, in one step
  EXPECT_EQ(m->mRoleState, 2);
  // Back home (within 0.25, no walk running): guiding again.
  m->transform()->SetPosition(Vector3(10.2f, 0, 0));
  Steps(1);
  EXPECT_EQ(m->aIState, AIState::AI_GUIDE);
  // The target stays taken: no second AISelectTarget.
  EXPECT_EQ(Calls("BaseObjectCtrl.AISelectTarget").size(), 1u);
  // A destroyed target reads as none: the main player is taken again, if there is one.
  BaseObject* other = Make(kPlayer, 3, Vector3(50, 0, 0));
  // Sets the target directly, without a script call: the count below goes from 1 to 2 through the
  // renewed search alone.
  m->setAttackRoleID(100, 3);
  EXPECT_EQ(m->AI_AttackTarge.Get(), other);
  engine::DestroyImmediate(other->gameObject());
  Steps(1);
  EXPECT_EQ(Calls("BaseObjectCtrl.AISelectTarget").size(), 2u);
  // Id 0 clears the target without a lookup error; an id that belongs to no object also leaves
  // none, but is logged.
  m->setAttackRoleID(100, 0);
  EXPECT_EQ(m->AI_AttackTarge.Get(), nullptr);
  engine::LogCapture capture;
  m->setAttackRoleID(100, 77);
  EXPECT_EQ(m->AI_AttackTarge.Get(), nullptr);
  EXPECT_TRUE(capture.Contains("not found this role:77 type:100", engine::LogLevel::Error));
}

TEST_F(BaseObjectTest, ClientAIRunsForKindsOneAndThreeOnlyAndWaitsForATarget) {
  BaseObject* m = Make(kMonster, 2);
  // Each kind gets two steps, while the AI of kind 1 or 3 takes its target in the first one that
  // finds a main player.
  for (int kind : {0, 2, -1}) {
    m->MonsterAI = kind;
    Steps(2);
  }
  EXPECT_TRUE(Calls("BaseObjectCtrl.AISelectTarget").empty());
  m->MonsterAI = 3;
  Steps(2);  // no main player: nothing to take
  EXPECT_TRUE(Calls("BaseObjectCtrl.AISelectTarget").empty());
  MakeMain(1);
  Steps(1);
  EXPECT_EQ(Calls("BaseObjectCtrl.AISelectTarget(300,2,100,1)").size(), 1u);
  m->SetAIState(1);
  EXPECT_EQ(m->aIState, AIState::AI_ATTACK);
  // Wide enough to keep the monster attacking, so that its state is not the reason why no fight
  // call comes.
  m->ChaseRange = 100;
  // 30 steps are 0.6 s, two fight periods.
  Steps(30);  // kind 3 never runs the auto-fight timer
  EXPECT_TRUE(Calls("BaseObjectCtrl.UpdateAutoFight").empty());
}

TEST_F(BaseObjectTest, SelectionFartherThan14InTheGroundPlaneIsCancelledOnEveryFifthFrame) {
  MakeMain(1);
  Make(kMonster, 2, Vector3(14.5f, 40.0f, 0));
  // The square root of 9 * 9 + 10 * 10 is 13.45, below 14. With the height of -80 counted in, the
  // distance would be above 80 and the selection would be cancelled.
  Make(kMonster, 3, Vector3(9.0f, -80.0f, 10.0f));  // 13.45 in the ground plane
  objects->SetCurSelectObj(300, 3);
  // Ten steps include two frames that are multiples of 5, so the check has run and let the
  // selection stand.
  Steps(10);
  EXPECT_TRUE(Calls("UIOtherCtrl.CancelSelectObject").empty());
  objects->SetCurSelectObj(300, 2);
  while (engine::Time::frameCount() % 5 != 4) Steps(1);
  EXPECT_TRUE(Calls("UIOtherCtrl.CancelSelectObject").empty());
  // The loop above stopped on a frame with remainder 4, so this step lands on a multiple of 5 and
  // makes the check.
  Steps(1);
  EXPECT_EQ(Calls("UIOtherCtrl.CancelSelectObject").size(), 1u);
  Steps(4);
  EXPECT_EQ(Calls("UIOtherCtrl.CancelSelectObject").size(), 1u);
  // The fifth step after the first cancel reports again: the call to the script does not itself
  // clear the selection, and the check repeats for as long as it stands.
  Steps(1);
  EXPECT_EQ(Calls("UIOtherCtrl.CancelSelectObject").size(), 2u);
}

TEST_F(BaseObjectTest, LocalPlayerTimersDrugOnlyWithoutSpecialType) {
  BaseObject* main = MakeMain(1);
  Steps(49);
  EXPECT_TRUE(Calls("BaseObjectCtrl.MainOneSecond").empty());
  // 52 steps are 1.04 s: one full second and no second one.
  Steps(3);
  EXPECT_EQ(Calls("BaseObjectCtrl.MainOneSecond").size(), 1u);
  // 127 steps in all are 2.54 s, just under the 2.6 s of the drug timer.
  Steps(75);
  EXPECT_TRUE(Calls("BaseObjectCtrl.MainAutoUseDrug").empty());
  Steps(8);  // 135 steps: beyond 2.6 s once
  EXPECT_EQ(Calls("BaseObjectCtrl.MainAutoUseDrug").size(), 1u);
  main->specialType = 1;
  Trace().clear();
  // 300 steps are 6 s, time for two drug periods, yet none is reported. At least five one-second
  // calls are asked for and not six, because rounding can stretch a period by a step.
  Steps(300);
  EXPECT_TRUE(Calls("BaseObjectCtrl.MainAutoUseDrug").empty());
  EXPECT_GE(Calls("BaseObjectCtrl.MainOneSecond").size(), 5u);
  // Other objects have neither timer.
  main->SetIsMain(false);
  Trace().clear();
  Steps(200);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(BaseObjectTest, BornScalesToZeroThenBackAndStopsQuietlyWhenTheObjectGoes) {
  BaseObject* b = Make(kMonster, 2);
  // A birth time of 0 starts nothing, so the scale is left alone.
  b->DoBorn(0);
  EXPECT_EQ(b->transform()->localScale(), Vector3::one());
  b->DoBorn(500);
  EXPECT_EQ(b->transform()->localScale(), Vector3::zero());
  // 4 steps are 0.08 s and 6 are 0.12 s: the scale comes back after about 0.1 s and does not wait
  // for the 500 ms to end.
  Steps(4);
  EXPECT_EQ(b->transform()->localScale(), Vector3::zero());
  Steps(2);
  EXPECT_EQ(b->transform()->localScale(), Vector3::one());
  Steps(30);
  // The routine runs on the data manager: destroying the object mid-routine ends it quietly.
  BaseObject* c = Make(kMonster, 3);
  c->DoBorn(1000);
  // 0.04 s in, the object is still at scale zero, so the routine loses it before the step that
  // would scale it back.
  Steps(2);
  engine::DestroyImmediate(c->gameObject());
  // 80 steps are 1.6 s, past the full 1000 ms, so the waits of the routine are over when the next
  // case starts.
  Steps(80);
  BaseObject* d = Make(kMonster, 4);
  d->DoBorn(1000);
  Steps(10);  // grown back; gone during the long wait
  EXPECT_EQ(d->transform()->localScale(), Vector3::one());
  engine::DestroyImmediate(d->gameObject());
  Steps(60);
  SUCCEED();
}

TEST_F(BaseObjectTest, DeathReportsClearBuffAtOnceAndDelRoleTwoSecondsLater) {
  BaseObject* b = Make(kMonster, 2);
  b->OnDeath();
  // Compared before any step runs: OnDeath calls the script itself and leaves just the removal to
  // the routine.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ClearBuff(300,2)"}));
  EXPECT_TRUE(b->deathC);
  // 99 steps are 1.98 s and two more make 2.02 s. deathC stays set for this whole time and drops
  // with the DelRole call.
  Steps(99);
  EXPECT_TRUE(Calls("BaseObjectCtrl.DelRole").empty());
  Steps(2);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole(300,2)").size(), 1u);
  EXPECT_FALSE(b->deathC);
  Steps(200);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole").size(), 1u);  // the routine ended itself
}

TEST_F(BaseObjectTest, DeathOfADestroyedObjectStillReportsItsTypeAndId) {
  BaseObject* b = Make(kMonster, 2);
  b->OnDeath();
  Steps(50);
  // Destroyed 1 s into the wait. The type and id must have been taken down at the death, as there
  // is no object left to ask when DelRole is due.
  engine::DestroyImmediate(b->gameObject());
  Steps(60);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole(300,2)").size(), 1u);
}

TEST_F(BaseObjectTest, ASecondDeathReplacesTheFirst) {
  BaseObject* b = Make(kMonster, 2);
  b->OnDeath();
  Steps(50);
  b->OnDeath();
  EXPECT_EQ(Calls("BaseObjectCtrl.ClearBuff(300,2)").size(), 2u);
  // 110 steps after the first death but 60 after the second: 2.2 s against 1.2 s. A first routine
  // left running would have called DelRole by now.
  Steps(60);  // the first would have ended here
  EXPECT_TRUE(Calls("BaseObjectCtrl.DelRole").empty());
  // 105 steps after the second death, 2.1 s, so its own wait is over.
  Steps(45);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole(300,2)").size(), 1u);
  Steps(100);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole").size(), 1u);
}

TEST_F(BaseObjectTest, BindPoints) {
  BaseObject* b = Make(kPlayer, 2);
  // Without a model: 0 and unbound points give the root.
  EXPECT_EQ(b->GetMyObjByPos(0), b->transform());
  EXPECT_EQ(b->GetMyObjByPos(3), b->transform());
  b->SetMyGameObject(2, "Head");  // no model: nothing
  EXPECT_TRUE(b->MyGameObjectList.empty());

  auto model = engine::SceneObject::Create("ModelPos", b->gameObject());
  auto spine = engine::SceneObject::Create("Spine", model);
  auto head = engine::SceneObject::Create("Head", spine);
  auto hat = engine::SceneObject::Create("Hat", head);
  // From here on bind point 0 means the model, while the fallback for unbound points remains the
  // object's root.
  b->objMainModel = model.Get();
  EXPECT_EQ(b->GetMyObjByPos(0), model->transform());

  b->SetMyGameObject(1, "Spine");
  b->SetMyGameObject(0, "Spine");  // bind point 0 is never bound
  b->SetMyGameObject(3, "");
  EXPECT_EQ(b->MyGameObjectList.size(), 1u);
  EXPECT_EQ(b->GetMyObjByPos(1), spine->transform());
  // A child of bind point 1 becomes bind point 2; bind point 1 stays.
  b->SetMyGameObjectWithOtherObj(1, 2, "Head");
  EXPECT_EQ(b->GetMyObjByPos(2), head->transform());
  EXPECT_EQ(b->GetMyObjByPos(1), spine->transform());
  b->SetMyGameObjectWithOtherObj(9, 4, "Head");     // no binding at 9: nothing
  b->SetMyGameObjectWithOtherObj(1, 4, "Missing");  // no such child: nothing
  EXPECT_EQ(b->MyGameObjectList.count(4), 0u);
  b->SetMyGameObjectWithOther(head.Get(), 5, "Hat");
  EXPECT_EQ(b->GetMyObjByPos(5), hat->transform());
  // A null parent leaves the old binding in place, unlike a child name that is not found by
  // SetMyGameObject, which drops it below.
  b->SetMyGameObjectWithOther(nullptr, 5, "Hat");  // no object: nothing changes
  EXPECT_EQ(b->GetMyObjByPos(5), hat->transform());
  // A missing child removes an existing binding.
  b->SetMyGameObject(1, "Nowhere");
  EXPECT_EQ(b->MyGameObjectList.count(1), 0u);
  EXPECT_EQ(b->GetMyObjByPos(1), b->transform());
  // A bound object that is gone gives the root.
  engine::DestroyImmediate(hat.Get());
  EXPECT_EQ(b->GetMyObjByPos(5), b->transform());
}

TEST_F(BaseObjectTest, CameraForwardsAndShakePresets) {
  struct Shake {
    float x1, x2, time, delay;
    int type;
  };
  std::vector<Shake> shakes;
  std::vector<std::string> calls;
  auto camObj = engine::SceneObject::Create("Main Camera");
  engine::Component* cam = camObj->AddComponent<engine::Component>();
  // The hooks below write to locals of this test by reference, so they may be called only while
  // its body runs. What init returns becomes the controller handed to the other hooks.
  BaseObject::Camera().init = [&](BaseObject& role) {
    calls.push_back("init " + std::to_string(role.ID()));
    return cam;
  };
  BaseObject::Camera().setShake = [&](engine::Component&, float a, float b, float t, float d, int type) {
    shakes.push_back({a, b, t, d, type});
  };
  BaseObject::Camera().setCamera = [&](engine::Component&, int ms, int dis, int h, int rot, float p1, float p2,
                                       float p3) {
    calls.push_back("camera " + std::to_string(ms + dis + h + rot) + " " + std::to_string(p1 + p2 + p3));
  };
  BaseObject::Camera().setCameraView = [&](engine::Component&, int fov) { calls.push_back("view " + std::to_string(fov)); };
  BaseObject::Camera().setCameraRole = [&](engine::Component&, BaseObject& r) {
    calls.push_back("role " + std::to_string(r.ID()));
  };

  BaseObject* main = MakeMain(1);
  // The hooks are already set, but without InitCameraController there is no component to pass to
  // them.
  main->SetShake(1, 2, 3, 4, 1);  // no controller yet: nothing
  main->SetCameraView(40);
  EXPECT_TRUE(shakes.empty());
  EXPECT_TRUE(calls.empty());
  // The map's rotation is the starting offset, read when the controller is set up; SetRotationY
  // replaces it afterwards.
  VelGame::MySceneManager::CurMapRotationY = 45.0f;
  main->InitCameraController();
  EXPECT_EQ(main->cameraController.Get(), cam);
  EXPECT_FLOAT_EQ(main->offsetRotationY, 45.0f);
  main->SetRotationY(30.0f);
  EXPECT_FLOAT_EQ(main->offsetRotationY, 30.0f);
  main->SetCamera(1, 2, 3, 4, 0.5f, 0.25f, 0.25f);
  main->SetCameraView(40);
  main->SetCameraRole(nullptr);  // a null role is not forwarded
  main->SetCameraRole(main);
  main->bEnableCameraControl(false);
  EXPECT_FALSE(cam->enabled());
  main->bEnableCameraControl(true);
  // 1 + 2 + 3 + 4 gives the 10, and 0.5 + 0.25 + 0.25 the 1.000000. Setting the rotation and
  // enabling the controller go through no hook and leave no entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"init 1", "camera 10 1.000000", "view 40", "role 1"}));

  // Presets: 1, 3 and 4 shakes on the vertical axis after the delay; other types nothing.
  EXPECT_EQ(BaseObject::ShakePreset(1).size(), 1u);
  EXPECT_EQ(BaseObject::ShakePreset(2).size(), 3u);
  EXPECT_EQ(BaseObject::ShakePreset(3).size(), 4u);
  EXPECT_TRUE(BaseObject::ShakePreset(0).empty());
  EXPECT_TRUE(BaseObject::ShakePreset(4).empty());
  main->SetShakeByType(4, 0.0f);
  Steps(3);
  EXPECT_TRUE(shakes.empty());
  main->SetShakeByType(3, 0.1f);
  // 4 steps are 0.08 s of the 0.1 s delay, and the next two reach 0.12 s.
  Steps(4);
  EXPECT_TRUE(shakes.empty());
  Steps(2);
  ASSERT_EQ(shakes.size(), 4u);
  // Columns are x1, x2, time and delay. The shakes are issued together, each with its own delay,
  // which makes them follow one another: 0 + 0.05 = 0.05, then 0.05 + 0.15 = 0.2, then 0.2 + 0.1 =
  // 0.3.
  const float want[4][4] = {{-0.5f, 0.5f, 0.05f, 0}, {-0.2f, 0.2f, 0.15f, 0.05f}, {-0.1f, 0.1f, 0.1f, 0.2f},
                            {-0.05f, 0.05f, 0.1f, 0.3f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(shakes[i].x1, want[i][0]);
    EXPECT_FLOAT_EQ(shakes[i].x2, want[i][1]);
    EXPECT_FLOAT_EQ(shakes[i].time, want[i][2]);
    EXPECT_FLOAT_EQ(shakes[i].delay, want[i][3]);
    EXPECT_EQ(shakes[i].type, 2);
  }
  // A preset whose object is gone before the delay ends issues nothing.
  shakes.clear();
  main->SetShakeByType(1, 0.5f);
  // Comparisons with a NaN are false, so a countdown could fail to end on one. The three shakes
  // counted below are this preset's; the one of type 1 is still waiting.
  main->SetShakeByType(2, std::nanf(""));  // a delay that is not a number counts as none
  Steps(2);
  EXPECT_EQ(shakes.size(), 3u);
  engine::DestroyImmediate(main->gameObject());
  // 40 steps are 0.8 s, well past the 0.5 s delay of the pending preset.
  Steps(40);
  EXPECT_EQ(shakes.size(), 3u);
}

TEST_F(BaseObjectTest, EffectIndexesAreDestroyedAndSweptThroughTheRegistry) {
  BaseObject* b = Make(kMonster, 2);
  b->AddToEffectList(3);
  b->AddToEffectList(4);
  b->AddToEffectList(5);
  b->ClearNullEffect();  // without the registry: nothing is known, nothing forgotten
  // The list is emptied even when there is no registry to pass the indexes to.
  b->DestroyEffect();
  EXPECT_TRUE(b->effectIndex.empty());
  std::vector<int> destroyed;
  BaseObject::Effects().destroyEffectInIndex = [&](int i) {
    destroyed.push_back(i);
    return true;
  };
  // Even indexes read as gone, so the sweep drops 6 and 8 and keeps 7 and 9 in their order.
  BaseObject::Effects().effectIsNull = [](int i) { return i % 2 == 0; };
  for (int i : {6, 7, 8, 9}) b->AddToEffectList(i);
  b->ClearNullEffect();
  EXPECT_EQ(b->effectIndex, (std::vector<int>{7, 9}));
  b->DestroyEffect();
  EXPECT_EQ(destroyed, (std::vector<int>{7, 9}));
  EXPECT_TRUE(b->effectIndex.empty());
}

TEST_F(BaseObjectTest, FloatingTextsByName) {
  std::vector<std::string> calls;
  std::vector<engine::Ref<engine::Component>> made;
  auto holder = engine::SceneObject::Create("hud");
  BaseObject::Hud().newHud = [&](int maxCount, int showCount, bool update, engine::Transform* tran, bool reset,
                                 uint8_t type) -> engine::Component* {
    calls.push_back("new " + std::to_string(maxCount) + " " + std::to_string(showCount) + " " + std::to_string(update) +
                    " " + (tran ? tran->gameObject()->name : "null") + " " + std::to_string(reset) + " " +
                    std::to_string(type));
    made.push_back(holder->AddComponent<engine::Component>());
    return made.back().Get();
  };
  BaseObject::Hud().setHud = [&](engine::Component& h, const std::string& type, const std::string& str, int color,
                                 float delay) {
    // The first number tells whether the text handed over is the one made last, which shows that
    // the second NewHUD took over the name.
    calls.push_back("set " + std::to_string(&h == made.back().Get()) + " " + type + " " + str + " " +
                    std::to_string(color) + " " + std::to_string(delay));
  };
  BaseObject::Hud().hide = [&](engine::Component&) { calls.push_back("hide"); };
  BaseObject::Hud().setPosWithY = [&](engine::Component&, float y) { calls.push_back("y " + std::to_string(y)); };

  BaseObject* b = Make(kPlayer, 2);
  b->SetHud("dmg", "red", "12");  // nothing stored under the name: ignored
  b->NewHUD("dmg", 10, 3, true, b->transform(), false, 1);
  // No hide call stands between the two new entries in the expected list: replacing a text does
  // not hide the old one.
  b->NewHUD("dmg", 5, 2, false, nullptr, true, 2);  // replaces the first
  // Without colour and delay the call passes 0 for both, as the expected list shows.
  b->SetHud("dmg", "red", "12");
  b->SetHud("dmg", "red", "13", 4);
  b->SetHud("dmg", "red", "14", 4, 0.5f);
  b->HideHud("dmg");
  b->SetHUDPosY("dmg", 2.0f);
  b->HideHud("other");
  EXPECT_EQ(calls, (std::vector<std::string>{"new 10 3 1 empobj@0 0 1", "new 5 2 0 null 1 2",
                                             "set 1 red 12 0 0.000000", "set 1 red 13 4 0.000000",
                                             "set 1 red 14 4 0.500000", "hide", "y 2.000000"}));
}

}  // namespace

namespace {

using object_test::ObjectTest;
using VelGame::BaseObject;

using WorldObjectTriggerTest = ObjectTest;

TEST_F(WorldObjectTriggerTest, TriggerVolumesCountOnlyTheLocalPlayersRoot) {
  // select(5, ...) picks the fifth argument of the call, which is the name of the event that the
  // check at the end looks for.
  Run(R"lua(TriggerEvent = { Call = function(...) TraceLine("TriggerEvent.Call " .. select(5, ...)) end })lua");
  BaseObject* main = MakeMain(1);
  // Also of the player kind, so the test tells the local player apart from players in general.
  BaseObject* other = Make(VelGame::ObjectType::NTYPE_PLAYER, 2);
  auto zone = engine::SceneObject::Create("zone");
  auto* trigger = zone->AddComponent<VelGame::TriggerEvent>();
  trigger->OnTriggerEnter(other->characterController.Get());
  EXPECT_TRUE(Calls("TriggerEvent.Call").empty());
  trigger->OnTriggerEnter(main->characterController.Get());
  EXPECT_EQ(Calls("TriggerEvent.Call OnTriggerEnter").size(), 1u);
}

}  // namespace
