/*
 * Runs one played effect from set-up to release. A SetEffect call clears the previous play through
 * BeginSetUp, stores what its kind needs and lets Init collect the components; goStart then starts
 * sound, animation and particles and takes the first step. After that FixedUpdate drives Step,
 * which picks the motion and the end test by type. A finished effect calls TryToDelself, which
 * goes through the manager or straight to DestroyEffect. The released_ flag ties this together: it
 * blocks steps and second releases until the next set-up lowers it.
 */
#include "world/Effect.h"

#include <cmath>
#include <exception>
#include <limits>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/LOG.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "engine/Smoothing.h"
#include "engine/Time.h"
#include "world/EffectManager.h"
#include "world/EffectSupport.h"
#include "world/SoundManager.h"

namespace VelGame {

using engine::Transform;
using engine::Vector3;
using VelHelper::LOG;

namespace {

// The smallest positive float: a remaining life or distance at or below it counts as none.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Without a data manager the name is empty, and DestroyEffect then destroys the object instead of
// looking for a pool.
std::string ResName(int id) {
  DataManager* data = Manager::DataMgr();
  return data ? data->GetResName(id) : std::string();
}

}  // namespace

// ---- EffectBillboard ------------------------------------------------------------------------

void EffectBillboard::Update() {
  Transform* t = target.Get();
  if (!t) return;
  Transform* self = transform();
  Vector3 aim = t->position();
  // Taking the object's own height keeps the aim level, so it turns only about the vertical axis.
  aim.y = self->position().y;
  // A target straight above or below leaves no level direction to look in, so the rotation is
  // kept.
  if (Vector3::Distance(aim, self->position()) > engine::math::kEpsilon) self->LookAt(aim);
}

// ---- Set-up ---------------------------------------------------------------------------------

void Effect::BeginSetUp(int eID, int index, float fLastTime, bool loop, EffectType kind, bool endlessBelow) {
  // A pooled effect starts clean: nothing of an earlier play (start transform, sound, curve)
  // carries over.
  startTran = {};
  target = {};
  startPos = Vector3();
  dirction = Vector3();
  speed = 0.0f;
  maxDistance = 0.0f;
  bezier.reset();
  BesierType = 0;
  followDir = Vector3();
  currentVelocity = Vector3();
  SoundID = 0;
  // Lowered before the callers check their transforms, so DestroyEffect can still hand the object
  // back after a set-up that returned false.
  released_ = false;

  effectIndex = index;
  effectName = ResName(eID);
  myTransform = engine::Ref<Transform>(transform());
  // lastTime keeps the life as given, while lastTimeUse is the one counted down; StepFollow needs
  // both to tell a life that ran out from one that was never limited.
  lastTime = fLastTime;
  lastTimeUse = fLastTime;
  // The endless life: exactly -1 for the moving kinds, anything below -0.01 for TARGET and LINE.
  NotAppear = endlessBelow ? fLastTime < -0.01f : fLastTime == -1.0f;
  bLoop = loop;
  type = kind;
}

bool Effect::SetEffectPointData(int eID, const Vector3& Point, int index, float fLastTime, bool loop) {
  BeginSetUp(eID, index, fLastTime, loop, EffectType::POINT, false);
  transform()->SetPosition(Point);
  Init();
  return true;
}

bool Effect::SetEffectData(int eID, Transform* tranStart, const Vector3& dir, int index, float fLastTime, bool loop,
                           float fspeed, float distance) {
  BeginSetUp(eID, index, fLastTime, loop, EffectType::DIRCTION, false);
  if (!tranStart) return false;
  startPos = tranStart->position();
  transform()->SetPosition(startPos);
  dirction = dir;
  speed = fspeed;
  maxDistance = distance;
  Init();
  return true;
}

bool Effect::SetEffectData(int eID, Transform* tranParent, int index, float fLastTime, bool loop) {
  BeginSetUp(eID, index, fLastTime, loop, EffectType::TARGET, true);
  if (!tranParent) return false;
  transform()->SetParent(tranParent, true);
  transform()->SetLocalPosition(Vector3());
  Init();
  return true;
}

// Shared end of both follow set-ups. BeginSetUp must have run before it, since that clears the
// curve and target written here, and targetPos must not be null because the curve reads its
// position at once.
bool Effect::SetUpFollow(const Vector3& from, Transform* targetPos, float fspeed, float distance, int beType,
                         float besizerDis) {
  startPos = from;
  transform()->SetPosition(from);
  target = engine::Ref<Transform>(targetPos);
  speed = fspeed;
  maxDistance = distance;
  followDir = Vector3();
  BesierType = beType;
  if (beType >= 1 && beType <= 4) {
    // Types 1 to 4 bend the curve up, down, left and right.
    const auto side = static_cast<VelHelper::HelperCurve::OffsetDirection>(beType - 1);
    bezier = std::make_shared<VelHelper::Bezier>(from + Vector3(0.0f, 0.2f, 0.0f), targetPos->position(), fspeed,
                                                 engine::Vector2(0.0f, besizerDis), side);
  }
  Init();
  return true;
}

bool Effect::SetEffectData(int eID, Transform* tranStart, Transform* targetPos, int index, float fLastTime, bool loop,
                           float fspeed, float distance, int beType, float besizerDis) {
  BeginSetUp(eID, index, fLastTime, loop, EffectType::FOLLOW, false);
  if (!tranStart || !targetPos) return false;
  startTran = engine::Ref<Transform>(tranStart);
  return SetUpFollow(tranStart->position(), targetPos, fspeed, distance, beType, besizerDis);
}

bool Effect::SetEffectData(int eID, const Vector3& startPosition, Transform* targetPos, int index, float fLastTime,
                           bool loop, float fspeed, float distance, int beType, float besizerDis) {
  // startTran stays empty for this kind, so goStart leaves the object at the given point instead
  // of reading a source again.
  BeginSetUp(eID, index, fLastTime, loop, EffectType::FOLLO_VECTOR3, false);
  if (!targetPos) return false;
  return SetUpFollow(startPosition, targetPos, fspeed, distance, beType, besizerDis);
}

bool Effect::SetEffectData(int effectId, Transform* tranStart, Transform* tranEnd, int index, float fLastTime,
                           float fSpeed, float distance, bool loop) {
  BeginSetUp(effectId, index, fLastTime, loop, EffectType::LINE, true);
  if (!tranStart || !tranEnd) return false;
  startTran = engine::Ref<Transform>(tranStart);
  target = engine::Ref<Transform>(tranEnd);
  speed = fSpeed;
  maxDistance = distance;
  Init();
  return true;
}

// Must come after type and startTran are set, because the line layout depends on both. A component
// the object lacks leaves its reference empty, and later code tests for that.
void Effect::Init() {
  engine::SceneObject* go = gameObject();
  eAnimation = engine::Ref<engine::anim::Animation>(go->GetComponent<engine::anim::Animation>());
  ps = engine::Ref<engine::render::ParticleSystem>(go->GetComponent<engine::render::ParticleSystem>());
  effectLineRender = engine::Ref<engine::render::LineRenderer>(go->GetComponent<engine::render::LineRenderer>());
  // Both points start at the source, so the line has no length at first and StepLine draws out
  // point 1.
  if (type == EffectType::LINE)
    if (auto* line = effectLineRender.Get())
      if (Transform* from = startTran.Get()) {
        line->SetPositionCount(2);
        line->SetPosition(0, from->position());
        line->SetPosition(1, from->position());
      }
  for (UV* uv : go->GetComponentsInChildren<UV>(true)) uv->ReStart();
}

void Effect::AddBillBoard(Transform* tranTarget) {
  if (!tranTarget) return;
  // An existing billboard is reused and only gets the new target. The reference is kept so that
  // DestroyEffect can remove the component.
  EffectBillboard* b = gameObject()->GetComponent<EffectBillboard>();
  if (!b) b = gameObject()->AddComponent<EffectBillboard>();
  b->SetTarget(tranTarget);
  billBoard = engine::Ref<EffectBillboard>(b);
}

// ---- Start and steps ------------------------------------------------------------------------

void Effect::goStart() {
  // A delayed start may come after the effect was already released; nothing is played then.
  if (released_) return;
  currentVelocity = Vector3();
  // BeginSetUp resets SoundID to 0, so a sound has to be assigned between set-up and this call.
  // One that is already playing is not started again.
  if (SoundID > 0)
    if (SoundManager* sound = Manager::SoundMgr())
      if (!sound->AudioClipIsPlaying(SoundID, true)) sound->PlaySound(SoundID, false, true, 0.0f);
  if (type == EffectType::LINE) {
    Transform* from = startTran.Get();
    if (!from) {
      TryToDelself();
      return;
    }
    startPos = from->position();
  } else if (type == EffectType::FOLLOW) {
    Transform* from = startTran.Get();
    if (!from) {
      TryToDelself();
      return;
    }
    // A delayed follow leaves from where its source is now.
    startPos = from->position();
    transform()->SetPosition(startPos);
  } else if (type == EffectType::POINT) {
    // The point set-up leaves startTran empty, so the object moves here only if a source was
    // assigned afterwards.
    if (Transform* from = startTran.Get()) transform()->SetPosition(from->position());
  }
  if (auto* anim = eAnimation.Get()) {
    anim->wrapMode = bLoop ? engine::anim::WrapMode::Loop : engine::anim::WrapMode::Once;
    anim->Play();
  }
  if (auto* p = ps.Get()) p->Play();
  gameObject()->SetActive(true);
  // The first step is taken at once with the frame time rather than the physics step. It can
  // already end the effect, for example a point effect with a life of 0, so the effect may be
  // released when this returns.
  Step(engine::Time::deltaTime());
}

void Effect::FixedUpdate() { Step(engine::Time::fixedDeltaTime()); }

void Effect::Step(float step) {
  if (released_) return;
  switch (type) {
    case EffectType::POINT:
    case EffectType::TARGET:
      StepPoint(step);
      break;
    case EffectType::DIRCTION:
      StepDirection(step);
      break;
    case EffectType::FOLLOW:
    case EffectType::FOLLO_VECTOR3:
      StepFollow(step);
      break;
    case EffectType::LINE:
      StepLine(step);
      break;
  }
}

void Effect::StepPoint(float step) {
  // An endless effect skips both end tests and the countdown, so it stays until something else
  // releases it.
  if (NotAppear) return;
  // A one-shot animation that has finished ends the effect even with life left; a looping one
  // leaves the end to the life.
  if (auto* anim = eAnimation.Get())
    if (!anim->isPlaying() && !bLoop) {
      TryToDelself();
      return;
    }
  // The life is tested before it is reduced. With 0.05 s and steps of 0.02 s it goes 0.03, 0.01,
  // -0.01, and the fourth step releases the effect.
  if (lastTimeUse <= 0.0f) {
    TryToDelself();
    return;
  }
  lastTimeUse -= step;
}

void Effect::StepDirection(float step) {
  Transform* t = transform();
  // Only the heading of dirction counts, not its length; speed alone sets the pace. The life is
  // neither read nor reduced for this kind, which ends by distance.
  t->SetPosition(t->position() + dirction.normalized() * speed * step);
  if (Vector3::Distance(t->localPosition(), startPos) > maxDistance) TryToDelself();
}

void Effect::StepFollow(float step) {
  // The target may be destroyed during the flight; the effect then ends where it is.
  Transform* aim = target.Get();
  if (!aim) {
    TryToDelself();
    return;
  }
  Transform* t = transform();
  if (BesierType > 0) {
    // On the curve to where the target was at set-up; life and distance play no part. A type
    // that built no curve has nothing to fly and ends.
    if (bezier && !bezier->bEnd)
      t->SetPosition(bezier->UpdatePos());
    else
      TryToDelself();
    return;
  }
  const Vector3 goal = aim->position();
  const float d = Vector3::Distance(t->position(), goal);
  // No speed, no move: the smoothing time would be infinite or undefined.
  if (speed > 0.0f) {
    // The smoothing time is the time left at the given speed: 6 units at speed 3 give 2 s. It is
    // worked out anew each step and shrinks on the way, and the floor keeps it above zero when the
    // distance is 0.
    const float smooth = std::max(d / speed, kMinSmoothTime);
    // currentVelocity carries over from step to step, which is why goStart and BeginSetUp both
    // clear it.
    t->SetPosition(engine::math::SmoothDamp(t->position(), goal, currentVelocity, smooth,
                                            std::numeric_limits<float>::infinity(), step));
  }
  // Measured again after the move, so an arrival is noticed in the same step.
  const float d2 = Vector3::Distance(t->position(), goal);
  const Vector3 look = goal - t->position();
  // A direction of almost no length gives no usable rotation, so the last one is kept.
  if (look != followDir && look.magnitude() > engine::math::kEpsilon) t->SetRotation(engine::Quaternion::LookRotation(look));
  // A negative maxDistance turns off every end test in this block, arrival included; only a lost
  // target ends such a follow here. Zero switches off just the distance limit.
  if (maxDistance >= 0.0f) {
    bool end = d2 < kArriveDistance;
    // Only a life that began above zero can run out, so 0 and -1 both mean no time limit.
    if (!end && lastTime > 0.0f && lastTimeUse <= 0.0f) end = true;
    if (!end && maxDistance > 0.0f && Vector3::Distance(t->position(), startPos) > maxDistance) {
      // An effect that went too far is hidden before the release.
      gameObject()->SetActive(false);
      end = true;
    }
    if (end) {
      TryToDelself();
      return;
    }
  }
  lastTimeUse -= step;
}

void Effect::StepLine(float step) {
  Transform* end = target.Get();
  if (!end) {
    TryToDelself();
    return;
  }
  auto* line = effectLineRender.Get();
  if (!line || line->positionCount() < 2) {
    // Without a line to grow the effect lives out its life.
    if (lastTimeUse <= kTiny) {
      TryToDelself();
      return;
    }
    lastTimeUse -= step;
    return;
  }
  Vector3 p = line->GetPosition(1);
  const float d = Vector3::Distance(p, end->position());
  // Arrival means the end point lies on the target, which MoveTowards reaches without
  // overshooting. At speed 10 and 0.02 s steps a gap of 0.5 shrinks to 0.3, 0.1 and 0, and the
  // following step releases the effect.
  if (lastTimeUse <= kTiny || d <= kTiny) {
    TryToDelself();
    return;
  }
  // The target's position is read on each step, so the tip follows a moving target while point 0
  // stays where Init put it. A speed of 0 leaves the tip still until the life ends.
  if (speed > 0.0f) p = Vector3::MoveTowards(p, end->position(), speed * step);
  line->SetPosition(1, p);
  lastTimeUse -= step;
}

// ---- Release --------------------------------------------------------------------------------

void Effect::TryToDelself() {
  if (released_) return;
  EffectManager* manager = Manager::EffectMgr();
  // Only the registry entry that holds this very effect is removed: a stale index that another
  // effect took over (or none at all) leaves the registry alone.
  if (manager && EffectManager::EffectAt(effectIndex) == this) {
    // released_ is still false here, so a DestroyEffect call made by the manager is not turned
    // away.
    manager->DestroyEffectInIndex(effectIndex);
    return;
  }
  DestroyEffect();
}

void Effect::DestroyEffect() {
  if (released_) return;
  // Raised before any clean-up, so a call that comes back in during the release stops at the check
  // above.
  released_ = true;
  engine::SceneObject* go = gameObject();
  if (!go) return;
  // Removed at once, so the pooled object does not go back with a billboard still turning it
  // toward the old target.
  if (auto* b = billBoard.Get()) engine::DestroyImmediate(b);
  billBoard = {};
  if (auto* p = ps.Get()) p->Stop();
  if (auto* anim = eAnimation.Get()) anim->Stop();
  // With no name there is no pool to ask for, so the object is destroyed.
  if (effectName.empty()) {
    engine::Destroy(go);
    return;
  }
  try {
    ResourceManager* res = Manager::ResMgr();
    // An unregistered pool destroys the object itself.
    if (!res)
      engine::Destroy(go);
    else
      res->BackPool(effectName, go);
  } catch (const std::exception& ex) {
    if (LOG::UseError()) LOG::LogErrorBare("Error DestroyEffect: " + effectName);
    LOG::LogErrorBare(ex.what());
    // An object that could not go back is not left half placed.
    engine::Destroy(go);
  }
}

// Each type is registered only if its name is still free, so a repeated call changes nothing. Only
// the billboard exposes a field, its target, to templates.
void RegisterEffectComponents() {
  using engine::ComponentFactory;
  if (!ComponentFactory::Instance().IsRegistered("Effect")) ComponentFactory::Register<Effect>("Effect");
  if (!ComponentFactory::Instance().IsRegistered("EffectBillboard"))
    engine::Fields<EffectBillboard>().Ref("target", &EffectBillboard::target).Register("EffectBillboard");
}

}  // namespace VelGame
