// What canvases, pointer events and physics picking need from a camera: projecting between world
// and screen pixels. The overlay canvas needs none; the render layer's cameras implement it.
#pragma once
#include "engine/Geometry.h"
#include "engine/Math.h"

namespace engine {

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

}  // namespace engine
