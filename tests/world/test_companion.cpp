// The flying companion on the manual clock (one 0.02 s physics step per frame): set-up beside its
// role, the three approach tiers and the wander, the turn, the fight effect and the stand and run
// animation, and the way back to its pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/Pool.h"
#include "core/LOG.h"
#include "engine/Log.h"
#include "engine/anim/Animator.h"
#include "object_test_util.h"
#include "world/Companion.h"
#include "world/PlayerAnimators.h"

namespace {

using engine::SceneObject;
using engine::Vector3;
using VelGame::FlyObject;
using VelGame::FlySate;
using VelGame::BaseObject;
using VelGame::ObjectType;

class CompanionTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    role = Make(ObjectType::NTYPE_PLAYER, 42, Vector3(10, 0, 10));
    role->SetEnabled(false);  // only the companion moves
  }
  // A companion model (with the fight effect child unless `withEffect` is false) attached to
  // the role.
  FlyObject* NewCompanion(bool withEffect = true, const std::string& pool = "fly") {
    model = SceneObject::Create("wing_pet");
    if (withEffect) {
      // The effect child must exist before Init, which looks it up once; a companion without one
      // logs that there.
      auto down = SceneObject::Create("Down", model);
      fx = SceneObject::Create("Fx_Fight", down);
    }
    FlyObject* f = model->AddComponent<FlyObject>();
    f->Init(role, pool);
    return f;
  }
  static Vector3 Pos(FlyObject* f) { return f->transform()->position(); }
  // The spot the companion steers for: with the role at (10, 0, 10) it is (9.2, -1, 10).
  Vector3 Point() const { return role->transform()->position() + Vector3(-0.8f, -1.0f, 0.0f); }

  BaseObject* role = nullptr;
  // These handles can still be asked after the object is destroyed, which the pool test relies on.
  // NewCompanion points them at the newest model.
  engine::Ref<SceneObject> model;
  engine::Ref<SceneObject> fx;
};

TEST_F(CompanionTest, InitPlacesItBesideTheRoleUnderTheWorldRoot) {
  FlyObject* f = NewCompanion();
  EXPECT_TRUE(f->bInit);
  EXPECT_EQ(model->name, "F_42");
  EXPECT_EQ(f->transform()->parent(), data->DynamicObject->transform());
  EXPECT_EQ(Pos(f), role->transform()->position());  // the main bind point is the root here
  EXPECT_EQ(f->State, FlySate::IDLE);
  EXPECT_EQ(f->objEffect.Get(), fx.Get());
  EXPECT_EQ(f->modelName, "fly");

  // Nothing happens for a missing role.
  auto other = SceneObject::Create("other");
  FlyObject* lone = other->AddComponent<FlyObject>();
  lone->Init(nullptr, "fly");
  EXPECT_FALSE(lone->bInit);
  EXPECT_EQ(other->name, "other");
  // Without a successful Init the steps leave the object where it is.
  Frames(3);
  EXPECT_EQ(other->transform()->position(), Vector3());
}

TEST_F(CompanionTest, ThreeTiersAndAJumpByDistance) {
  struct Case {
    float d;
    float gapAfter;  // the distance to the point after one step; < 0: at the role's root
    FlySate state;
  };
  // Beyond the last tier the companion jumps to the role itself. Nearer, it closes a share of the
  // gap in each step: 7% takes 5 to 4.65, 4% takes 3.5 to 3.36, and 2% takes 2 to 1.96 with the
  // state at IDLE.
  for (const Case& c : {Case{7.0f, -1.0f, FlySate::Run}, Case{5.0f, 5.0f * 0.93f, FlySate::Run},
                        Case{3.5f, 3.5f * 0.96f, FlySate::Run}, Case{2.0f, 2.0f * 0.98f, FlySate::IDLE}}) {
    FlyObject* f = NewCompanion();
    f->Setpos(Point() + Vector3(c.d, 0, 0));
    Frames(1);
    if (c.gapAfter < 0)
      EXPECT_EQ(Pos(f), role->transform()->position()) << c.d;
    else
      EXPECT_NEAR(Vector3::Distance(Pos(f), Point()), c.gapAfter, 1e-4f) << c.d;
    EXPECT_EQ(f->State, c.state) << c.d;
    // The distance is the one measured before the move, so it still equals the starting gap.
    EXPECT_NEAR(f->distance, c.d, 1e-4f);
  }
}

TEST_F(CompanionTest, WandersWithANewOffsetEvery31Steps) {
  FlyObject* f = NewCompanion();
  f->Setpos(Point() + Vector3(0.5f, 0, 0));
  // The offset stays zero for the first 30 steps, which is also why the tier test can measure
  // against the bare point.
  Frames(30);
  EXPECT_EQ(f->rd, Vector3());
  Frames(1);
  const Vector3 first = f->rd;
  EXPECT_NE(first, Vector3());
  // The offset lies in the ground plane, at most 1 along each of its two axes.
  EXPECT_EQ(first.y, 0.0f);
  EXPECT_LE(std::max(std::abs(first.x), std::abs(first.z)), 1.0f);
  Frames(30);
  EXPECT_EQ(f->rd, first);
  Frames(1);
  EXPECT_NE(f->rd, first);
  // It stays near the point: within the wander tier.
  EXPECT_LE(Vector3::Distance(Pos(f), Point()), f->MinDistance);
  EXPECT_EQ(f->State, FlySate::IDLE);
}

TEST_F(CompanionTest, TurnsTowardTheRolesFacingOnTheGround) {
  // The role looks 45 degrees upward along x; with the height dropped, the direction to turn to is
  // (1, 0, 0).
  role->transform()->SetRotation(engine::Quaternion::LookRotation(Vector3(1, 1, 0)));
  FlyObject* f = NewCompanion();
  // The turn is gradual, and 40 steps bring it within the tolerance of 0.001.
  Frames(40);
  const Vector3 fwd = f->transform()->forward();
  EXPECT_NEAR(fwd.x, 1.0f, 1e-3f);
  EXPECT_NEAR(fwd.y, 0.0f, 1e-3f);
}

TEST_F(CompanionTest, FightEffectFollowsTheRoleWithinSixSteps) {
  FlyObject* f = NewCompanion();
  // The effect is refreshed in every sixth step, so a change of the role's state may take up to
  // six steps to show.
  Frames(6);
  EXPECT_FALSE(fx->activeSelf());  // first refresh: the role is not fighting
  EXPECT_EQ(f->_effect_state, 0);
  role->mRoleState = static_cast<int>(VelGame::RoleState::STATE_FIGHT);
  Frames(6);
  EXPECT_TRUE(fx->activeSelf());
  role->mRoleState = static_cast<int>(VelGame::RoleState::STATE_PEACE);
  // Five steps after a refresh the effect still shows the old state; the sixth brings the next
  // refresh.
  Frames(5);
  EXPECT_TRUE(fx->activeSelf());  // not before the next refresh
  Frames(1);
  EXPECT_FALSE(fx->activeSelf());
}

TEST_F(CompanionTest, WithoutAFightEffectItLogsOnceAndStillFollows) {
  // Logging is switched on and the capture opened before the companion is made, because the
  // message comes from Init.
  VelHelper::LOG::SetUseLog(true);
  engine::LogCapture logs;
  FlyObject* f = NewCompanion(false, "pet_bird");
  EXPECT_TRUE(logs.Contains("飞行物pet_bird没有特效"));
  role->mRoleState = static_cast<int>(VelGame::RoleState::STATE_FIGHT);
  f->Setpos(Point() + Vector3(5, 0, 0));
  Frames(12);
  EXPECT_LT(Vector3::Distance(Pos(f), Point()), 5.0f);
  // Two refresh times have passed and the value is still -1, not the 0 of an effect that was
  // switched off: with no effect there is nothing to refresh.
  EXPECT_EQ(f->_effect_state, -1);
}

TEST_F(CompanionTest, CrossFadesBetweenStandAndRun) {
  for (const auto& s : VelGame::PlayerActionStates()) {
    const int h = engine::anim::Animator::StringToHash(s.name);
    // The tables have to link action ids and state hashes in both directions before the companion
    // can turn an action id into an animator state.
    data->actions[s.id] = VelGame::MyActionInfo(s.id, h, s.loop ? 1 : 0);
    data->actions_hash_id[h] = s.id;
  }
  VelGame::RegisterPlayerAnimators();
  FlyObject* f = NewCompanion();
  auto* anim = model->AddComponent<engine::anim::Animator>();
  anim->SetController(engine::anim::AnimatorController::LoadBuiltIn("AnimatorPlayer/P_war"));
  // Set by hand, because the animator is added after Init has run.
  f->animator = anim;
  anim->ClearEvents();
  auto name = [](int id) -> std::string {
    for (const auto& s : VelGame::PlayerActionStates())
      if (s.id == id) return s.name;
    return std::string();
  };
  // Looks for an event that begins with the fade to this state; the space after the name keeps a
  // state whose name merely starts the same from matching.
  auto fadedTo = [&](int action) {
    return std::any_of(anim->events().begin(), anim->events().end(),
                       [&](const std::string& e) { return e.rfind("CrossFade " + name(action) + " ", 0) == 0; });
  };
  Frames(6);
  EXPECT_TRUE(fadedTo(100));
  // Emptied so that the checks below see only fades made after the companion was moved away.
  anim->ClearEvents();
  f->Setpos(Point() + Vector3(5, 0, 0));
  Frames(6);
  EXPECT_TRUE(fadedTo(102));
  EXPECT_FALSE(fadedTo(100));
  EXPECT_EQ(f->nowAnimatorState, FlySate::Run);
}

TEST_F(CompanionTest, GoesBackToItsPoolWhenTheRoleIsGone) {
  auto tmpl = SceneObject::Create("fly");
  ASSERT_TRUE(res->CreatePool("fly", tmpl.Get(), 0, false));
  // The template goes as soon as the pool is made, so it cannot be mistaken for the returned
  // model.
  engine::DestroyImmediate(tmpl.Get());
  VelGame::Pool* pool = res->GetPool("fly");
  FlyObject* f = NewCompanion();
  const size_t idle = pool->freeObjs.size();
  engine::Ref<FlyObject> handle(f);
  // Losing the role is enough: the next step sends the companion back without a call to
  // TryDestroy.
  engine::DestroyImmediate(role->gameObject());
  Frames(1);
  EXPECT_TRUE(model.IsAlive());
  EXPECT_FALSE(model->activeSelf());
  EXPECT_EQ(pool->freeObjs.size(), idle + 1);
  // The model lives on, inactive, in the pool, but without its FlyObject, so reusing it as a
  // companion takes a new component and a new Init.
  EXPECT_FALSE(handle);  // the component is removed

  // No pool of that name: the object is destroyed.
  role = Make(ObjectType::NTYPE_PLAYER, 43);
  NewCompanion(true, "nopool")->TryDestroy();
  Frames(1);
  EXPECT_FALSE(model.IsAlive());
}

}  // namespace
