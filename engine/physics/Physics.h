// Physics queries over the colliders of the scene (Collider.h) and trigger notices.
//
// Ray casts: `Raycast` gives the nearest hit, `RaycastAll` one hit per collider hit, NOT sorted
// by distance: in collider creation order. Only colliders whose layer bit is in `layerMask` are
// considered; a ray that starts inside a convex shape does not hit that shape; mesh back faces
// are not hit. A zero or non-finite direction, a negative or NaN distance give no hits; an
// infinite distance is capped at kMaxRayDistance.
//
// Triggers: at every physics step each trigger collider is tested against the non-trigger
// colliders in the world (character controllers included; two triggers do not report each
// other). A new overlap sends OnTriggerEnter, an ended one OnTriggerExit, to every component
// implementing TriggerListener on the trigger's object (with the other collider) and on the
// other collider's object (with the trigger). A collider that is disabled or whose object is
// deactivated leaves its overlaps with exit notices at the next step; a destroyed collider's
// overlaps end without notices, so a dead object never hears of them and no one is handed a
// dead collider. Notices go out in creation order of the triggers, then of the other colliders.
#pragma once
#include <limits>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/physics/Collider.h"

namespace engine {
class Transform;
}

namespace engine::physics {

using engine::Ray;

enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0.0f;
  Ref<Collider> collider;
  // The hit collider's transform (null when the collider is gone).
  Transform* transform() const;
};

// Implemented by components that want trigger notices (see above). Notices reach components
// of the object whether or not they are enabled.
class TriggerListener {
 public:
  virtual ~TriggerListener() = default;
  virtual void OnTriggerEnter(Collider* other) { (void)other; }
  virtual void OnTriggerExit(Collider* other) { (void)other; }
};

class Physics {
 public:
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  static constexpr float kMaxRayDistance = 1.0e6f;
  static constexpr int kAllLayers = -1;

  // Whether queries with UseGlobal see trigger colliders (true by default).
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool on);

  static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit* hit = nullptr,
                      float maxDistance = kInfinity, int layerMask = kAllLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(const Ray& ray, RaycastHit* hit = nullptr, float maxDistance = kInfinity,
                      int layerMask = kAllLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask, triggers);
  }
  // One hit per collider, in collider creation order (not by distance).
  static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                            float maxDistance = kInfinity, int layerMask = kAllLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity,
                                            int layerMask = kAllLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
    return RaycastAll(ray.origin, ray.direction, maxDistance, layerMask, triggers);
  }

  // Brings every collider's placement up to date with its transform (queries do this themselves).
  static void SyncTransforms();
  // Runs the trigger evaluation now (the physics step does it; tests may call it directly).
  static void EvaluateTriggers();
  // Colliders currently overlapping a trigger, as of the latest evaluation.
  static std::vector<Collider*> OverlapsOf(const Collider* trigger);
};

}  // namespace engine::physics
