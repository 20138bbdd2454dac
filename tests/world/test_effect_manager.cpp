// The effect manager and the effect instance on the manual clock (one 0.02 s physics step per
// frame): play indexes, delayed starts, the cut-scene gate, end rules per kind and the pool.
#include <gtest/gtest.h>

#include <cmath>

#include "content/Pool.h"
#include "core/LOG.h"
#include "engine/render/Renderer.h"
#include "object_test_util.h"
#include "world/Effect.h"
#include "world/EffectManager.h"

namespace {

using engine::Quaternion;
using engine::SceneObject;
using engine::Transform;
using engine::Vector3;
using VelGame::Effect;
using VelGame::EffectManager;
using VelGame::Manager;
using VelGame::ObjectType;

constexpr int kFx = 7001;     // an effect id with a pool
constexpr int kLineFx = 7002;  // an effect whose template has a line renderer
constexpr int kNoFx = 7999;    // an id the data table does not hold

class EffectTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    VelGame::RegisterEffects();
    data->resIdDic[kFx] = "fx_test";
    data->resIdDic[kLineFx] = "fx_line";
    MakePool("fx_test", false);
    MakePool("fx_line", true);
    effects = AppFacade::Instance()->AddManager<EffectManager>(Manager::Name::Effect);
  }
  void MakePool(const std::string& name, bool line) {
    auto tmpl = SceneObject::Create(name);
    if (line) tmpl->AddComponent<engine::render::LineRenderer>();
    ASSERT_TRUE(res->CreatePool(name, tmpl.Get(), 1, false));
    engine::DestroyImmediate(tmpl.Get());
  }
  int PlayPoint(float life, float delay = 0.0f, int id = kFx) {
    return effects->PlayerEffect_Point(id, Vector3(1, 0, 2), Quaternion::identity(), life, false, 0, delay, 1.0f,
                                       false, false, nullptr);
  }
  static Transform* MakeTransform(const std::string& name, const Vector3& pos) {
    auto o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    return o->transform();
  }
  int FreeCount(const std::string& pool) { return static_cast<int>(res->GetPool(pool)->freeObjs.size()); }
  // Steps until the index ends (at most `limit`); the number of steps taken.
  int StepsUntilEnded(int index, int limit) {
    for (int i = 1; i <= limit; ++i) {
      Steps(1);
      if (effects->EffectIsNull(index)) return i;
    }
    return -1;
  }

  EffectManager* effects = nullptr;
};

TEST_F(EffectTest, PlayBeforeInitialiseFailsWithoutTouchingThePool) {
  const int total = res->GetPool("fx_test")->totalCount;
  EXPECT_EQ(PlayPoint(1.0f), 0);
  EXPECT_EQ(FreeCount("fx_test"), 1);
  EXPECT_EQ(res->GetPool("fx_test")->totalCount, total);
  EXPECT_EQ(effects->GetCurEffectNum(), 0);
}

TEST_F(EffectTest, IndexesCountEverySuccessfulPlayAndFailedPlaysUseNone) {
  effects->MyInitialize();
  Transform* a = MakeTransform("a", {});
  Transform* b = MakeTransform("b", {0, 0, 5});
  effects->PlayerEffect_Line(kLineFx, a, b, 1.0f, false, 0, Quaternion::identity(), 0.0f, 1.0f, 0.0f, 1.0f, false,
                             nullptr);
  EXPECT_EQ(effects->GetCurEffectNum(), 1);  // the line took index 1
  // Failed plays: unknown id, and each kind without the transform it needs.
  EXPECT_EQ(PlayPoint(1.0f, 0.0f, kNoFx), 0);
  EXPECT_EQ(effects->PlayerSimpleDirction(kFx, nullptr, {1, 0, 0}, 1.0f, false, 1.0f, 1.0f, false), 0);
  EXPECT_EQ(effects->PlayerEffect_Target(kFx, nullptr, 1.0f, false, 0, 0.0f, 1.0f, false, false, nullptr), 0);
  EXPECT_EQ(effects->PlaySimpleFollow(kFx, a, nullptr, 1.0f, false, 1.0f, 0.0f, 1.0f, false), 0);
  EXPECT_EQ(effects->PlaySimpleFollow(kFx, nullptr, b, 1.0f, false, 1.0f, 0.0f, 1.0f, false), 0);
  EXPECT_EQ(effects->PlaySimpleFollow_Vectro3(kFx, {}, nullptr, 1.0f, false, 1.0f, 0.0f, 1.0f, false), 0);
  effects->PlayerEffect_Line(kLineFx, a, nullptr, 1.0f, false, 0, Quaternion::identity(), 0.0f, 1.0f, 0.0f, 1.0f,
                             false, nullptr);
  EXPECT_EQ(effects->GetCurEffectNum(), 1);
  EXPECT_EQ(PlayPoint(-1.0f), 2);
  EXPECT_EQ(PlayPoint(-1.0f), 3);
  // Failed plays gave their objects back: every borrowed object is accounted for.
  EXPECT_EQ(effects->GetCurEffectNum(), 3);
  // A second initialisation releases the old effects; indexes are never reused.
  effects->MyInitialize();
  EXPECT_EQ(effects->GetCurEffectNum(), 0);
  EXPECT_TRUE(effects->EffectIsNull(3));
  EXPECT_EQ(PlayPoint(-1.0f), 4);
}

TEST_F(EffectTest, UnknownIdAndEmptyPoolLogTheirLines) {
  effects->MyInitialize();
  VelHelper::LOG::SetUseError(true);
  engine::LogCapture log;
  EXPECT_EQ(PlayPoint(1.0f, 0.0f, kNoFx), 0);
  data->resIdDic[7004] = "fx_missing";
  EXPECT_EQ(PlayPoint(1.0f, 0.0f, 7004), 0);
  EXPECT_TRUE(log.Contains("effect id not found: 7999", engine::LogLevel::Error));
  EXPECT_TRUE(log.Contains("effect not found: 7004", engine::LogLevel::Error));
}

TEST_F(EffectTest, DestroyByIndexAndEffectIsNull) {
  effects->MyInitialize();
  const int i = PlayPoint(-1.0f);
  EXPECT_FALSE(effects->EffectIsNull(i));
  EXPECT_TRUE(effects->EffectIsNull(0));
  EXPECT_TRUE(effects->DestroyEffectInIndex(i));
  EXPECT_FALSE(effects->DestroyEffectInIndex(i));
  EXPECT_TRUE(effects->EffectIsNull(i));
  EXPECT_EQ(FreeCount("fx_test"), 1);  // back in its pool
}

TEST_F(EffectTest, DelayedStartRunsInTheSixthStepAndZeroDelayStartsInTheCall) {
  effects->MyInitialize();
  const int now = PlayPoint(-1.0f, 0.0f);
  EXPECT_TRUE(EffectManager::EffectAt(now)->gameObject()->activeSelf());
  const int late = PlayPoint(-1.0f, 0.1f);
  const int late2 = PlayPoint(-1.0f, 0.1f);
  SceneObject* o = EffectManager::EffectAt(late)->gameObject();
  SceneObject* o2 = EffectManager::EffectAt(late2)->gameObject();
  for (int step = 1; step <= 5; ++step) {
    Steps(1);
    EXPECT_FALSE(o->activeSelf()) << "step " << step;
  }
  Steps(1);
  EXPECT_TRUE(o->activeSelf());
  EXPECT_TRUE(o2->activeSelf());  // both entries fall due in the same step
  EXPECT_TRUE(EffectManager::delayList.empty());
}

TEST_F(EffectTest, RemoveAllBeforeADelayedStartStartsNothing) {
  effects->MyInitialize();
  const int late = PlayPoint(-1.0f, 0.1f);
  SceneObject* o = EffectManager::EffectAt(late)->gameObject();
  effects->RemoveAll();
  EXPECT_EQ(effects->GetCurEffectNum(), 0);
  Steps(8);
  EXPECT_FALSE(o->activeSelf());
  EXPECT_TRUE(EffectManager::delayList.empty());
  EXPECT_EQ(FreeCount("fx_test"), 1);
}

TEST_F(EffectTest, LifeRulesOfPointAndTarget) {
  effects->MyInitialize();
  Transform* bind = MakeTransform("bind", {});
  struct Case {
    bool target;
    float life;
    int endsAfter;  // steps; -1 = endless
  } cases[] = {{false, -1.0f, -1}, {false, -0.5f, 0}, {false, 0.0f, 0}, {true, -0.5f, -1}, {true, 0.1f, 5}};
  for (const Case& c : cases) {
    const int i = c.target ? effects->PlayerEffect_Target(kFx, bind, c.life, false, 0, 0.0f, 1.0f, false, false, nullptr)
                           : PlayPoint(c.life);
    ASSERT_GT(i, 0);
    if (c.endsAfter == 0) {
      EXPECT_TRUE(effects->EffectIsNull(i)) << "life " << c.life;  // ended by the update run at start
    } else {
      // Released in the step after the life has run out (within one step of float drift).
      const int steps = StepsUntilEnded(i, 60);
      if (c.endsAfter < 0)
        EXPECT_EQ(steps, -1) << "life " << c.life;
      else
        EXPECT_NEAR(steps, c.endsAfter, 1) << "life " << c.life;
    }
    effects->RemoveAll();
  }
}

TEST_F(EffectTest, TargetKeepsItsWorldSizeUnderAScaledParent) {
  effects->MyInitialize();
  Transform* bind = MakeTransform("bind", {3, 0, 0});
  bind->SetLocalScale({2, 2, 2});
  const int i = effects->PlayerEffect_Target(kFx, bind, -1.0f, false, 0, 0.0f, 0.5f, false, false, nullptr);
  Effect* e = EffectManager::EffectAt(i);
  EXPECT_EQ(e->transform()->parent(), bind);
  EXPECT_NEAR(e->transform()->lossyScale().x, 0.5f, 1e-5f);
  EXPECT_NEAR(e->transform()->position().x, 3.0f, 1e-5f);
}

TEST_F(EffectTest, DirectionEndsOnTheFirstStepPastItsDistance) {
  effects->MyInitialize();
  Transform* from = MakeTransform("from", {});
  const int i = effects->PlayerSimpleDirction(kFx, from, {0, 0, 3}, 100.0f, false, 10.0f, 5.0f, false);
  // 0.2 a step: the first update past 5 is the 26th (the one at start may count no time).
  const int steps = StepsUntilEnded(i, 60);
  EXPECT_GE(steps, 25);
  EXPECT_LE(steps, 26);
}

TEST_F(EffectTest, SmoothFollowEndRules) {
  effects->MyInitialize();
  Transform* from = MakeTransform("from", {});
  Transform* to = MakeTransform("to", {0, 0, 10});
  // Life 0, distance 0: ends only on arrival.
  int i = effects->PlaySimpleFollow(kFx, from, to, 0.0f, false, 5.0f, 0.0f, 1.0f, false);
  const int steps = StepsUntilEnded(i, 500);
  EXPECT_GT(steps, 10);
  // Distance -1: never ends by itself, even when it is there.
  i = effects->PlaySimpleFollow(kFx, from, to, 0.0f, false, 5.0f, -1.0f, 1.0f, false);
  EXPECT_EQ(StepsUntilEnded(i, 500), -1);
  effects->RemoveAll();
  // Speed 0 does not move (and stays a number).
  i = effects->PlaySimpleFollow(kFx, from, to, 0.0f, false, 0.0f, 0.0f, 1.0f, false);
  Steps(5);
  Effect* e = EffectManager::EffectAt(i);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->transform()->position(), Vector3(0, 0, 0));
  // Losing the target ends it at the next step.
  engine::DestroyImmediate(to->gameObject());
  Steps(1);
  EXPECT_TRUE(effects->EffectIsNull(i));
}

TEST_F(EffectTest, CurvedFollowEndsWhenTheTargetIsGone) {
  effects->MyInitialize();
  Transform* to = MakeTransform("to", {0, 0, 10});
  const int i = effects->PlayerEffect_Follow_Vector3(kFx, {}, to, 0.0f, false, 1.0f, 0.0f, Quaternion::identity(), 0,
                                                     0.0f, 1.0f, 1, 0.5f, false, false, nullptr);
  Steps(10);
  EXPECT_FALSE(effects->EffectIsNull(i));
  EXPECT_GT(EffectManager::EffectAt(i)->transform()->position().z, 0.0f);
  engine::DestroyImmediate(to->gameObject());
  Steps(1);
  EXPECT_TRUE(effects->EffectIsNull(i));
}

TEST_F(EffectTest, LineEndsByItsLifeWithOrWithoutALineRenderer) {
  effects->MyInitialize();
  Transform* a = MakeTransform("a", {});
  Transform* b = MakeTransform("b", {0, 0, 100});
  for (int id : {kLineFx, kFx}) {
    const int before = effects->effectIndex;
    effects->PlayerEffect_Line(id, a, b, 0.1f, false, 0, Quaternion::identity(), 0.0f, 1.0f, 0.0f, 1.0f, false,
                               nullptr);
    Effect* e = EffectManager::EffectAt(before);
    ASSERT_NE(e, nullptr);
    if (auto* line = e->gameObject()->GetComponent<engine::render::LineRenderer>()) {
      Steps(2);
      EXPECT_GT(line->GetPosition(1).z, 0.0f);  // the end grows toward the end transform
      EXPECT_EQ(line->GetPosition(0), Vector3(0, 0, 0));
      EXPECT_NEAR(StepsUntilEnded(before, 60), 4, 1);
    } else {
      EXPECT_NEAR(StepsUntilEnded(before, 60), 6, 1);
    }
  }
}

TEST_F(EffectTest, APooledEffectStartsCleanAndAStaleIndexLeavesOthersAlone) {
  effects->MyInitialize();
  Transform* a = MakeTransform("a", {5, 0, 0});
  Transform* b = MakeTransform("b", {0, 0, 100});
  int i = effects->PlaySimpleFollow(kFx, a, b, 0.0f, false, 1.0f, 0.0f, 1.0f, false);
  EffectManager::EffectAt(i)->SoundID = 44;
  effects->RemoveAll();
  // The same pooled object, now a point play: no start transform, no sound of the last play.
  i = PlayPoint(-1.0f);
  Effect* e = EffectManager::EffectAt(i);
  EXPECT_FALSE(e->startTran);
  EXPECT_EQ(e->SoundID, 0);
  EXPECT_EQ(e->transform()->position(), Vector3(1, 0, 2));
  // An effect whose entry is gone releases itself without touching the entry of another.
  const int other = PlayPoint(-1.0f);
  EffectManager::curPlayEffectDic.erase(i);
  e->effectIndex = other;
  e->TryToDelself();
  EXPECT_FALSE(effects->EffectIsNull(other));
  // Releasing twice hands the object back once.
  const int free = FreeCount("fx_test");
  e->DestroyEffect();
  EXPECT_EQ(FreeCount("fx_test"), free);
}

TEST_F(EffectTest, SimplePointTurnsAndCutSceneGate) {
  effects->MyInitialize();
  const int i = effects->PlaySimplePoint(kFx, {0, 0, 0}, -1.0f, false, false, 90.0f);
  EXPECT_NEAR(EffectManager::EffectAt(i)->transform()->eulerAngles().y, 90.0f, 1e-3f);
  EXPECT_EQ(effects->PlaySimplePoint(kFx, {0, 0, 0}, -1.0f, false, true, 0.0f), 0);
  EXPECT_EQ(effects->PlaySimplePoint(kFx, {0, 0, 0}, -1.0f, false, false, std::nanf("")), 0);
  // During a cut-scene the effect plays under the cut-scene root.
  auto root = SceneObject::Create("ScriptEffect");
  EffectManager::CutScene().running = [] { return true; };
  EffectManager::CutScene().root = [t = root->transform()] { return t; };
  const int j = effects->PlaySimplePoint(kFx, {0, 0, 0}, -1.0f, false, true, 0.0f);
  ASSERT_GT(j, i);
  EXPECT_EQ(EffectManager::EffectAt(j)->transform()->parent(), root->transform());
}

TEST_F(EffectTest, WorldObjectsReachTheRegistryThroughTheirLink) {
  effects->MyInitialize();
  auto* role = Make(ObjectType::NTYPE_MONSTER, 9, {2, 0, 0});
  const int i = effects->PlaySimpleOnRole(kFx, role, 0, -1.0f, false, false);
  ASSERT_GT(i, 0);
  EXPECT_EQ(effects->PlaySimpleOnRole(kFx, nullptr, 0, -1.0f, false, false), 0);
  role->AddToEffectList(i);
  role->DestroyEffect();
  EXPECT_TRUE(effects->EffectIsNull(i));
}

}  // namespace
