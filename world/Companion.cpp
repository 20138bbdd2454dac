/*
 * Moves a companion object after a role and gives it back when the role is gone. Init ties the
 * object to the role and its bind point and raises bInit last; until then FixedUpdate does
 * nothing. Each physics step then works out targetPos, lets Turn and Approach move the object
 * toward it, and on every sixth step lets Refresh bring the fight effect and animation in line.
 * Approach writes State and Refresh reads it, so the animation follows the distance tier with a
 * short delay. Losing the role leads to TryDestroy, which ends the cycle.
 */
#include "world/Companion.h"

#include <cmath>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"

namespace VelGame {

using engine::Transform;
using VelHelper::LOG;
using engine::Vector3;

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Transform* MainBindPoint(const BaseObject& p) { return p.GetMyObjByPos(static_cast<int>(ObjectPosType::MainObject)); }

}  // namespace

// Both early returns come before the first change, so a failed call leaves the object where it was
// and the modelName, player and bInit fields as they were.
void FlyObject::Init(BaseObject* p, const std::string& model) {
  if (!p) return;
  Transform* bind = MainBindPoint(*p);
  if (!bind) return;
  modelName = model;
  engine::SceneObject* go = gameObject();
  go->name = "F_" + std::to_string(p->ID());
  // Under the kept world-object root the companion survives scene loads; without that root it
  // is kept as a root of its own.
  DataManager* data = Manager::DataMgr();
  engine::SceneObject* root = data ? data->DynamicObject.Get() : nullptr;
  if (root) {
    transform()->SetParent(root->transform(), true);
  } else {
    transform()->SetParent(nullptr, true);
    engine::DontDestroyOnLoad(go);
  }
  transform()->SetRotation(engine::Quaternion::identity());
  go->SetActive(true);
  transform()->SetPosition(bind->position());
  animator = go->GetComponentInChildren<engine::anim::Animator>(true);
  State = FlySate::IDLE;
  Transform* fx = transform()->Find(kFightEffectPath);
  objEffect = fx ? fx->gameObject() : nullptr;
  if (!fx && LOG::UseLog()) LOG::LogFormat("飞行物{0}没有特效", {modelName});
  player = p;
  tran_player = p->transform();
  targetTran = bind;
  my_transform = transform();
  bInit = true;
}

void FlyObject::SetShow(bool bShow) { gameObject()->SetActive(bShow); }

void FlyObject::Setpos(const Vector3& pos) {
  if (Finite(pos)) transform()->SetPosition(pos);
}

void FlyObject::TryDestroy() {
  bInit = false;
  engine::SceneObject* go = gameObject();
  // The resource manager destroys an object that has no pool to go back to.
  if (ResourceManager* res = Manager::ResMgr())
    res->BackPool(modelName, go);
  else
    engine::Destroy(go);
  // The component goes too, so the object's next use as a companion needs a new FlyObject and a
  // new Init.
  engine::Destroy(this);
}

void FlyObject::FixedUpdate() {
  if (!bInit) return;
  BaseObject* role = player.Get();
  Transform* root = tran_player.Get();
  if (!role || !root) {
    TryDestroy();
    return;
  }
  // The bind point is looked up again once the stored reference is empty; while there is none, the
  // role's own position stands in for it.
  if (!targetTran) targetTran = MainBindPoint(*role);
  Transform* bind = targetTran.Get();
  // PosOffset is added along the world axes, so the companion's place does not swing round when
  // the role turns.
  targetPos = (bind ? bind->position() : root->position()) + PosOffset;
  // An offset that makes the sum infinite or NaN is dropped for this step, as such a position
  // would spread through every later Lerp.
  if (!Finite(targetPos)) targetPos = bind ? bind->position() : root->position();
  const float step = engine::Time::fixedDeltaTime();
  Turn(*root, step);
  Approach(*root);
  // The counter is raised before the test: it reaches 6 on the sixth step, which exceeds 5, and
  // starts again from 0.
  if (++_up_5 > kRefreshSteps) {
    _up_5 = 0;
    Refresh(*role);
  }
}

void FlyObject::Turn(Transform& root, float step) {
  Vector3 wanted = root.forward();
  wanted.y = 0.0f;
  // With a step of 0.02 s the factor is 15 * 0.02 = 0.3, so each step covers about a third of the
  // remaining turn.
  faceDir = Vector3::Lerp(transform()->forward(), wanted, SpeedRotation * step);
  // A zero direction keeps the rotation.
  transform()->SetRotation(engine::Quaternion::LookRotation(faceDir));
}

void FlyObject::Approach(Transform& root) {
  Transform* me = transform();
  const Vector3 pos = me->position();
  distance = Vector3::Distance(pos, targetPos);
  State = FlySate::Run;
  // The tiers go from far to near and use the distance before this step's move. With the default
  // limits, 7 jumps to the role itself rather than to targetPos, 5 closes 7% of the gap (0.35),
  // and 4 closes 4% (0.16).
  if (distance > MaxDistance) {
    me->SetPosition(root.position());
  } else if (distance > NextDistance) {
    me->SetPosition(Vector3::Lerp(pos, targetPos, T3));
  } else if (distance > MinDistance) {
    me->SetPosition(Vector3::Lerp(pos, targetPos, T2));
  } else {
    // The offset changes on every 31st step spent in this tier and is kept in between, so the
    // companion drifts toward one point at a time. It has no vertical part.
    if (++temp > kWanderSteps) {
      temp = 0;
      rd = Vector3(engine::Random::Range(-1.0f, 1.0f), 0.0f, engine::Random::Range(-1.0f, 1.0f));
    }
    me->SetPosition(Vector3::Lerp(pos, targetPos + rd, T1));
    State = FlySate::IDLE;
  }
}

void FlyObject::Refresh(const BaseObject& role) {
  const int fight = role.mRoleState == static_cast<int>(RoleState::STATE_FIGHT) ? 1 : 0;
  // _effect_state starts at -1, which matches neither 0 nor 1, so the first refresh sets the
  // effect's visibility whatever state the model came with.
  if (engine::SceneObject* fx = objEffect.Get(); fx && fight != _effect_state) {
    fx->SetActive(fight == 1);
    _effect_state = fight;
  }
  engine::anim::Animator* anim = animator.Get();
  if (!anim || State == nowAnimatorState) return;
  DataManager* data = Manager::DataMgr();
  if (!data) return;
  const int hash = data->GetActionHash(State == FlySate::IDLE ? kStandAction : kRunAction);
  // Recorded only once the data manager was found; without it the change stays pending and the
  // next refresh tries again.
  nowAnimatorState = State;
  anim->CrossFade(hash, kAnimationFade, 0);
}

void BindCompanion(lua_State* L) {
  using F = FlyObject;
  engine::lua::Class<F>(L, "FlyObject", "VelGame")
      .Base<engine::Component>()
      .Method("Init", &F::Init)
      .Method("SetShow", &F::SetShow)
      .Method("Setpos", &F::Setpos)
      .Method("TryDestroy", &F::TryDestroy)
      .Property("modelName", &F::modelName)
      .Property("PosOffset", &F::PosOffset)
      .Property("MaxDistance", &F::MaxDistance)
      .Property("NextDistance", &F::NextDistance)
      .Property("MinDistance", &F::MinDistance);
}

// Both registrations are checked by name first, so calling this again adds nothing.
void RegisterCompanion() {
  if (!engine::ComponentFactory::Instance().IsRegistered("FlyObject"))
    engine::Fields<FlyObject>()
        .Plain("modelName", &FlyObject::modelName)
        .Plain("PosOffset", &FlyObject::PosOffset)
        .Plain("MaxDistance", &FlyObject::MaxDistance)
        .Plain("NextDistance", &FlyObject::NextDistance)
        .Plain("MinDistance", &FlyObject::MinDistance)
        .Register("FlyObject");
  if (!engine::lua::HasBinder("world.companion")) engine::lua::RegisterBinder("world.companion", BindCompanion);
}

}  // namespace VelGame
