// A 2D outline of one or more closed paths in the object's local x-y plane, with a point test.
// Also usable as a raycast filter, so a graphic only takes hits inside its outline.
#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class PolygonCollider2D : public Component, public ICanvasRaycastFilter {
 public:
  Vector2 offset;
  // When true the collider filters raycasts of graphics on its object.
  bool filterRaycasts = false;

  int pathCount() const { return static_cast<int>(paths_.size()); }
  void SetPathCount(int n);  // clamped to [0, 4096]
  // Out of range: empty.
  std::vector<Vector2> GetPath(int index) const;
  void SetPath(int index, std::vector<Vector2> points);  // out of range: ignored
  // The first path (the usual single outline).
  std::vector<Vector2> points() const { return GetPath(0); }
  void SetPoints(std::vector<Vector2> pts);
  int GetTotalPointCount() const;

  // Whether a local point lies inside (even-odd rule over all paths; edges count as inside).
  bool ContainsLocal(const Vector2& local) const;
  // The world point projected onto the object's plane.
  bool OverlapPoint(const Vector3& world) const;
  bool OverlapPoint(const Vector2& world) const { return OverlapPoint(Vector3(world.x, world.y, 0)); }

  bool IsRaycastLocationValid(const Vector2& screen, const ICameraProjection* cam) const override;

 private:
  std::vector<std::vector<Vector2>> paths_;
};

}  // namespace engine::ui
