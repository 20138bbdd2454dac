/*
 * Keeps a set of closed paths and tests points against them. A screen point passes down a chain:
 * IsRaycastLocationValid projects it onto the rectangle's plane, OverlapPoint brings the world
 * point into local space, and ContainsLocal takes off the offset and counts edge crossings. The
 * setters store points as given, so a path of fewer than three points is kept and counted but
 * skipped by the test.
 */
#include "engine/ui/PolygonCollider2D.h"

#include <algorithm>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

void PolygonCollider2D::SetPathCount(int n) { paths_.resize(static_cast<size_t>(std::clamp(n, 0, 4096))); }

std::vector<Vector2> PolygonCollider2D::GetPath(int index) const {
  if (index < 0 || index >= pathCount()) return {};
  return paths_[static_cast<size_t>(index)];
}

void PolygonCollider2D::SetPath(int index, std::vector<Vector2> points) {
  if (index < 0 || index >= pathCount()) return;
  paths_[static_cast<size_t>(index)] = std::move(points);
}

void PolygonCollider2D::SetPoints(std::vector<Vector2> pts) {
  if (paths_.empty()) paths_.resize(1);
  paths_[0] = std::move(pts);
}

int PolygonCollider2D::GetTotalPointCount() const {
  size_t n = 0;
  for (auto& p : paths_) n += p.size();
  return static_cast<int>(n);
}

namespace {
bool OnSegment(const Vector2& p, const Vector2& a, const Vector2& b) {
  Vector2 ab = b - a, ap = p - a;
  float cross = ab.x * ap.y - ab.y * ap.x;
  float len = ab.magnitude();
  // The cross product is the distance from the line times the segment's length, so a length of 10
  // allows 0.001, which is a distance of 0.0001. The floor of 1 keeps the tolerance from vanishing
  // on very short segments.
  if (std::fabs(cross) > 1e-4f * std::max(1.0f, len)) return false;
  float dot = Vector2::Dot(ap, ab);
  return dot >= -1e-6f && dot <= ab.sqrMagnitude() + 1e-6f;
}
}  // namespace

bool PolygonCollider2D::ContainsLocal(const Vector2& local) const {
  Vector2 p = local - offset;
  bool inside = false;
  for (auto& path : paths_) {
    size_t n = path.size();
    if (n < 3) continue;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const Vector2& a = path[i];
      const Vector2& b = path[j];
      if (OnSegment(p, a, b)) return true;
      // Exactly one end must lie strictly above p, so a vertex at p's height where two edges
      // continue upward counts once. Horizontal edges never pass, which keeps the divisor below
      // from being zero.
      if ((a.y > p.y) != (b.y > p.y)) {
        float x = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
        if (p.x < x) inside = !inside;
      }
    }
  }
  return inside;
}

bool PolygonCollider2D::OverlapPoint(const Vector3& world) const {
  const Transform* t = transform();
  if (!t) return false;
  Vector3 l = t->InverseTransformPoint(world);
  return ContainsLocal(Vector2(l.x, l.y));
}

bool PolygonCollider2D::IsRaycastLocationValid(const Vector2& screen, const ICameraProjection* cam) const {
  if (!filterRaycasts) return true;
  auto* rt = gameObject() ? dynamic_cast<const RectTransform*>(gameObject()->transform()) : nullptr;
  if (!rt) return false;
  Vector3 world;
  if (!RectTransformUtility::ScreenPointToWorldPointInRectangle(rt, screen, cam, &world)) return false;
  return OverlapPoint(world);
}

}  // namespace engine::ui
