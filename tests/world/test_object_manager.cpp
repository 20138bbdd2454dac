// The object registry: creation on the "empobj" pool, lookups (first registered live match),
// the main player and selection, the area sweep with its cell rule, and the request batches on
// the server clock.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/lua/LuaError.h"
#include "object_test_util.h"

namespace {

using engine::Vector3;
using object_test::ObjectTest;
using object_test::Trace;
using VelGame::AroundRole;
using VelGame::BaseObject;
using VelGame::ObjectManager;
using VelGame::ObjectType;

constexpr auto kPlayer = ObjectType::NTYPE_PLAYER;
constexpr auto kAIPlayer = ObjectType::NTYPE_AI_PLAYER;
constexpr auto kMonster = ObjectType::NTYPE_MONSTER;
constexpr auto kGoods = ObjectType::NTYPE_GOODS;

using ObjectManagerTest = ObjectTest;

TEST_F(ObjectManagerTest, CreateBaseObjectRegistersOnePooledRootUnderDynamicObject) {
  data->DynamicObject->transform()->SetPosition(Vector3(100, 0, 0));
  BaseObject* a = objects->CreateBaseObject(300, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(objects->CreateBaseObject(300, 5), a);  // the same type and id: the registered one
  EXPECT_EQ(objects->RoleCount(), 1u);
  EXPECT_EQ(a->Type(), kMonster);
  EXPECT_EQ(a->ID(), 5u);
  EXPECT_EQ(a->gameObject()->name, "empobj@0");
  EXPECT_TRUE(a->gameObject()->activeInHierarchy());
  EXPECT_EQ(a->transform()->parent(), data->DynamicObject->transform());
  // Parented keeping its local placement: it sits at the root's origin.
  EXPECT_EQ(a->transform()->position(), Vector3(100, 0, 0));
  EXPECT_FALSE(a->IsAlive());
  // The root's character controller is set up by Init.
  auto* cc = a->gameObject()->GetComponent<engine::physics::CharacterController>();
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(a->characterController.Get(), cc);
  EXPECT_EQ(cc->center, Vector3(0, 1, 0));
  EXPECT_FLOAT_EQ(cc->slopeLimit, 90.0f);
  EXPECT_FLOAT_EQ(cc->skinWidth, 0.13f);
  ASSERT_NE(a->path, nullptr);
  EXPECT_EQ(a->myTransform.Get(), a->transform());
}

TEST_F(ObjectManagerTest, TempAndMovieObjectsAreNotRegistered) {
  data->DynamicObject->transform()->SetPosition(Vector3(100, 0, 0));
  BaseObject* t1 = objects->CreateTemp(100, 9);
  BaseObject* t2 = objects->CreateTemp(100, 9);
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_NE(t1, t2);
  EXPECT_FALSE(objects->HasRole(100, 9));
  // Keeps its world placement (the pool's, at the origin) under the moved root.
  EXPECT_EQ(t1->transform()->parent(), data->DynamicObject->transform());
  EXPECT_EQ(t1->transform()->position(), Vector3(0, 0, 0));

  // The cut-scene form: under the cut-scene root, not registered; a registered pair is reused.
  auto movieRoot = engine::SceneObject::Create("ScriptEffect");
  ObjectManager::CutScene().root = [&] { return movieRoot.Get(); };
  BaseObject* m = objects->CreateBaseObjectWithMovie(100, 9);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->transform()->parent(), movieRoot->transform());
  EXPECT_FALSE(objects->HasRole(100, 9));
  BaseObject* reg = objects->CreateBaseObject(100, 9);
  EXPECT_EQ(objects->CreateBaseObjectWithMovie(100, 9), reg);
}

TEST_F(ObjectManagerTest, WithoutThePoolNothingIsMade) {
  res->DestroyPool("empobj");
  engine::LogCapture capture;
  EXPECT_EQ(objects->CreateBaseObject(300, 1), nullptr);
  EXPECT_EQ(objects->CreateTemp(300, 1), nullptr);
  EXPECT_EQ(objects->RoleCount(), 0u);
}

TEST_F(ObjectManagerTest, GetRoleLogsTheMissHasRoleDoesNot) {
  engine::LogCapture capture;
  EXPECT_EQ(objects->GetRole(300, 7), nullptr);
  EXPECT_TRUE(capture.Contains("not found this role:7 type:300", engine::LogLevel::Error));
  engine::LogCapture quiet;
  EXPECT_FALSE(objects->HasRole(300, 7));
  EXPECT_FALSE(quiet.Contains("not found this role"));
}

TEST_F(ObjectManagerTest, LookupsTakeTheFirstRegisteredLiveMatchAndDeletRoleTakesIdFirst) {
  BaseObject* a = Make(kMonster, 5);
  BaseObject* b = objects->CreateTemp(300, 5);
  objects->AddRole(b);  // a second object with the same pair, registered after a
  objects->AddRole(b);  // already registered: ignored
  objects->AddRole(nullptr);
  EXPECT_EQ(objects->RoleCount(), 2u);
  EXPECT_EQ(objects->GetRole(300, 5), a);

  // A destroyed object stays registered but no lookup sees it.
  engine::DestroyImmediate(a->gameObject());
  EXPECT_EQ(objects->GetRole(300, 5), b);
  EXPECT_EQ(objects->RoleCount(), 2u);

  // DeletRole(id, type) removes the first registered entry of the pair, the destroyed one.
  objects->DeletRole(300, 5);  // the arguments the other way round match nothing
  EXPECT_EQ(objects->RoleCount(), 2u);
  objects->DeletRole(5, 300);
  EXPECT_EQ(objects->RoleCount(), 1u);
  EXPECT_EQ(objects->GetRole(300, 5), b);
  objects->DeletRole(5, 300);
  EXPECT_EQ(objects->RoleCount(), 0u);
  EXPECT_FALSE(objects->HasRole(300, 5));
  EXPECT_TRUE(b->gameObject()->activeSelf());  // the object itself is untouched
  objects->DeletRole(5, 300);                   // no match: nothing
}

TEST_F(ObjectManagerTest, ChangingTypeOrIdMovesTheObjectInTheIndex) {
  BaseObject* a = Make(kMonster, 5);
  BaseObject* b = Make(kMonster, 6);
  a->SetID(6);  // a now shares b's pair and was registered first
  EXPECT_FALSE(objects->HasRole(300, 5));
  EXPECT_EQ(objects->GetRole(300, 6), a);
  b->SetType(kGoods);
  EXPECT_EQ(objects->GetRole(500, 6), b);
  objects->DeletRole(6, 300);
  EXPECT_EQ(objects->GetRole(500, 6), b);
  EXPECT_FALSE(objects->HasRole(300, 6));
}

TEST_F(ObjectManagerTest, MainPlayerIsTheFirstPlayerKindOfTheIdAndReadsAsNoneOnceDestroyed) {
  Make(kMonster, 3);
  objects->SetMainPlayer(3);  // a monster's id: nothing changes
  EXPECT_EQ(objects->GetMainPlayer(), nullptr);
  BaseObject* ai = Make(kAIPlayer, 4);
  BaseObject* player = Make(kPlayer, 4);
  objects->SetMainPlayer(4);
  EXPECT_EQ(objects->GetMainPlayer(), ai);  // registered first
  EXPECT_FALSE(ai->IsMain());               // the object's own flag is the scripts' business
  objects->SetMainPlayer(99);
  EXPECT_EQ(objects->GetMainPlayer(), ai);
  engine::DestroyImmediate(ai->gameObject());
  EXPECT_EQ(objects->GetMainPlayer(), nullptr);
  objects->SetMainPlayer(4);
  EXPECT_EQ(objects->GetMainPlayer(), player);
}

TEST_F(ObjectManagerTest, RemoveAllKeepsQueueMainPlayerAndSelection) {
  BaseObject* main = MakeMain(1);
  Make(kMonster, 2);
  objects->SetCurSelectObj(300, 2);
  objects->AddInRoleListByType(0, 100, 8);
  objects->AddInRoleListByType(1, 100, 9);
  objects->RemoveAll();
  EXPECT_EQ(objects->RoleCount(), 0u);
  EXPECT_TRUE(objects->RoleListOne.empty());
  EXPECT_TRUE(objects->RoleListThree.empty());
  EXPECT_EQ(objects->QueuedRoleCount(), 2u);
  EXPECT_EQ(objects->GetMainPlayer(), main);
  EXPECT_EQ(ObjectManager::CurSelectType, 300u);
  EXPECT_EQ(ObjectManager::CurSelectID, 2u);
}

TEST_F(ObjectManagerTest, FindPlayerNearAIMonsterCountsLivePlayersOfType100Below999) {
  EXPECT_EQ(objects->FindPlayerNearAIMonster(Vector3()), nullptr);
  Make(kAIPlayer, 1, Vector3(1, 0, 0));
  BaseObject* nearer = Make(kPlayer, 2, Vector3(0, 3, 4));  // 5 away
  Make(kPlayer, 3, Vector3(10, 0, 0));
  Make(kPlayer, 4, Vector3(2000, 0, 0));
  EXPECT_EQ(objects->FindPlayerNearAIMonster(Vector3()), nearer);
  engine::DestroyImmediate(nearer->gameObject());
  EXPECT_EQ(objects->FindPlayerNearAIMonster(Vector3())->ID(), 3u);
  EXPECT_EQ(objects->FindPlayerNearAIMonster(Vector3(5000, 0, 0)), nullptr);  // 3000 away at best
}

TEST_F(ObjectManagerTest, CellRuleTable) {
  const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    float x;
    int cell;
    int64_t expected;
  } cases[] = {
      {9.9f, 10, 0},   {-9.9f, 10, 0},  {10.0f, 10, 1},   {-10.0f, 10, -1},  {19.99f, 10, 1},
      {-19.99f, 10, -1}, {-20.0f, 10, -2}, {25.0f, 0, 0},   {25.0f, -5, 0},   {7.0f, 3, 2},
      {std::nanf(""), 10, 0}, {INFINITY, 10, kMax / 10}, {-INFINITY, 10, kMin / 10},
      {1e30f, 10, kMax / 10}, {-1e30f, 1, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(ObjectManager::CellOf(c.x, c.cell), c.expected) << c.x << " / " << c.cell;
}

TEST_F(ObjectManagerTest, SweepReportsCandidatesOutsideTheThreeByThreeCellsInRegistrationOrder) {
  MakeMain(1, Vector3(9.9f, 0, 0));
  Make(kPlayer, 10, Vector3(-9.9f, 0, 0));     // same cell 0
  Make(kMonster, 11, Vector3(19.0f, 0, 19.0f));  // one cell away diagonally: stays
  Make(kMonster, 12, Vector3(25.0f, 0, 0));    // two cells along x
  Make(kGoods, 13, Vector3(0, 0, -25.0f));     // two cells along z
  BaseObject* ai = Make(kMonster, 14, Vector3(500, 0, 500));
  ai->MonsterAI = 1;  // a client-AI monster is never swept
  BaseObject* statue = Make(kPlayer, 15, Vector3(500, 0, 0));
  statue->specialType = 2;
  BaseObject* gone = Make(kMonster, 16, Vector3(500, 0, 0));
  engine::DestroyImmediate(gone->gameObject());
  Make(kAIPlayer, 17, Vector3(-30.0f, 50.0f, 0));  // height does not count; x two cells away
  Trace().clear();
  objects->Loop();
  const std::vector<std::string> expected = {"BaseObjectCtrl.DelRole(300,12)", "BaseObjectCtrl.DelRole(500,13)",
                                             "BaseObjectCtrl.DelRole(200,17)"};
  EXPECT_EQ(Trace(), expected);
  // The registry is not changed: the next step reports them again.
  Trace().clear();
  objects->Loop();
  EXPECT_EQ(Trace(), expected);
  // A monster without client AI far away is reported like the others.
  ai->MonsterAI = 0;
  Trace().clear();
  objects->Loop();
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole(300,14)").size(), 1u);
}

TEST_F(ObjectManagerTest, SweepNeedsALiveMainPlayerAndNoCutScene) {
  BaseObject* main = MakeMain(1);
  Make(kMonster, 2, Vector3(100, 0, 0));
  bool cutScene = true;
  ObjectManager::CutScene().running = [&] { return cutScene; };
  objects->Loop();
  EXPECT_TRUE(Trace().empty());
  cutScene = false;
  objects->Loop();
  EXPECT_EQ(Trace().size(), 1u);
  engine::DestroyImmediate(main->gameObject());
  Trace().clear();
  objects->Loop();
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ObjectManagerTest, CellSizeZeroPutsEverythingInOneCell) {
  MakeMain(1);
  Make(kMonster, 2, Vector3(1e6f, 0, -1e6f));
  objects->nAreaWidth = 0;
  objects->nAreaHigth = -3;
  objects->Loop();
  EXPECT_TRUE(Trace().empty());
  objects->nAreaWidth = 10;
  objects->nAreaHigth = 10;
  objects->Loop();
  EXPECT_EQ(Trace().size(), 1u);
}

TEST_F(ObjectManagerTest, AScriptErrorInDelRoleLeavesNoNotesForTheNextStep) {
  MakeMain(1);
  Make(kMonster, 2, Vector3(100, 0, 0));
  Make(kMonster, 3, Vector3(200, 0, 0));
  Run(R"(
    broken = true
    function BaseObjectCtrl.DelRole(t, id)
      if broken then error("broken") end
      TraceLine("DelRole " .. id)
    end
  )");
  EXPECT_THROW(objects->Loop(), engine::lua::LuaException);
  EXPECT_THROW(objects->Loop(), engine::lua::LuaException);
  Run("broken = false");
  objects->Loop();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"DelRole 2", "DelRole 3"}));
}

TEST_F(ObjectManagerTest, QueueBatchesHoldTwentyAndComeAtMostEvery300Ms) {
  MakeMain(1);
  for (uint32_t i = 101; i <= 125; ++i) objects->AddInQuestRoleList(AroundRole(100, i));
  objects->AddInQuestRoleList(AroundRole(100, 103));  // already queued
  EXPECT_EQ(objects->QueuedRoleCount(), 25u);
  objects->Loop();  // the constructor's batch time is now: not due
  EXPECT_TRUE(Trace().empty());
  AdvanceMs(301);
  objects->Loop();
  ASSERT_EQ(Trace().size(), 1u);
  std::string first = "BaseObjectCtrl.ShepQuestRole(100_101";
  for (int i = 102; i <= 120; ++i) first += "@100_" + std::to_string(i);
  EXPECT_EQ(Trace()[0], first + ")");
  Trace().clear();
  AdvanceMs(300);  // exactly 300: not yet
  objects->Loop();
  EXPECT_TRUE(Trace().empty());
  AdvanceMs(1);
  objects->Loop();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ShepQuestRole(100_121@100_122@100_123@100_124@100_125)"}));
  EXPECT_EQ(objects->QueuedRoleCount(), 0u);
  // With an empty queue nothing is sent, however long ago the last stale-role batch ran.
  Make(kMonster, 50, Vector3(1, 0, 1));
  Trace().clear();
  AdvanceMs(60000);
  objects->Loop();
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ObjectManagerTest, RegisteredQueuedRolesAreDroppedWithoutCounting) {
  MakeMain(1);
  for (uint32_t i = 1; i <= 30; ++i) {
    if (i % 2) Make(kMonster, i, Vector3(1, 0, 1));
    objects->AddInQuestRoleList(AroundRole(300, i));
  }
  BaseObject* gone = objects->GetRole(300, 29);
  engine::DestroyImmediate(gone->gameObject());  // a destroyed one counts as absent
  AdvanceMs(301);
  objects->Loop();
  ASSERT_EQ(Trace().size(), 1u);
  std::string expected;
  for (int i = 2; i <= 30; ++i)
    if (i % 2 == 0 || i == 29) expected += (expected.empty() ? "" : "@") + std::string("300_") + std::to_string(i);
  EXPECT_EQ(Trace()[0], "BaseObjectCtrl.ShepQuestRole(" + expected + ")");
  EXPECT_EQ(objects->QueuedRoleCount(), 0u);
}

TEST_F(ObjectManagerTest, ClearLoopTimeRunsBothBatchesInOneStepQueueFirst) {
  MakeMain(1);
  Make(kMonster, 2, Vector3(1, 0, 1));
  Make(kMonster, 3, Vector3(1, 0, 1));
  Make(kGoods, 4, Vector3(1, 0, 1));
  objects->AddInRoleListByType(0, 300, 3);  // listed for the own cell: not stale
  objects->AddInRoleListByType(1, 500, 4);  // listed for the block
  objects->AddInRoleListByType(5, 100, 7);  // neither list, still queued
  EXPECT_EQ(objects->RoleListOne.size(), 1u);
  EXPECT_EQ(objects->RoleListThree.size(), 1u);
  objects->ClearLoopTime();
  objects->Loop();
  // Queue: 300_3 and 500_4 are registered (dropped), 100_7 absent; stale: 300_2 only (the
  // main player is no candidate).
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ShepQuestRole(100_7@300_2)"}));
  // Clearing a list makes its roles stale again.
  objects->ClearRoleListByType(0);
  objects->ClearRoleListByType(9);
  EXPECT_TRUE(objects->RoleListOne.empty());
  objects->AddInQuestRoleList(AroundRole(100, 8));
  objects->ClearLoopTime();
  Trace().clear();
  objects->Loop();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ShepQuestRole(100_8@300_2@300_3)"}));
}

TEST_F(ObjectManagerTest, StaleRolesFillOnlyWhatTheQueueLeftOfTwenty) {
  MakeMain(1);
  for (uint32_t i = 1; i <= 30; ++i) Make(kMonster, 100 + i, Vector3(1, 0, 1));
  for (uint32_t i = 2; i <= 16; ++i) objects->AddInQuestRoleList(AroundRole(100, i));
  objects->ClearLoopTime();
  objects->Loop();
  ASSERT_EQ(Trace().size(), 1u);
  const std::string& text = Trace()[0];
  EXPECT_EQ(std::count(text.begin(), text.end(), '@'), 19);
  EXPECT_NE(text.find("@300_101@"), std::string::npos);
  EXPECT_NE(text.find("@300_105)"), std::string::npos);
}

TEST_F(ObjectManagerTest, AServerClockThatWentBackMakesTheBatchDueAtOnce) {
  MakeMain(1);
  objects->AddInQuestRoleList(AroundRole(100, 2));
  objects->m_looptime_300 = ObjectTest::kStartMs + 10000;  // ahead of the clock
  objects->Loop();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ShepQuestRole(100_2)"}));
}

TEST_F(ObjectManagerTest, ThePhysicsStepRunsTheSweep) {
  MakeMain(1);
  Make(kMonster, 2, Vector3(100, 0, 0));
  Steps(3);
  EXPECT_EQ(Calls("BaseObjectCtrl.DelRole(300,2)").size(), 3u);
}

}  // namespace
