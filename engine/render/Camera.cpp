/*
 * Converts points between world, camera, viewport and screen space in small steps, and keeps one
 * shared list of enabled cameras. A world point is moved into camera space, divided by the view's
 * half size at its depth, then placed in the pixel rectangle; the way back undoes these steps in
 * reverse order. ViewSize gives the half size in both directions, so the two stay consistent.
 * OnEnable and OnDisable edit the shared list, which main, allCameras and AnyRendersIntoTexture
 * read.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace engine::render {

namespace {
struct EnabledCamera {
  Ref<Camera> ref;
  uint64_t serial;
};
// The list is created on first use, so it exists whenever the first camera is enabled. It stays in
// enable order because OnEnable only appends.
std::vector<EnabledCamera>& Enabled() {
  static std::vector<EnabledCamera> list;
  return list;
}
uint64_t g_nextSerial = 1;

// Keeps divisions finite for points in the camera plane.
float SafeDepth(float z) {
  // Zero becomes +1e-6 and small negative depths become -1e-6, so a point just behind the camera
  // keeps its sign.
  constexpr float kTiny = 1e-6f;
  if (std::fabs(z) >= kTiny) return z;
  return z < 0.0f ? -kTiny : kTiny;
}
}  // namespace

void Camera::OnEnable() {
  enableSerial_ = g_nextSerial++;
  auto& list = Enabled();
  // Removing this camera's old entry first leaves at most one per camera, and enabling again moves
  // it to the end. Entries of dead cameras go in the same pass.
  std::erase_if(list, [this](const EnabledCamera& e) { return !e.ref.IsAlive() || e.ref.Get() == this; });
  list.push_back({Ref<Camera>(this), enableSerial_});
}

void Camera::OnDisable() {
  std::erase_if(Enabled(), [this](const EnabledCamera& e) { return !e.ref.IsAlive() || e.ref.Get() == this; });
}

void Camera::SetFieldOfView(float deg) {
  // std::clamp would let a NaN through. The limits keep the half angle between 0.5 and 89.5
  // degrees, where the tangent in ViewSize is finite and above zero.
  if (!std::isfinite(deg)) return;
  fieldOfView_ = std::clamp(deg, kMinFieldOfView, kMaxFieldOfView);
}

Rect Camera::pixelRect() const {
  float tw = targetTexture_ ? static_cast<float>(targetTexture_->width) : static_cast<float>(Application::screenWidth());
  float th = targetTexture_ ? static_cast<float>(targetTexture_->height) : static_cast<float>(Application::screenHeight());
  // The viewport rectangle is clipped to the target.
  float x0 = math::Clamp01(rect.x), y0 = math::Clamp01(rect.y);
  // The far edges are clamped instead of the width, so a rect hanging over the left side loses
  // that part: x -0.25 with width 1 on an 800 pixel target gives x 0 and width 600.
  float x1 = math::Clamp01(rect.x + rect.width), y1 = math::Clamp01(rect.y + rect.height);
  return Rect(x0 * tw, y0 * th, std::max(0.0f, x1 - x0) * tw, std::max(0.0f, y1 - y0) * th);
}

void Camera::SetPixelRect(const Rect& px) {
  float tw = targetTexture_ ? static_cast<float>(targetTexture_->width) : static_cast<float>(Application::screenWidth());
  float th = targetTexture_ ? static_cast<float>(targetTexture_->height) : static_cast<float>(Application::screenHeight());
  if (tw <= 0.0f || th <= 0.0f) return;
  // Stored unclipped; pixelRect clips when it reads the value back.
  rect = Rect(px.x / tw, px.y / th, px.width / tw, px.height / th);
}

int Camera::pixelWidth() const { return static_cast<int>(std::lround(pixelRect().width)); }
int Camera::pixelHeight() const { return static_cast<int>(std::lround(pixelRect().height)); }

float Camera::aspect() const {
  Rect r = pixelRect();
  if (r.width <= 0.0f || r.height <= 0.0f) return 1.0f;
  return r.width / r.height;
}

Vector3 Camera::forward() const { return transform()->forward(); }
Quaternion Camera::rotation() const { return transform()->rotation(); }

Vector3 Camera::WorldToCamera(const Vector3& w) const {
  const Transform* t = transform();
  return Quaternion::Inverse(t->rotation()) * Vector3(w - t->position());
}

Vector3 Camera::CameraToWorld(const Vector3& c) const {
  const Transform* t = transform();
  return Vector3(t->position() + t->rotation() * c);
}

void Camera::ViewSize(float* halfW, float* halfH, float distance) const {
  // At 60 degrees and distance 10 the half height is tan(30°) * 10, about 5.77. A negative
  // distance gives negative sizes, which mirrors points behind the camera; ViewportToCamera
  // mirrors them back.
  float h = orthographic ? orthographicSize : std::tan(fieldOfView_ * 0.5f * math::Deg2Rad) * distance;
  *halfH = h;
  *halfW = h * aspect();
}

Vector3 Camera::CameraToViewport(const Vector3& p) const {
  float hw = 0, hh = 0;
  ViewSize(&hw, &hh, orthographic ? 1.0f : SafeDepth(p.z));
  // The half height at the smallest angle and depth is still about 8.7e-9, so this mainly catches
  // an orthographicSize of 0 and answers with the viewport centre.
  if (std::fabs(hw) < 1e-12f || std::fabs(hh) < 1e-12f) return {0.5f, 0.5f, p.z};
  return {0.5f + 0.5f * p.x / hw, 0.5f + 0.5f * p.y / hh, p.z};
}

Vector3 Camera::ViewportToCamera(const Vector3& v) const {
  float hw = 0, hh = 0;
  ViewSize(&hw, &hh, v.z);
  return {(v.x - 0.5f) * 2.0f * hw, (v.y - 0.5f) * 2.0f * hh, v.z};
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const { return CameraToViewport(WorldToCamera(world)); }

Vector3 Camera::ViewportToScreenPoint(const Vector3& v) const {
  Rect r = pixelRect();
  return {r.x + v.x * r.width, r.y + v.y * r.height, v.z};
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& s) const {
  Rect r = pixelRect();
  float vx = r.width > 0.0f ? (s.x - r.x) / r.width : 0.0f;
  float vy = r.height > 0.0f ? (s.y - r.y) / r.height : 0.0f;
  return {vx, vy, s.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ViewportToWorldPoint(const Vector3& v) const { return CameraToWorld(ViewportToCamera(v)); }

Vector3 Camera::ScreenToWorldPoint(const Vector3& s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

Ray Camera::ViewportPointToRay(const Vector2& v) const {
  Ray ray;
  ray.origin = ViewportToWorldPoint({v.x, v.y, nearClipPlane});
  if (orthographic) {
    ray.direction = forward();
  } else {
    Vector3 d = Vector3(ray.origin - transform()->position()).normalized();
    // With a near plane at 0 the origin is the camera position itself and the difference has no
    // direction, so the forward axis stands in.
    ray.direction = d.sqrMagnitude() > 0.0f ? d : forward();
  }
  return ray;
}

Ray Camera::ScreenPointToRay(const Vector2& s) const {
  Vector3 v = ScreenToViewportPoint({s.x, s.y, 0.0f});
  return ViewportPointToRay({v.x, v.y});
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  const Transform* t = transform();
  // Built from position and rotation without the transform's scale, so it agrees with
  // WorldToCamera.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(t->position())) * glm::mat4_cast(glm::quat(t->rotation()));
  return glm::inverse(m);
}

Matrix4x4 Camera::projectionMatrix() const {
  if (orthographic) {
    float hh = orthographicSize, hw = orthographicSize * aspect();
    return glm::orthoLH_NO(-hw, hw, -hh, hh, nearClipPlane, farClipPlane);
  }
  // The NO variants map near to far onto depths -1 to 1, and LH keeps +Z pointing forward.
  return glm::perspectiveLH_NO(fieldOfView_ * math::Deg2Rad, aspect(), nearClipPlane, farClipPlane);
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<std::pair<Camera*, uint64_t>> found;
  for (auto& e : Enabled())
    if (Camera* c = e.ref.Get())
      if (c->isActiveAndEnabled()) found.emplace_back(c, e.serial);
  std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) {
    if (a.first->depth != b.first->depth) return a.first->depth < b.first->depth;
    // Serials are unique and grow with each enabling, so cameras of equal depth sort the earliest
    // enabled first.
    return a.second < b.second;
  });
  std::vector<Camera*> out;
  for (auto& f : found) out.push_back(f.first);
  return out;
}

bool Camera::AnyRendersIntoTexture() {
  for (auto& e : Enabled())
    if (Camera* c = e.ref.Get())
      if (c->targetTexture_ && c->isActiveAndEnabled()) return true;
  return false;
}

Camera* Camera::main() {
  for (auto& e : Enabled())
    if (Camera* c = e.ref.Get())
      if (c->isActiveAndEnabled() && c->gameObject() && c->gameObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

}  // namespace engine::render
