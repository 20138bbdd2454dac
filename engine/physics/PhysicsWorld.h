// The physics side of the colliders: one Bullet collision world (no dynamics) holding a collision
// object per collider that is in the world, the trigger pair table and the physics-step hook.
// Internal to engine/physics; other layers use Physics.h, Collider.h and CharacterController.h.
#pragma once
#include <btBulletCollisionCommon.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Ref.h"
#include "engine/physics/Collider.h"

namespace engine::physics {

struct Collider::Body {
  std::unique_ptr<btCollisionObject> object;
  std::shared_ptr<btCollisionShape> shape;
  ShapeKey key;
  Vector3 builtScale;
  Vector3 offset;  // world-scaled center, rotated with the transform
  Vector3 position;
  Quaternion rotation;
  bool built = false;
  bool wanted = false;   // enabled and active: should be in the world
  bool inWorld = false;  // added to the Bullet world
};

// Collision object user index: the layer. User pointer: the Collider.
class PhysicsWorld {
 public:
  static PhysicsWorld& Get();

  btCollisionWorld& world() { return *world_; }

  void Track(Collider* c);
  void Untrack(Collider* c);
  void SetWanted(Collider* c, bool wanted);
  void Sync(Collider* c);
  void SyncAll();
  void Step();
  void EvaluateTriggers();
  std::vector<Collider*> OverlapsOf(const Collider* trigger) const;
  // Every tracked collider in creation order.
  const std::vector<Collider*>& colliders() const { return all_; }

  static Collider* ColliderOf(const btCollisionObject* o) {
    return o ? static_cast<Collider*>(o->getUserPointer()) : nullptr;
  }

 private:
  PhysicsWorld();
  void EnsureHook();
  void AddToWorld(Collider* c);
  void RemoveFromWorld(Collider* c);

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btCollisionWorld> world_;
  std::vector<Collider*> all_;
  int hookId_ = 0;

  struct Pair {
    Ref<Collider> trigger;
    Ref<Collider> other;
    uint64_t triggerSeq = 0, otherSeq = 0;
  };
  using PairKey = std::pair<uint64_t, uint64_t>;  // Ref keys of trigger and other
  std::map<PairKey, Pair> pairs_;
};

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }

}  // namespace engine::physics
