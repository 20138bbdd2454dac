// What the interface layer needs from a camera: projecting between world and screen pixels.
// The overlay canvas needs none; cameras of the render layer implement this interface.
#pragma once
#include "engine/Math.h"

namespace engine::ui {

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class ICameraProjection {
 public:
  virtual ~ICameraProjection() = default;
  // Screen pixels (origin bottom left); z is the distance in front of the camera along its
  // forward axis (negative behind it).
  virtual Vector3 WorldToScreenPoint(const Vector3& world) const = 0;
  // The ray from the camera through a screen point.
  virtual Ray ScreenPointToRay(const Vector2& screen) const = 0;
  // The world point at screen (x, y) and distance z in front of the camera.
  virtual Vector3 ScreenToWorldPoint(const Vector3& screen) const = 0;
  // The camera's forward direction and rotation, for placing camera canvases.
  virtual Vector3 forward() const = 0;
  virtual Quaternion rotation() const = 0;
};

// Ray against the plane through `point` with `normal`; false when parallel or behind the origin.
inline bool RaycastPlane(const Ray& ray, const Vector3& point, const Vector3& normal, float* distance) {
  float denom = Vector3::Dot(ray.direction, normal);
  if (std::fabs(denom) < 1e-6f) return false;
  float t = Vector3::Dot(Vector3(point - ray.origin), normal) / denom;
  if (distance) *distance = t;
  return t >= 0.0f && std::isfinite(t);
}

}  // namespace engine::ui
