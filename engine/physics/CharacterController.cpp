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

// Where one attempt of the three passes left the capsule's center, and what it met.
struct Outcome {
  Vector3 pos;
  int flags = CollisionNone;
  bool steepGround = false;  // came to rest on a surface steeper than the slope limit
  float lifted = 0.0f;
};

// The three passes of one Move, over the capsule's sweep inputs and the motion split into its
// horizontal and vertical parts.
struct MovePasses {
  const btCollisionObject* self;
  const btConvexShape* shape;
  btMatrix3x3 basis;
  float skin;
  float cosLimit;
  float step;
  Vector3 startCenter;
  Vector3 horizontal;
  float vertical;

  // Moves `pos` along `delta` until the first hit, stopping `skin` short; returns the hit.
  // The sweep reaches `skin` further, so a surface just beyond the motion keeps its gap too.
  SweepResult Advance(Vector3& pos, const Vector3& delta) const {
    float len = delta.magnitude();
    if (len <= kTiny) return SweepResult{};
    SweepResult r = Sweep(self, shape, basis, pos, delta * ((len + skin) / len));
    float go = r.hit ? std::clamp(r.distance - skin, 0.0f, len) : len;
    pos += delta * (go / len);
    return r;
  }

  // 1. Lift for steps.
  void Lift(Outcome& o) const {
    if (horizontal.sqrMagnitude() > kTiny * kTiny && step > 0.0f) {
      float before = o.pos.y;
      Advance(o.pos, Vector3(0, step, 0));
      o.lifted = o.pos.y - before;
    }
  }

  // 2. Horizontal slides.
  void Slide(Outcome& o) const {
    Vector3 remaining = horizontal;
    for (int i = 0; i < kMaxSlides && remaining.magnitude() > kTiny; ++i) {
      Vector3 from = o.pos;
      SweepResult r = Advance(o.pos, remaining);
      if (!r.hit) break;
      Vector3 rest = remaining - (o.pos - from);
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
  }

  // 3. Vertical part (and undoing the lift).
  void Vertical(Outcome& o) const {
    if (vertical > 0.0f) {
      SweepResult up = Advance(o.pos, Vector3(0, vertical, 0));
      if (up.hit) o.flags |= CollisionAbove;
    }
    float down = o.lifted + std::max(-vertical, 0.0f);
    if (down > 0.0f) {
      SweepResult r = Advance(o.pos, Vector3(0, -down, 0));
      if (r.hit && r.normal.y > 0.0f) {
        o.flags |= CollisionBelow;
        o.steepGround = r.normal.y < cosLimit;
      }
    }
  }

  // One attempt of the three passes from the start; `lift` allows the step lift.
  Outcome Attempt(bool lift) const {
    Outcome o;
    o.pos = startCenter;
    if (lift) Lift(o);
    Slide(o);
    Vertical(o);
    return o;
  }
};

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
  Transform* t = transform();
  Vector3 startPos = t->position();
  MovePasses passes{self,
                    shape,
                    self->getWorldTransform().getBasis(),
                    std::max(Finite(skinWidth, 0.0f), 0.0f),
                    std::cos(std::clamp(Finite(slopeLimit, 45.0f), 0.0f, 180.0f) * math::Deg2Rad),
                    std::max(Finite(stepOffset, 0.0f), 0.0f),
                    FromBt(self->getWorldTransform().getOrigin()),
                    Vector3(motion.x, 0, motion.z),
                    motion.y};

  Outcome o = passes.Attempt(true);
  // A lift must not carry the character up a slope it may not climb: then move without it.
  if (o.lifted > 0.0f && o.steepGround && o.pos.y > passes.startCenter.y + 1e-4f) {
    o = passes.Attempt(false);
    o.flags |= CollisionSides;
  }

  Vector3 newPos = startPos + (o.pos - passes.startCenter);
  t->SetPosition(newPos);
  w.Sync(this);
  float dt = Time::deltaTime();
  velocity_ = dt > 0.0f ? Vector3((newPos - startPos) / dt) : Vector3();
  collisionFlags_ = static_cast<CollisionFlags>(o.flags);
  return collisionFlags_;
}

}  // namespace engine::physics
