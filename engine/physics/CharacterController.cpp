#include "engine/physics/CharacterController.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::physics {

namespace {

constexpr float kTiny = 1e-6f;
constexpr int kMaxSlides = 4;

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Nearest hit of a swept convex shape, ignoring the mover itself, triggers and surfaces the
// motion leaves or slides along (their normal does not face against the motion).
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* self;
  btVector3 dir;
  SweepCallback(const btCollisionObject* s, const btVector3& from, const btVector3& to)
      : ClosestConvexResultCallback(from, to), self(s), dir((to - from).normalized()) {}

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (obj == self) return false;
    Collider* c = PhysicsWorld::ColliderOf(obj);
    return c && !c->isTrigger;
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.dot(dir) > -1e-4f) return 1.0f;
    return ClosestConvexResultCallback::addSingleResult(r, true);
  }
};

struct SweepResult {
  bool hit = false;
  float distance = 0.0f;  // along the motion, to the contact
  Vector3 normal;
};

SweepResult Sweep(const btCollisionObject* self, const btConvexShape* shape, const btMatrix3x3& basis,
                  const Vector3& from, const Vector3& delta) {
  SweepResult out;
  float len = delta.magnitude();
  if (len < kTiny) return out;
  btTransform a(basis, ToBt(from)), b(basis, ToBt(from + delta));
  SweepCallback cb(self, a.getOrigin(), b.getOrigin());
  PhysicsWorld::Get().world().convexSweepTest(shape, a, b, cb);
  if (!cb.hasHit()) return out;
  out.hit = true;
  out.distance = cb.m_closestHitFraction * len;
  out.normal = Vector3::Normalize(FromBt(cb.m_hitNormalWorld));
  return out;
}

}  // namespace

Collider::ShapeKey CharacterController::CurrentShapeKey() const {
  ShapeKey k;
  k.v[0] = radius, k.v[1] = height;
  k.v[3] = center.x, k.v[4] = center.y, k.v[5] = center.z;
  return k;
}

std::shared_ptr<btCollisionShape> CharacterController::BuildShape(const Vector3& s, Vector3* offset) const {
  *offset = Vector3::Scale(center, s);
  float r = std::max(std::fabs(Finite(radius, 0.5f)) * std::max(s.x, s.z), 1e-3f);
  float h = std::fabs(Finite(height, 2.0f)) * s.y;
  return std::make_shared<btCapsuleShape>(r, std::max(h - 2.0f * r, 0.0f));
}

CollisionFlags CharacterController::Move(const Vector3& motionIn) {
  if (!isActiveAndEnabled()) {
    LogError("CharacterController.Move called on inactive controller", gameObject() ? Name() : "");
    return CollisionNone;
  }
  Vector3 motion(Finite(motionIn.x, 0), Finite(motionIn.y, 0), Finite(motionIn.z, 0));
  if (motion.magnitude() < std::max(minMoveDistance, 0.0f) || motion.sqrMagnitude() == 0.0f) {
    velocity_ = Vector3();
    return CollisionNone;
  }
  PhysicsWorld& w = PhysicsWorld::Get();
  w.SyncAll();
  Body* b = body();
  auto* shape = b && b->inWorld ? dynamic_cast<const btConvexShape*>(b->shape.get()) : nullptr;
  if (!shape) return CollisionNone;
  const btCollisionObject* self = b->object.get();
  btMatrix3x3 basis = self->getWorldTransform().getBasis();
  float skin = std::max(Finite(skinWidth, 0.0f), 0.0f);
  float cosLimit = std::cos(std::clamp(Finite(slopeLimit, 45.0f), 0.0f, 180.0f) * math::Deg2Rad);

  Transform* t = transform();
  Vector3 startPos = t->position();
  Vector3 startCenter = FromBt(self->getWorldTransform().getOrigin());
  Vector3 horizontal(motion.x, 0, motion.z);
  float vertical = motion.y;
  float step = std::max(Finite(stepOffset, 0.0f), 0.0f);

  // One attempt of the three passes from the start; `lift` allows the step lift.
  struct Outcome {
    Vector3 pos;
    int flags = CollisionNone;
    bool steepGround = false;  // came to rest on a surface steeper than the slope limit
    float lifted = 0.0f;
  };
  auto attempt = [&](bool lift) {
    Outcome o;
    Vector3& pos = o.pos;
    pos = startCenter;
    // Moves along `delta` until the first hit, stopping `skin` short; returns the hit.
    // The sweep reaches `skin` further, so a surface just beyond the motion keeps its gap too.
    auto advance = [&](const Vector3& delta) {
      float len = delta.magnitude();
      if (len <= kTiny) return SweepResult{};
      SweepResult r = Sweep(self, shape, basis, pos, delta * ((len + skin) / len));
      float go = r.hit ? std::clamp(r.distance - skin, 0.0f, len) : len;
      pos += delta * (go / len);
      return r;
    };
    // 1. Lift for steps.
    if (lift && horizontal.sqrMagnitude() > kTiny * kTiny && step > 0.0f) {
      float before = pos.y;
      advance(Vector3(0, step, 0));
      o.lifted = pos.y - before;
    }
    // 2. Horizontal slides.
    Vector3 remaining = horizontal;
    for (int i = 0; i < kMaxSlides && remaining.magnitude() > kTiny; ++i) {
      Vector3 from = pos;
      SweepResult r = advance(remaining);
      if (!r.hit) break;
      Vector3 rest = remaining - (pos - from);
      Vector3 n = r.normal;
      bool walkable = n.y > 0.05f && n.y >= cosLimit;
      if (walkable) {
        // Continue along the slope's plane (this climbs it).
        remaining = rest - n * Vector3::Dot(rest, n);
      } else {
        o.flags |= n.y < -0.05f ? CollisionAbove : CollisionSides;
        Vector3 nh = Vector3::Normalize(Vector3(n.x, 0, n.z));
        remaining = rest - nh * Vector3::Dot(rest, nh);
        remaining.y = 0.0f;
      }
    }
    // 3. Vertical part (and undoing the lift).
    if (vertical > 0.0f) {
      SweepResult up = advance(Vector3(0, vertical, 0));
      if (up.hit) o.flags |= CollisionAbove;
    }
    float down = o.lifted + std::max(-vertical, 0.0f);
    if (down > 0.0f) {
      SweepResult r = advance(Vector3(0, -down, 0));
      if (r.hit && r.normal.y > 0.0f) {
        o.flags |= CollisionBelow;
        o.steepGround = r.normal.y < cosLimit;
      }
    }
    return o;
  };

  Outcome o = attempt(true);
  // A lift must not carry the character up a slope it may not climb: then move without it.
  if (o.lifted > 0.0f && o.steepGround && o.pos.y > startCenter.y + 1e-4f) {
    o = attempt(false);
    o.flags |= CollisionSides;
  }
  Vector3 pos = o.pos;
  int flags = o.flags;

  Vector3 newPos = startPos + (pos - startCenter);
  t->SetPosition(newPos);
  w.Sync(this);
  float dt = Time::deltaTime();
  velocity_ = dt > 0.0f ? Vector3((newPos - startPos) / dt) : Vector3();
  collisionFlags_ = static_cast<CollisionFlags>(flags);
  return collisionFlags_;
}

}  // namespace engine::physics
