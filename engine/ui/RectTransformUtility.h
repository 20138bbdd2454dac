// Conversions between screen points and a rectangle's plane. `cam` is null for overlay canvases
// (screen pixels are world units there).
#pragma once
#include "engine/CameraProjection.h"
#include "engine/RectTransform.h"

namespace engine::ui {

class RectTransformUtility {
 public:
  // The world point where the screen point's ray meets the rectangle's plane; false when the ray
  // misses it (parallel, or the plane is behind the camera).
  static bool ScreenPointToWorldPointInRectangle(const RectTransform* rect, const Vector2& screen,
                                                 const ICameraProjection* cam, Vector3* world);
  // The same point in the rectangle's local space (x, y).
  static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vector2& screen,
                                                 const ICameraProjection* cam, Vector2* local);
  static bool RectangleContainsScreenPoint(const RectTransform* rect, const Vector2& screen,
                                           const ICameraProjection* cam);
  // A world point to screen pixels (overlay: x and y unchanged).
  static Vector2 WorldToScreenPoint(const ICameraProjection* cam, const Vector3& world);
  static Ray ScreenPointToRay(const ICameraProjection* cam, const Vector2& screen);
};

}  // namespace engine::ui
