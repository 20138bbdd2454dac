// Path walks corner by corner with their reports, unreachable and forced walks, the skill
// approach, follow, the pets' distance bands and the reachability probes.
#include <cmath>

#include "core/Helper.h"
#include "core/JoystickInput.h"
#include "move_test_util.h"

namespace {

using move_test::MoveTest;
using object_test::ObjectType;
using engine::Vector3;
using object_test::BaseObject;
using test_support::Trace;

class PathMoveTest : public MoveTest {};

TEST_F(PathMoveTest, WalkReportsEveryCornerOnceAndStopsAtTheEnd) {
  LoadMesh(40.0f, true);  // the block in the middle makes the path bend twice
  auto* main = MakeMain(1, Vector3(-6, 0, 0.5f));
  main->MoveSpeed = 5000;  // 0.1 a step
  ASSERT_TRUE(main->SetMoveEndPoint(Vector3(6, 0, 0.5f), false));
  const int corners = main->path->cornerCount();
  ASSERT_GE(corners, 3);
  EXPECT_EQ(Calls("UIController.SetMapPath"),
            std::vector<std::string>{"UIController.SetMapPath(" + std::to_string(corners) + "," +
                                     std::to_string(corners) + ",true)"});
  EXPECT_EQ(Calls("BaseObjectCtrl.StopNormalATK").size(), 1u);
  EXPECT_EQ(main->_endPoint.y, VelHelper::Helper::GetMapHeight(6, 0.5f));  // the ground height
  const std::vector<Vector3> path = main->path->corners;
  Steps(400);
  EXPECT_FALSE(main->bAutoMove());
  EXPECT_LT(Flat(main->transform()->position(), Vector3(6, 0, 0.5f)), 0.26f);
  // Each corner after the start is reported once, in order.
  std::vector<std::string> expected;
  for (int i = 1; i < corners; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "BaseObjectCtrl.MainSendNextPoint(%.2f,%.2f,%.2f)", path[i].x, path[i].y,
                  path[i].z);
    expected.push_back(buf);
  }
  EXPECT_EQ(Calls("BaseObjectCtrl.MainSendNextPoint"), expected);
  EXPECT_EQ(Calls("BaseObjectCtrl.TryEndMoveMainPlayer").size(), 1u);
  EXPECT_EQ(Calls("BaseObjectCtrl.MainStopAutoMove"), std::vector<std::string>{"BaseObjectCtrl.MainStopAutoMove(true)"});
  EXPECT_TRUE(main->NowAutoMoveEnd);
  EXPECT_TRUE(main->path->corners.empty());
}

TEST_F(PathMoveTest, UnreachablePointIsRefusedUnlessForced) {
  LoadMesh(10.0f);
  auto* m = Make(ObjectType::NTYPE_MONSTER, 7, Vector3(0, 0, 0));
  m->MonsterAI = 2;  // paths only
  m->MoveSpeed = 5000;
  engine::LogCapture log;
  EXPECT_FALSE(m->SetMoveEndPoint(Vector3(30, 0, 30), false));
  EXPECT_TRUE(log.Contains("Can not move to this point: (30.0, 0.0, 30.0)", engine::LogLevel::Error));
  EXPECT_EQ(Calls("UIController.SetMapPath"), std::vector<std::string>{"UIController.SetMapPath(0,0,false)"});
  EXPECT_FALSE(m->bAutoMove());
  Steps(5);
  EXPECT_EQ(m->transform()->position().x, 0.0f);

  // Forced: the walk heads straight for the point and ends within 0.25 of it.
  EXPECT_FALSE(m->SetMoveEndPoint(Vector3(8, 0, 0), true));
  EXPECT_TRUE(m->bAutoMove());
  Steps(200);
  EXPECT_FALSE(m->bAutoMove());
  EXPECT_LT(Flat(m->transform()->position(), Vector3(8, 0, 0)), 0.26f);
}

TEST_F(PathMoveTest, NonFinitePointsMoveNothing) {
  LoadMesh(10.0f);
  auto* m = MakeMain(1, Vector3(1, 0, 1));
  const float nan = std::nanf("");
  engine::LogCapture log;
  EXPECT_FALSE(m->SetMoveEndPoint(Vector3(nan, 0, 0), true));
  EXPECT_FALSE(m->MoveTo(Vector3(0, INFINITY, 0)));
  m->SetPosition(Vector3(nan, 0, 0), false);
  EXPECT_FALSE(m->bAutoMove());
  EXPECT_FALSE(m->isMoving);
  EXPECT_EQ(m->transform()->position(), Vector3(1, 0, 1));
  EXPECT_TRUE(Calls("UIController.SetMapPath").empty());
  EXPECT_GE(log.Count("not a finite number"), 3u);
}

TEST_F(PathMoveTest, NoWalkStartsDuringAJoystickMove) {
  LoadMesh(10.0f);
  auto* main = MakeMain();
  main->bMoveDir = true;
  EXPECT_FALSE(main->SetMoveEndPoint(Vector3(2, 0, 2), true));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(PathMoveTest, StopOnAnIdlePlayerStillTellsTheScripts) {
  auto* main = MakeMain();
  main->StopAutoMove();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"UIController.SetMapPath(0,0,true)",
                                               "BaseObjectCtrl.MainStopAutoMove(false)"}));
  EXPECT_TRUE(main->NowAutoMoveEnd);
}

TEST_F(PathMoveTest, SkillApproach) {
  LoadMesh(20.0f);
  auto* main = MakeMain(1, Vector3(3, 0, 0));
  // By a zero point: the range test passes on the first step.
  ASSERT_TRUE(main->SetSkillMoveEndPoint(Vector3::zero()));
  EXPECT_TRUE(main->nowIsSkillMov);
  main->UpdateSkillMove();
  EXPECT_EQ(Calls("BaseObjectCtrl.TryUseSkillWithMoveEnd"),
            std::vector<std::string>{"BaseObjectCtrl.TryUseSkillWithMoveEnd(100.00,1.00)"});
  main->StopAutoMove();
  EXPECT_FALSE(main->nowIsSkillMov);

  // By a target: only min <= d < max calls.
  auto target = engine::SceneObject::Create("target");
  EXPECT_FALSE(main->SetSkillMoveEndPoint(nullptr, 3, 1));
  struct Case {
    float d;
    bool calls;
  } cases[] = {{0.5f, false}, {1.0f, true}, {2.9f, true}, {3.0f, false}, {5.0f, false}};
  for (const Case& c : cases) {
    Trace().clear();
    main->transform()->SetPosition(Vector3(3, 0, 0));
    target->transform()->SetPosition(Vector3(3 + c.d, 0, 0));
    ASSERT_TRUE(main->SetSkillMoveEndPoint(target->transform(), 3, 1)) << c.d;
    main->UpdateSkillMove();
    EXPECT_EQ(Calls("BaseObjectCtrl.TryUseSkillWithMoveEnd").size(), c.calls ? 1u : 0u) << c.d;
    main->SetSkillPlay(1.0f, false);  // a started skill ends the approach
    main->UpdateSkillMove();
    EXPECT_EQ(Calls("BaseObjectCtrl.TryUseSkillWithMoveEnd").size(), c.calls ? 1u : 0u) << c.d;
  }
}

TEST_F(PathMoveTest, FollowStartsAtThreeAndStopsUnderTwo) {
  LoadMesh(40.0f);
  for (bool autoStop : {false, true}) {
    const float z = autoStop ? 5.0f : 0.0f;  // apart, so the two followers never meet
    auto* m = Make(ObjectType::NTYPE_MONSTER, autoStop ? 21 : 20, Vector3(0, 0, z));
    m->MonsterAI = 2;
    m->MoveSpeed = 1500;  // 0.03 a step: 0.75 per follow check
    auto target = engine::SceneObject::Create("leader");
    target->transform()->SetPosition(Vector3(2.9f, 0, z));
    m->SetFollowRoleMove(target->transform(), 2, autoStop);
    EXPECT_FALSE(m->bAutoMove());  // 2.9 < followDis + 1
    target->transform()->SetPosition(Vector3(3, 0, z));
    Steps(25);  // the next check
    EXPECT_TRUE(m->bAutoMove());
    Steps(52);
    EXPECT_FALSE(m->bAutoMove());
    const float stoppedAt = Flat(m->transform()->position(), Vector3(3, 0, z));
    EXPECT_LT(stoppedAt, 2.0f);
    EXPECT_GT(stoppedAt, 1.0f);
    EXPECT_EQ(m->nowIsFollowRole, !autoStop);
    engine::DestroyImmediate(target.Get());
    Steps(30);
    EXPECT_FALSE(m->nowIsFollowRole);  // a lost target ends the follow
  }
}

TEST_F(PathMoveTest, PetDistanceBands) {
  auto* master = Make(ObjectType::NTYPE_PLAYER, 1, Vector3(0, 0, 0));
  master->MoveSpeed = 4321;
  master->transform()->SetRotation(engine::Quaternion::Euler(0, 90, 0));  // facing +x
  auto* pet = Make(ObjectType::NTYPE_PET, 2);
  pet->SetMyPetInfo(master);
  EXPECT_EQ(pet->MoveSpeed, 4321.0f);
  struct Case {
    float d;
    bool moving, idle;
    Vector3 dir;
  } cases[] = {
      {10.0f, false, true, {}},          // placed at the master
      {5.0f, true, false, {-1, 0, 0}},   // walks toward the master
      {2.0f, true, false, {0, 0, 1}},    // keeps what it did
      {1.6f, false, true, {}},           // stops
      {1.0f, true, false, {-1, 0, 0}},   // walks along the master's back
  };
  for (const Case& c : cases) {
    pet->transform()->SetPosition(Vector3(c.d, 0, 0));
    pet->isMoving = true;
    pet->moveDir = Vector3(0, 0, 1);
    pet->PetIsIDLE = false;
    pet->UpdatePetFollow();
    EXPECT_EQ(pet->isMoving, c.moving) << c.d;
    EXPECT_EQ(pet->PetIsIDLE, c.idle) << c.d;
    if (c.moving) {
      EXPECT_NEAR(pet->moveDir.x, c.dir.x, 1e-4f) << c.d;
      EXPECT_NEAR(pet->moveDir.z, c.dir.z, 1e-4f) << c.d;
    }
  }
  pet->transform()->SetPosition(Vector3(10, 0, 0));
  pet->UpdatePetFollow();
  EXPECT_NEAR(pet->transform()->position().y, 0.13f, 1e-5f);
  EXPECT_NEAR(pet->transform()->position().x, 0.0f, 1e-5f);
  // A fighting pet stays where it is.
  pet->mRoleState = 2;
  pet->transform()->SetPosition(Vector3(10, 0, 0));
  pet->UpdatePetFollow();
  EXPECT_EQ(pet->transform()->position().x, 10.0f);
}

TEST_F(PathMoveTest, ForwardProbeUsesAScratchPath) {
  LoadMesh(6.0f);  // x from -3 to 3 (minus the agent radius)
  auto* m = Make(ObjectType::NTYPE_MONSTER, 3, Vector3(0, 0, 0));
  m->transform()->SetPosition(Vector3(0, 0, 0));
  ASSERT_TRUE(m->SetMoveEndPoint(Vector3(0, 0, 2), false));
  const auto corners = m->path->corners;
  // wantDis 1: candidates 0.1 .. 0.9 of fDIR; the farthest 0.9 x |fDIR| away.
  Vector3 p = m->GetMaxMoveForward(1.0f, Vector3(2, 0, 0));
  EXPECT_NEAR(p.x, 1.8f, 1e-4f);
  p = m->GetMaxMoveBack(1.0f, Vector3(2, 0, 0));
  EXPECT_NEAR(p.x, -1.8f, 1e-4f);
  // Toward the edge the last reachable candidate wins.
  p = m->GetMaxMoveForward(10.0f, Vector3(1, 0, 0));
  EXPECT_GT(p.x, 2.0f);
  EXPECT_LT(p.x, 3.0f);
  // A huge distance is capped, NaN is refused (the current position).
  p = m->GetMaxMoveForward(1e30f, Vector3(0.001f, 0, 0));
  EXPECT_NEAR(p.x, 0.001f * 0.1f * BaseObject::kMaxProbePoints, 1e-4f);
  EXPECT_EQ(m->GetMaxMoveForward(std::nanf(""), Vector3(1, 0, 0)), m->transform()->position());
  EXPECT_EQ(m->path->corners, corners);  // the running walk kept its corners
  EXPECT_TRUE(m->bAutoMove());
}

TEST_F(PathMoveTest, FarawayPoint) {
  LoadMesh(20.0f);
  auto* m = Make(ObjectType::NTYPE_MONSTER, 3, Vector3(0, 0, 0));
  const Vector3 p = m->FindPointFarawayPoint(2.0f);
  EXPECT_NEAR(Flat(p, Vector3(0, 0, 0)), 2.3f, 1e-3f);

  LoadMesh(5.0f);  // a closed space: no candidate 5.3 away is on the mesh
  engine::LogCapture log;
  EXPECT_EQ(m->FindPointFarawayPoint(5.0f), Vector3::zero());
  EXPECT_TRUE(log.Contains("周围没有可以移动的点", engine::LogLevel::Error));
}

TEST_F(PathMoveTest, StopMyMoveClearsTheJoystickSilently) {
  auto* main = MakeMain();
  VelGame::JoystickInput::TouchDir = Vector3(1, 0, 0);
  main->bMoveDir = true;
  main->PlayerFaceDir = 1.5f;
  main->MoveBy(Vector3(0, 0, 3));
  EXPECT_EQ(main->moveDir, Vector3(0, 0, 1));
  main->StopMyMove();
  EXPECT_EQ(VelGame::JoystickInput::TouchDir, Vector3::zero());
  EXPECT_FALSE(main->bMoveDir);
  EXPECT_FALSE(main->isMoving);
  EXPECT_EQ(main->PlayerFaceDir, 0.0f);
  EXPECT_TRUE(Calls("BaseObjectCtrl.SendMainStopMoveMsg").empty());
}

}  // namespace
