/*
 * Mirrors the tracked colliders in one Bullet collision world and turns changes in trigger
 * overlaps into enter and exit notices. SetWanted marks a collider, and Sync copies its shape,
 * layer and placement into its Body and adds or removes the collision object. A fixed-step frame
 * hook calls Step, which syncs first and then compares fresh overlaps with those in pairs_.
 * Untrack has to run while the collider and its Body still exist, since it uses both.
 */
#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/physics/Physics.h"

namespace engine::physics {

namespace {

// Non-finite components fall back to 1, so (-2, NaN, 3) becomes (2, 1, 3) and no NaN reaches a
// shape.
Vector3 AbsScale(const Vector3& s) {
  auto f = [](float v) { return std::isfinite(v) ? std::fabs(v) : 1.0f; };
  return {f(s.x), f(s.y), f(s.z)};
}

bool SamePlacement(const Vector3& a, const Quaternion& qa, const Vector3& b, const Quaternion& qb) {
  return a == b && qa.x == qb.x && qa.y == qb.y && qa.z == qb.z && qa.w == qb.w;
}

// Collects the colliders whose shapes touch or overlap the tested one.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self;
  std::vector<const btCollisionObject*> found;
  explicit OverlapCallback(const btCollisionObject* s) : self(s) {}
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    // A positive distance is a gap between the shapes; exactly zero is touching and counts as an
    // overlap.
    if (cp.getDistance() > 0.0f) return 0;
    const btCollisionObject* other = a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
    // One pair of shapes can yield several contact points, yet the other object is listed once.
    if (std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
    return 0;
  }
};

// Logs what a listener throws, so one failing handler does not stop the notices that follow.
template <class F>
void Guarded(SceneObject* o, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogError(e.what(), o ? o->name : std::string());
  } catch (...) {
    LogError("unknown exception in a trigger notice", o ? o->name : std::string());
  }
}

// Tells every TriggerListener component of `target`'s object about `other` (both must stay alive).
void Notify(const Ref<Collider>& target, const Ref<Collider>& other, bool enter) {
  Collider* t = target.Get();
  if (!t || !other.Get()) return;
  SceneObject* obj = t->gameObject();
  if (!obj) return;
  // Handlers may add, remove or destroy components, so the listeners are collected as Refs first
  // and each is resolved again just before its call. A vanished listener is skipped, while a
  // vanished `other` ends the round.
  std::vector<Ref<Component>> listeners;
  for (auto& c : obj->components())
    if (dynamic_cast<TriggerListener*>(c.get())) listeners.emplace_back(c.get());
  for (auto& r : listeners) {
    Component* c = r.Get();
    Collider* o = other.Get();
    if (!o) return;
    if (!c) continue;
    auto* l = dynamic_cast<TriggerListener*>(c);
    Guarded(obj, [&] { enter ? l->OnTriggerEnter(o) : l->OnTriggerExit(o); });
  }
}

}  // namespace

PhysicsWorld& PhysicsWorld::Get() {
  // Never destroyed: colliders may be freed during static destruction of the runtime.
  static PhysicsWorld* instance = new PhysicsWorld();
  return *instance;
}

PhysicsWorld::PhysicsWorld() {
  // The dispatcher and the world keep raw pointers to the parts built before them, so this order
  // matters.
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  world_ = std::make_unique<btCollisionWorld>(dispatcher_.get(), broadphase_.get(), config_.get());
}

void PhysicsWorld::EnsureHook() {
  if (hookId_ != 0) return;
  hookId_ = Runtime::Instance().AddFrameHook(FramePhase::FixedStep, [] { PhysicsWorld::Get().Step(); });
}

void PhysicsWorld::Track(Collider* c) {
  all_.push_back(c);
  EnsureHook();
}

void PhysicsWorld::Untrack(Collider* c) {
  auto it = std::find(all_.begin(), all_.end(), c);
  if (it == all_.end()) return;
  RemoveFromWorld(c);
  c->body()->wanted = false;
  all_.erase(it);
  // Overlaps of a destroyed collider end without notices.
  Ref<Collider> dead(c);
  // Pairs are stored under Ref keys, so the collider is found on either side of a pair by its key.
  uint64_t key = dead.Key();
  for (auto p = pairs_.begin(); p != pairs_.end();) {
    if (p->first.first == key || p->first.second == key)
      p = pairs_.erase(p);
    else
      ++p;
  }
  if (all_.empty()) {
    // Also the state after Runtime::Reset: the hook list is dropped there, ids are never reused.
    Runtime::Instance().RemoveFrameHook(hookId_);
    // Zero means no hook, which lets the next Track or SetWanted register a new one.
    hookId_ = 0;
    pairs_.clear();
  }
}

void PhysicsWorld::SetWanted(Collider* c, bool wanted) {
  // An untracked collider is ignored, so a late call cannot put it back into the world.
  if (std::find(all_.begin(), all_.end(), c) == all_.end()) return;
  c->body()->wanted = wanted;
  EnsureHook();
  if (wanted)
    Sync(c);
  else
    RemoveFromWorld(c);
}

void PhysicsWorld::AddToWorld(Collider* c) {
  auto* b = c->body();
  if (b->inWorld || !b->object) return;
  world_->addCollisionObject(b->object.get());
  b->inWorld = true;
}

void PhysicsWorld::RemoveFromWorld(Collider* c) {
  auto* b = c->body();
  if (!b->inWorld) return;
  world_->removeCollisionObject(b->object.get());
  b->inWorld = false;
}

void PhysicsWorld::Sync(Collider* c) {
  auto* b = c->body();
  if (!b->wanted || !c->gameObject()) {
    RemoveFromWorld(c);
    return;
  }
  Transform* t = c->transform();
  Vector3 pos = t->position();
  Quaternion rot = t->rotation().normalized();
  Vector3 scale = AbsScale(t->lossyScale());
  Collider::ShapeKey key = c->CurrentShapeKey();
  // The scale is compared apart from the key because it is baked into the built shape.
  bool rebuild = !b->built || !(key == b->key) || scale != b->builtScale;
  if (rebuild) {
    // The object leaves the world before its shape is replaced, since the assignment may free the
    // shape that Bullet still points to.
    RemoveFromWorld(c);
    b->shape = c->BuildShape(scale, &b->offset);
    b->key = key;
    b->builtScale = scale;
    // Set even when no shape results, so bad parameters are not rebuilt at every sync but only
    // after the key or scale changes.
    b->built = true;
    if (!b->shape) {
      b->object.reset();
      return;
    }
    if (!b->object) {
      b->object = std::make_unique<btCollisionObject>();
      b->object->setUserPointer(c);
    }
    b->object->setCollisionShape(b->shape.get());
  }
  if (!b->object) return;
  // Refreshed at every sync, because a layer change alone neither moves nor rebuilds the collider.
  b->object->setUserIndex(c->gameObject()->layer);
  // A rebuild counts as a move because the offset may have changed with the shape.
  bool moved = rebuild || !SamePlacement(pos, rot, b->position, b->rotation);
  b->position = pos;
  b->rotation = rot;
  if (moved) {
    btTransform xf;
    xf.setRotation(ToBt(rot));
    // The offset turns with the object: position (5, 0, 0), offset (1, 0, 0) and 90 degrees about
    // z give the origin (5, 1, 0).
    xf.setOrigin(ToBt(pos + rot * b->offset));
    b->object->setWorldTransform(xf);
  }
  // Adding computes the bounds from the transform set above; an object already in the world needs
  // them refreshed by hand.
  if (!b->inWorld)
    AddToWorld(c);
  else if (moved)
    world_->updateSingleAabb(b->object.get());
}

void PhysicsWorld::SyncAll() {
  for (Collider* c : all_)
    if (c->body()->wanted || c->body()->inWorld) Sync(c);
}

void PhysicsWorld::Step() {
  SyncAll();
  EvaluateTriggers();
}

void PhysicsWorld::EvaluateTriggers() {
  std::map<PairKey, Pair> current;
  for (Collider* trig : all_) {
    auto* tb = trig->body();
    if (!trig->isTrigger || !tb->inWorld) continue;
    OverlapCallback cb(tb->object.get());
    world_->contactTest(tb->object.get(), cb);
    for (const btCollisionObject* o : cb.found) {
      Collider* other = ColliderOf(o);
      if (!other || other == trig || other->isTrigger || !other->body()->inWorld) continue;
      // Colliders on the same object never report each other.
      if (other->gameObject() == trig->gameObject()) continue;
      Pair p{Ref<Collider>(trig), Ref<Collider>(other), trig->sequence(), other->sequence()};
      // A collider that has left the world gets no entry here, which is how its old pairs come to
      // count as ended.
      current.emplace(PairKey{p.trigger.Key(), p.other.Key()}, p);
    }
  }
  auto byOrder = [](const Pair& a, const Pair& b) {
    // The trigger's sequence decides first, so (2, 9) comes before (3, 1).
    return a.triggerSeq != b.triggerSeq ? a.triggerSeq < b.triggerSeq : a.otherSeq < b.otherSeq;
  };
  std::vector<Pair> ended, started;
  for (auto& [k, p] : pairs_)
    if (!current.count(k)) ended.push_back(p);
  for (auto& [k, p] : current)
    if (!pairs_.count(k)) started.push_back(p);
  std::sort(ended.begin(), ended.end(), byOrder);
  std::sort(started.begin(), started.end(), byOrder);
  // The table is replaced before any notice goes out, so a handler that calls OverlapsOf sees the
  // new state. Handlers that destroy colliders alter pairs_, not the two lists being walked.
  pairs_ = std::move(current);
  // Exits go out before enters, and within a pair the trigger's object hears first.
  for (auto& p : ended) {
    Notify(p.trigger, p.other, false);
    Notify(p.other, p.trigger, false);
  }
  for (auto& p : started) {
    Notify(p.trigger, p.other, true);
    Notify(p.other, p.trigger, true);
  }
}

std::vector<Collider*> PhysicsWorld::OverlapsOf(const Collider* trigger) const {
  std::vector<Collider*> out;
  for (auto& [k, p] : pairs_)
    if (p.trigger.Get() == trigger)
      if (Collider* o = p.other.Get()) out.push_back(o);
  std::sort(out.begin(), out.end(), [](Collider* a, Collider* b) { return a->sequence() < b->sequence(); });
  return out;
}

}  // namespace engine::physics
