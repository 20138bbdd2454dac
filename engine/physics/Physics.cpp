/*
 * Answers ray queries against the Bullet world and passes trigger calls on to PhysicsWorld. A
 * query builds a RayCallback that holds its filter, CastRay checks the ray, syncs the colliders
 * and runs the Bullet ray test, and MakeHit turns a stored fraction back into distance, point and
 * normal. Raycast and RaycastAll share this path and differ in the callback's `all` flag. The
 * trigger setting is the state kept here, and a reset hook puts it back to true.
 */
#include "engine/physics/Physics.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>

#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::physics {

namespace {

bool g_queriesHitTriggers = true;

struct Hit {
  Collider* collider = nullptr;
  // Fractions run from 0 at the ray's origin to 1 at its end, so 2 lies beyond any real hit.
  float fraction = 2.0f;
  btVector3 normal;
};

// Ray callback with layer and trigger filtering; keeps the nearest hit of every collider.
struct RayCallback : btCollisionWorld::RayResultCallback {
  int layerMask;
  bool hitTriggers;
  bool all;
  std::vector<Hit> hits;  // all: one per collider; otherwise at most one

  RayCallback(int mask, bool triggers, bool wantAll) : layerMask(mask), hitTriggers(triggers), all(wantAll) {
    m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
  }

  // Filters before the exact shape test and replaces Bullet's group and mask check. Layer 3 tests
  // bit 8, so mask 8 accepts it and mask 7 does not. A layer outside 0 to 31 is refused even with
  // kAllLayers, because no bit stands for it.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    Collider* c = PhysicsWorld::ColliderOf(obj);
    if (!c) return false;
    int layer = obj->getUserIndex();
    if (layer < 0 || layer >= 32 || (static_cast<unsigned>(layerMask) & (1u << layer)) == 0) return false;
    if (c->isTrigger && !hitTriggers) return false;
    return true;
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    Collider* c = PhysicsWorld::ColliderOf(r.m_collisionObject);
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (all) {
      // A mesh can report several triangles for one ray; the smallest fraction per collider
      // survives.
      auto it = std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.collider == c; });
      if (it == hits.end())
        hits.push_back({c, r.m_hitFraction, n});
      else if (r.m_hitFraction < it->fraction)
        *it = {c, r.m_hitFraction, n};
      m_collisionObject = r.m_collisionObject;
      // The closest fraction is left unchanged here, so Bullet does not cut off colliders farther
      // along the ray.
      return m_closestHitFraction;  // keep looking
    }
    // Shrinking the closest fraction makes Bullet drop anything farther, so a later call brings a
    // nearer hit and may replace the stored one.
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    hits.assign(1, {c, r.m_hitFraction, n});
    return r.m_hitFraction;
  }
};

bool HitTriggers(QueryTriggerInteraction q) {
  if (q == QueryTriggerInteraction::Ignore) return false;
  if (q == QueryTriggerInteraction::Collide) return true;
  return g_queriesHitTriggers;
}

// Runs the ray; false when the ray is unusable.
bool CastRay(const Vector3& origin, const Vector3& direction, float maxDistance, RayCallback& cb,
             Vector3* dirOut, float* lengthOut) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) return false;
  Vector3 dir = Vector3::Normalize(direction);
  if (dir.sqrMagnitude() == 0.0f) return false;
  // NaN has to be caught before std::min, whose comparison would not filter it reliably. Infinity
  // passes and becomes kMaxRayDistance.
  if (std::isnan(maxDistance) || maxDistance < 0.0f) return false;
  float length = std::min(maxDistance, Physics::kMaxRayDistance);
  PhysicsWorld& w = PhysicsWorld::Get();
  w.SyncAll();
  Vector3 to = origin + dir * length;
  w.world().rayTest(ToBt(origin), ToBt(to), cb);
  *dirOut = dir;
  *lengthOut = length;
  return true;
}

RaycastHit MakeHit(const Hit& h, const Vector3& origin, const Vector3& dir, float length) {
  RaycastHit out;
  // The direction has unit length, so fraction 0.25 of a ray of length 40 gives distance 10.
  out.distance = h.fraction * length;
  out.point = origin + dir * out.distance;
  out.normal = Vector3::Normalize(FromBt(h.normal));
  out.collider = Ref<Collider>(h.collider);
  return out;
}

}  // namespace

Transform* RaycastHit::transform() const {
  Collider* c = collider.Get();
  return c ? c->transform() : nullptr;
}

bool Physics::queriesHitTriggers() { return g_queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool on) { g_queriesHitTriggers = on; }

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance,
                      int layerMask, QueryTriggerInteraction triggers) {
  RayCallback cb(layerMask, HitTriggers(triggers), false);
  Vector3 dir;
  float length = 0.0f;
  // On a miss or an unusable ray `hit` is left untouched.
  if (!CastRay(origin, direction, maxDistance, cb, &dir, &length) || cb.hits.empty()) return false;
  if (hit) *hit = MakeHit(cb.hits.front(), origin, dir, length);
  return true;
}

std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            int layerMask, QueryTriggerInteraction triggers) {
  RayCallback cb(layerMask, HitTriggers(triggers), true);
  Vector3 dir;
  float length = 0.0f;
  std::vector<RaycastHit> out;
  if (!CastRay(origin, direction, maxDistance, cb, &dir, &length)) return out;
  // Hits arrive in the order Bullet visits the shapes, which is not stable for callers; sorting by
  // sequence gives creation order.
  std::sort(cb.hits.begin(), cb.hits.end(),
            [](const Hit& a, const Hit& b) { return a.collider->sequence() < b.collider->sequence(); });
  for (auto& h : cb.hits) out.push_back(MakeHit(h, origin, dir, length));
  return out;
}

void Physics::SyncTransforms() { PhysicsWorld::Get().SyncAll(); }
void Physics::EvaluateTriggers() {
  // The world's own evaluation does not sync, so placements must be refreshed first.
  PhysicsWorld::Get().SyncAll();
  PhysicsWorld::Get().EvaluateTriggers();
}
std::vector<Collider*> Physics::OverlapsOf(const Collider* trigger) {
  return PhysicsWorld::Get().OverlapsOf(trigger);
}

namespace {
const ResetHook kResetPhysics(ResetLayer::Engine, "engine.physics", [] { Physics::SetQueriesHitTriggers(true); },
                              reset_place::kParts + 2);
}  // namespace

}  // namespace engine::physics
