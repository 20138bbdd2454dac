// Moves that follow no path: the joystick's dead band and heading band with their move
// messages, server-move snaps, forced moves, jumps with their actions and JumpEnd, the
// locomotion choice and the action requests that reach the animation controller.
#include <cmath>
#include <cstdio>

#include "core/Helper.h"
#include "core/JoystickInput.h"
#include "engine/Math.h"
#include "move_test_util.h"
#include "world/AnimationController.h"

namespace {

using engine::Vector3;
using move_test::MoveTest;
using object_test::BaseObject;
using object_test::ObjectType;
using VelGame::AnimationController;
using VelGame::JoystickInput;

// These tests drive the object through input fields or move calls, advance physics with Steps and
// then read positions, flags and the traced script calls. The joystick input is static state
// shared by all the tests here, so the fixture has to put it back.
class SteerMoveTest : public MoveTest {
 protected:
  // TouchDir is static and outlives the fixture. Left non-zero, it would steer the main player of
  // the next test, so it is zeroed before the base teardown.
  void TearDown() override {
    JoystickInput::TouchDir = Vector3::zero();
    MoveTest::TearDown();
  }
  // Gives `b` a shown model and an animation controller without an animator: requests stay in
  // the base slot and the queue, where the test reads them.
  static AnimationController* Animate(BaseObject* b) {
    auto model = engine::SceneObject::Create("ModelPos", engine::Ref<engine::SceneObject>(b->gameObject()));
    b->objMainModel = model;
    auto* ac = b->gameObject()->AddComponent<AnimationController>();
    b->animator = engine::Ref<AnimationController>(ac);
    return ac;
  }
  // Ids come back front to back, so a comparison with a list checks the order of the requests as
  // well as their presence.
  static std::vector<int> Queued(const AnimationController* ac) {
    std::vector<int> ids;
    for (const auto& a : ac->actions) ids.push_back(a.ActionID);
    return ids;
  }
  // A unit heading on the ground plane, measured from +x toward +z: 0 gives (1, 0, 0) and 90 gives
  // (0, 0, 1), up to rounding.
  static Vector3 Turned(float degrees) {
    const float r = degrees * engine::math::Deg2Rad;
    return Vector3(std::cos(r), 0.0f, std::sin(r));
  }
  // Builds the exact trace text of a move message for the heading `h`, which appears twice. The
  // time is the fixture's start time, so a message sent after a few physics steps is still
  // expected to carry it.
  static std::string MoveMsg(float h) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "BaseObjectCtrl.SendMainMoveMsg(%.2f,%.2f,%.2f,1.00)",
                  static_cast<double>(kStartMs / 1000), h, h);
    return buf;
  }
};

// The turns are compared with the last accepted heading, Olddir, not with the previous touch.
// After the refused 9 degrees Olddir is still at 0, so 11 degrees counts as a turn of 11; measured
// from 9 it would be a turn of 2 and would send nothing.
TEST_F(SteerMoveTest, JoystickDeadBandAndHeadingBand) {
  auto* main = MakeMain(1, Vector3(5, 0, 5));
  JoystickInput::TouchDir = Turned(0);
  Steps(1);
  const float h0 = VelHelper::Helper::GetRadian(1.0f, 0.0f);
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainMoveMsg"), std::vector<std::string>{MoveMsg(h0)});
  struct Case {
    float degrees;
    size_t messages;  // after this turn, counted from the start
    bool newDir;
  };
  // 9 degrees stays in the dead band; 11 degrees passes it and its heading moved by more than 0.1.
  for (const Case& c : {Case{9.0f, 1, false}, Case{11.0f, 2, true}}) {
    // In radians 9 degrees is about 0.157, which is already more than 0.1. It is therefore the
    // dead band, not the heading band, that holds this message back. 11 degrees is about 0.192 and
    // passes both.
    JoystickInput::TouchDir = Turned(c.degrees);
    Steps(1);
    EXPECT_EQ(Calls("BaseObjectCtrl.SendMainMoveMsg").size(), c.messages) << c.degrees;
    // Neighbouring headings here lie at least 0.03 apart, so a distance under 1e-5 means that
    // Olddir took over exactly this touch.
    EXPECT_EQ(Vector3::Distance(main->Olddir, Turned(c.degrees)) < 1e-5f, c.newDir) << c.degrees;
  }
  // Releasing sends exactly one stop, however long the joystick stays idle.
  JoystickInput::TouchDir = Vector3::zero();
  // Five idle steps rather than one: a stop sent on each idle step would show up as five messages.
  Steps(5);
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainStopMoveMsg").size(), 1u);
  EXPECT_FALSE(main->bMoveDir);
}

// The yaw is applied before the heading is sent. The touch (0, 0, 1) turned by 90 degrees becomes
// (1, 0, 0), so the message must hold the radian of (1, 0) and not that of the raw touch (0, 1).
TEST_F(SteerMoveTest, MapYawTurnsTheHeadingSent) {
  auto* main = MakeMain(1, Vector3(5, 0, 5));
  main->offsetRotationY = 90.0f;
  JoystickInput::TouchDir = Vector3(0, 0, 1);  // forward, turned a quarter to the right
  Steps(1);
  EXPECT_NEAR(main->moveDir.x, 1.0f, 1e-5f);
  EXPECT_NEAR(main->moveDir.z, 0.0f, 1e-5f);
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainMoveMsg"),
            std::vector<std::string>{MoveMsg(VelHelper::Helper::GetRadian(1.0f, 0.0f))});
}

// The walk has to be running before the touch, hence the two steps and the assertion. The single
// step after the touch must then do both things: end the walk with one stop report and send the
// first steering message.
TEST_F(SteerMoveTest, TouchingTheJoystickStopsAPathWalk) {
  LoadMesh(40.0f);
  auto* main = MakeMain(1, Vector3(2, 0, 2));
  ASSERT_TRUE(main->SetMoveEndPoint(Vector3(10, 0, 10), false));
  Steps(2);
  ASSERT_TRUE(main->bAutoMove());
  JoystickInput::TouchDir = Vector3(1, 0, 0);
  Steps(1);
  EXPECT_FALSE(main->bAutoMove());
  EXPECT_EQ(Calls("BaseObjectCtrl.MainStopAutoMove").size(), 1u);
  EXPECT_EQ(Calls("BaseObjectCtrl.SendMainMoveMsg").size(), 1u);
}

// A server position 0.05 away leaves the object where it is, while one 0.2 away places it there at
// once. Both cases still count as a server move, so bMoveByMsg is set either way.
TEST_F(SteerMoveTest, ServerMoveSnaps) {
  struct Case {
    float offset;
    bool placed;
  };
  for (const Case& c : {Case{0.05f, false}, Case{0.2f, true}}) {
    // Each case takes its own id, 20 or 21, so the second one starts from an object that the first
    // has not moved.
    auto* other = Make(ObjectType::NTYPE_PLAYER, 20 + (c.placed ? 1 : 0), Vector3(3, 0, 3));
    other->MoveByMsg(0.0f, Vector3(3 + c.offset, 0, 3));
    // The exact float comparison is intended: both sides come from the same sum 3 + offset, and no
    // step runs in between that could walk the object there.
    EXPECT_EQ(other->transform()->position().x == 3 + c.offset, c.placed) << c.offset;
    EXPECT_TRUE(other->bMoveByMsg);
  }
  // A stop 0.5 away places the object at the end point, 0.13 higher.
  auto* other = Make(ObjectType::NTYPE_PLAYER, 30, Vector3(6, 0, 6));
  // The message names the object's own position, so it moves nothing and just sets bMoveByMsg,
  // which the stop below then has to clear.
  other->MoveByMsg(0.0f, Vector3(6, 0, 6));
  other->OtherSotpMove(Vector3(6.5f, 0, 6));
  EXPECT_FALSE(other->bMoveByMsg);
  const Vector3 p = other->transform()->position();
  EXPECT_NEAR(p.x, 6.5f, 1e-5f);
  EXPECT_NEAR(p.y, 0.13f, 1e-5f);
}

// At 0.1 a step the 3 units take about 30 steps, so 80 leave ample room. The walk ends once it is
// within 0.25 of its goal, which is why the distance is tested against 0.26 and not zero.
TEST_F(SteerMoveTest, ServerWalkArrivesAndEnds) {
  auto* other = Make(ObjectType::NTYPE_PLAYER, 40, Vector3(2, 0, 2));
  other->MoveSpeed = 5000;
  other->AutotoMoveByMsg(Vector3(2, 0, 2), Vector3(5, 0, 2));
  Steps(80);
  EXPECT_FALSE(other->bMoveByMsg);
  EXPECT_FALSE(other->bAutoMove());
  EXPECT_LT(Flat(other->transform()->position(), Vector3(5, 0, 2)), 0.26f);
}

// With a time of 0 the duration comes from the ground distance: 3 units at 6 a second make 0.5 s.
// The height of 9 must not count, since the full distance of about 8.1 would give 1.35 s. At the
// end the object takes the ground height, neither 9 nor its own 1.5.
TEST_F(SteerMoveTest, ForcedMoveOfTimeZeroGlidesAtSixAndSnapsAtTheEnd) {
  auto* m = Make(ObjectType::NTYPE_MONSTER, 7, Vector3(2, 1.5f, 2));
  m->SetForceUpdatePos(Vector3(5, 9, 2), 0, 0, 0, 0, 0);  // 3 units on the ground plane
  EXPECT_NEAR(m->uppostime, 0.5f, 1e-5f);
  Steps(20);  // 0.4 s: still gliding at its own height
  EXPECT_TRUE(m->bForceMove);
  EXPECT_NEAR(m->transform()->position().y, 1.5f, 1e-4f);
  // A step is 0.02 s, so this brings the total to 28 steps or 0.56 s, just past the end of the
  // glide.
  Steps(8);
  EXPECT_FALSE(m->bForceMove);
  EXPECT_NEAR(m->transform()->position().y, VelHelper::Helper::GetMapHeight(5, 2), 1e-4f);
  EXPECT_GT(m->transform()->position().x, 4.5f);
}

// Zero distance gives a duration of zero. Such a move must still finish on the next step instead
// of leaving bForceMove set.
TEST_F(SteerMoveTest, ZeroLengthForcedMoveEndsOnTheNextStep) {
  auto* m = Make(ObjectType::NTYPE_MONSTER, 8, Vector3(2, 0, 2));
  m->SetForceUpdatePos(Vector3(2, 0, 2), 0, 0, 0, 0, 0);
  Steps(1);
  EXPECT_FALSE(m->bForceMove);
}

TEST_F(SteerMoveTest, ForcedMoveEffectAndActionGoThroughTheirLinks) {
  auto* m = Make(ObjectType::NTYPE_PLAYER, 9, Vector3(2, 0, 2));
  AnimationController* ac = Animate(m);
  std::vector<std::string> played;
  // The hook is shared, and the lambda holds `played` by reference. It has to be cleared again
  // before this test returns, or a later effect would write into a dead vector.
  BaseObject::Effects().playSimpleOnRole = [&](int id, BaseObject& role, int bindPos, float lastT, bool loop) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %u %d %.2f %d", id, role.ID(), bindPos, lastT, loop ? 1 : 0);
    played.push_back(buf);
    return 0;
  };
  // No step follows, so the effect and the action must both start inside this call. The 250
  // reaches the effect as 0.25 s, 1301 goes to the action queue, 3 is the bind position and 77 the
  // effect id.
  m->SetForceUpdatePos(Vector3(4, 0, 2), 1, 250, 1301, 3, 77);
  BaseObject::Effects().playSimpleOnRole = nullptr;
  EXPECT_EQ(played, std::vector<std::string>{"77 9 3 0.25 1"});
  EXPECT_EQ(Queued(ac), std::vector<int>{1301});
  EXPECT_TRUE(m->bForcceRotation);
}

// Both objects fly the same curve, shifted by 8 on x and z. At 0.02 s a step the checks fall at
// 0.3 s in the air, 0.7 s in the landing pause and 1.4 s when the jump is over. The player gets
// control back and JumpEnd is reported after the pause, not at touchdown.
TEST_F(SteerMoveTest, JumpsOfThePlayerAndOfAMonster) {
  auto* main = MakeMain(1, Vector3(2, 0, 2));
  AnimationController* mainAc = Animate(main);
  auto* monster = Make(ObjectType::NTYPE_MONSTER, 5, Vector3(10, 0, 10));
  AnimationController* monsterAc = Animate(monster);
  // Cleared first, so that the true seen below can come just from the jump.
  JoystickInput::reSet = false;
  main->SetForceUpdatePosWithHigh(Vector3(6, 0, 2), Vector3(4, 3, 2), 1, 100, 400, 0, 0, 0);
  monster->SetForceUpdatePosWithHigh(Vector3(14, 0, 10), Vector3(12, 3, 10), 0, 100, 400, 0, 0, 0);
  EXPECT_TRUE(JoystickInput::reSet);
  EXPECT_FALSE(main->PlayerCanMove);
  Steps(15);  // 0.3 s: in the air
  EXPECT_GT(main->transform()->position().y, 0.5f);
  EXPECT_GT(monster->transform()->position().y, 0.5f);
  Steps(20);  // landed, in the 0.6 s landing pause
  EXPECT_TRUE(main->bForceUpdateWithHigh);
  EXPECT_TRUE(Calls("BaseObjectCtrl.JumpEnd").empty());
  Steps(35);
  EXPECT_FALSE(main->bForceUpdateWithHigh);
  EXPECT_TRUE(main->PlayerCanMove);
  // One report although two objects landed: the monster's jump sends none.
  EXPECT_EQ(Calls("BaseObjectCtrl.JumpEnd"), std::vector<std::string>{"BaseObjectCtrl.JumpEnd(100.00,1.00)"});
  EXPECT_NEAR(main->transform()->position().x, 6.0f, 0.05f);
  EXPECT_NEAR(monster->transform()->position().x, 14.0f, 0.05f);
  // No animator consumes the queue, so the three jump actions are still there in the order they
  // were requested.
  EXPECT_EQ(Queued(mainAc), (std::vector<int>{1220, 1221, 1222}));
  EXPECT_TRUE(Queued(monsterAc).empty());
}

// StopJump gives control back at once, without the landing pause. Neither way of breaking off a
// jump may report JumpEnd, and as the trace is never cleared, the last check covers both jumps.
TEST_F(SteerMoveTest, StopJumpAndDeactivationEndAJumpWithoutJumpEnd) {
  auto* main = MakeMain(1, Vector3(2, 0, 2));
  main->SetForceUpdatePosWithHigh(Vector3(6, 0, 2), Vector3(4, 3, 2), 0, 0, 400, 0, 0, 0);
  Steps(5);
  main->StopJump();
  EXPECT_FALSE(main->bForceUpdateWithHigh);
  EXPECT_TRUE(main->PlayerCanMove);
  const Vector3 stopped = main->transform()->position();
  // 1.2 s is longer than the rest of the jump, so a surviving curve would have carried the player
  // on toward x = 6.
  Steps(60);
  EXPECT_LT(Flat(main->transform()->position(), stopped), 0.05f);  // the curve is gone
  // A jump whose object is deactivated mid-jump is put back as StopJump leaves it.
  main->SetForceUpdatePosWithHigh(Vector3(6, 0, 2), Vector3(4, 3, 2), 0, 0, 400, 0, 0, 0);
  Steps(5);
  main->gameObject()->SetActive(false);
  Steps(1);
  EXPECT_FALSE(main->bForceUpdateWithHigh);
  EXPECT_TRUE(main->PlayerCanMove);
  main->gameObject()->SetActive(true);
  // Being active again must not revive the jump or deliver its end late.
  Steps(60);
  EXPECT_TRUE(Calls("BaseObjectCtrl.JumpEnd").empty());
}

// The rows fix the priorities: a fighting player uses 101 and 103 even with the fly state set, a
// monster ignores fighting, and flying otherwise gives 108 and 109.
TEST_F(SteerMoveTest, LocomotionChoiceTable) {
  struct Case {
    ObjectType type;
    bool fight;
    int fly;
    int stand, run;
  };
  const Case cases[] = {
      {ObjectType::NTYPE_PLAYER, false, 0, 100, 102}, {ObjectType::NTYPE_PLAYER, true, 0, 101, 103},
      {ObjectType::NTYPE_PLAYER, true, 1, 101, 103},  {ObjectType::NTYPE_PLAYER, false, 1, 108, 109},
      {ObjectType::NTYPE_MONSTER, true, 0, 100, 102}, {ObjectType::NTYPE_MONSTER, false, 1, 108, 109},
  };
  uint32_t id = 50;
  for (const Case& c : cases) {
    auto* b = Make(c.type, ++id, Vector3(3, 0, 3));
    AnimationController* ac = Animate(b);
    b->mRoleState = c.fight ? static_cast<int>(VelGame::RoleState::STATE_FIGHT) : 0;
    // The fight and fly states must be in place before the step, because the stand action is
    // chosen during it.
    ac->FlyState = c.fly;
    Steps(1);  // standing: the physics step chooses the stand action
    EXPECT_EQ(ac->actionBase.ActionID, c.stand) << static_cast<int>(c.type) << c.fight << c.fly;
    EXPECT_FALSE(b->LastActionMove);
    b->MovePlay(false);
    EXPECT_EQ(ac->actionBase.ActionID, c.run) << static_cast<int>(c.type) << c.fight << c.fly;
    // The default follows the last movement choice: after MovePlay it is the run action again, not
    // the stand action.
    b->PlayDefault(false);
    EXPECT_EQ(ac->actionBase.ActionID, c.run);
  }
}

TEST_F(SteerMoveTest, SteeringRunsAndStoppingStands) {
  auto* main = MakeMain(1, Vector3(5, 0, 5));
  main->MoveSpeed = 5000;
  AnimationController* ac = Animate(main);
  JoystickInput::TouchDir = Vector3(1, 0, 0);
  Steps(3);
  EXPECT_EQ(ac->actionBase.ActionID, 102);
  EXPECT_GT(main->transform()->position().x, 5.0f);
  JoystickInput::TouchDir = Vector3::zero();
  Steps(2);
  EXPECT_EQ(ac->actionBase.ActionID, 100);
}

TEST_F(SteerMoveTest, ActionRequestsNeedAControllerAndAShownModel) {
  auto* b = Make(ObjectType::NTYPE_PLAYER, 60, Vector3(3, 0, 3));
  EXPECT_FALSE(b->HasActionController());
  b->PlayAction(1201, false, 0.1f);  // nothing to reach: no failure
  // Without a controller the state is parked in TempFlyState, and ActionFlyState still reads 0.
  b->SetFlyAction(1, false);         // waits for the controller
  EXPECT_EQ(b->TempFlyState, 1);
  EXPECT_EQ(b->ActionFlyState(), 0);

  AnimationController* ac = Animate(b);
  b->PlayAction(1201, false, 0.1f);
  b->ServerPlayAction(1300, true, 2.0f);
  EXPECT_EQ(Queued(ac), (std::vector<int>{1201, 1300}));
  EXPECT_EQ(ac->actions.back().time, 0.0f);  // server actions cut in without fade
  // A request made while the model is hidden does not enter the queue, so its size stays at 2.
  b->SetMyModelShow(false);
  b->PlayAction(1202, false, 0.1f);
  EXPECT_EQ(Queued(ac).size(), 2u);
  b->SetMyModelShow(true);

  // The fly state changes the default action at once; the same state again replays nothing.
  b->MoveStop(false);
  // MoveStop has just made standing the last choice, so the change picks the flying stand action
  // 108 and not the run action 109.
  b->SetFlyAction(1, false);
  EXPECT_EQ(ac->FlyState, 1);
  EXPECT_EQ(ac->actionBase.ActionID, 108);
  // The 0 is a marker: if the repeated request replayed the default, it would be overwritten with
  // 108.
  ac->actionBase.ActionID = 0;
  b->SetFlyAction(1, false);
  EXPECT_EQ(ac->actionBase.ActionID, 0);
  // With NeedFlyAction at 0 the request to leave the fly state is refused, so FlyState keeps its
  // 1.
  b->NeedFlyAction = 0;
  b->SetFlyAction(0, false);
  EXPECT_EQ(ac->FlyState, 1);

  // Set by hand, as there is no animator here to bring an action into the playing state.
  ac->CurrentAction.actionState = VelGame::EActionState::Playing;
  b->StopAction();
  EXPECT_EQ(ac->CurrentAction.actionState, VelGame::EActionState::End);
  b->SetCanWalkAction();
  EXPECT_TRUE(ac->_CanBreakByMove);
}

}  // namespace
