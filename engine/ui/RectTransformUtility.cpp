#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

Ray RectTransformUtility::ScreenPointToRay(const ICameraProjection* cam, const Vector2& screen) {
  if (cam) return cam->ScreenPointToRay(screen);
  // Overlay: looking along +Z from in front of the screen plane.
  Ray r;
  r.origin = Vector3(screen.x, screen.y, -100.0f);
  r.direction = Vector3::forward();
  return r;
}

Vector2 RectTransformUtility::WorldToScreenPoint(const ICameraProjection* cam, const Vector3& world) {
  if (!cam) return {world.x, world.y};
  Vector3 s = cam->WorldToScreenPoint(world);
  return {s.x, s.y};
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform* rect, const Vector2& screen,
                                                              const ICameraProjection* cam, Vector3* world) {
  if (world) *world = Vector3();
  if (!rect) return false;
  Ray ray = ScreenPointToRay(cam, screen);
  Vector3 normal = rect->rotation() * Vector3::back();
  float dist = 0.0f;
  // Overlay rays start in front of any plane, so a plane "behind" them cannot happen there; a
  // camera ray must hit the plane in front of the camera.
  float denom = Vector3::Dot(ray.direction, normal);
  // Edge-on planes (within rounding) are missed rather than hit at a huge distance.
  if (std::fabs(denom) < 1e-6f) return false;
  dist = Vector3::Dot(Vector3(rect->position() - ray.origin), normal) / denom;
  if (!std::isfinite(dist)) return false;
  if (cam && dist < 0.0f) return false;
  if (world) *world = ray.GetPoint(dist);
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vector2& screen,
                                                              const ICameraProjection* cam, Vector2* local) {
  if (local) *local = Vector2();
  Vector3 w;
  if (!ScreenPointToWorldPointInRectangle(rect, screen, cam, &w)) return false;
  Vector3 l = rect->InverseTransformPoint(w);
  if (local) *local = Vector2(l.x, l.y);
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform* rect, const Vector2& screen,
                                                        const ICameraProjection* cam) {
  Vector2 local;
  if (!ScreenPointToLocalPointInRectangle(rect, screen, cam, &local)) return false;
  return rect->rect().Contains(local);
}

}  // namespace engine::ui
