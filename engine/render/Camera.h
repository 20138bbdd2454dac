// Cameras: perspective or orthographic projection over a viewport rectangle of the screen (or of
// a target render texture), with depth, culling mask and clear flags as recorded state. Screen
// points are pixels from the bottom-left corner; their z is the distance in front of the camera
// along its forward axis (negative behind it). Viewport points are fractions of the camera's
// pixel rectangle.
#pragma once
#include <memory>
#include <vector>

#include "engine/CameraProjection.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"

namespace engine::render {

using engine::Ray;

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Component, public ICameraProjection {
 public:
  static constexpr float kMinFieldOfView = 1.0f;
  static constexpr float kMaxFieldOfView = 179.0f;

  bool orthographic = false;
  float orthographicSize = 5.0f;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  float depth = 0.0f;
  int cullingMask = -1;  // every layer
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
  // Normalised viewport rectangle within the screen or target texture.
  Rect rect{0, 0, 1, 1};

  void OnEnable() override;
  void OnDisable() override;

  // Vertical field of view in degrees, kept within [1, 179]; non-finite values are ignored.
  float fieldOfView() const { return fieldOfView_; }
  void SetFieldOfView(float deg);

  std::shared_ptr<RenderTexture> targetTexture() const { return targetTexture_; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> rt) { targetTexture_ = std::move(rt); }

  // Pixel rectangle: `rect` scaled to the target texture (or the screen).
  Rect pixelRect() const;
  void SetPixelRect(const Rect& px);
  int pixelWidth() const;
  int pixelHeight() const;
  // Width over height of the pixel rectangle (1 when it is empty).
  float aspect() const;

  // Projection ------------------------------------------------------------------------------
  Vector3 WorldToScreenPoint(const Vector3& world) const override;
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const override;
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Vector3 ScreenToViewportPoint(const Vector3& screen) const;
  Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
  // From the near plane through the point: perspective rays fan out from the camera position,
  // orthographic rays run along the forward axis.
  Ray ScreenPointToRay(const Vector2& screen) const override;
  Ray ViewportPointToRay(const Vector2& viewport) const;
  Vector3 forward() const override;
  Quaternion rotation() const override;

  // Matrices in this system's left-handed convention (camera looks along +Z).
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;

  // Records a render (nothing is drawn).
  void Render() { ++renderCount_; }
  int renderCount() const { return renderCount_; }

  // The first enabled camera tagged "MainCamera" on an active object (enable order); null when none.
  static Camera* main();
  // Enabled cameras on active objects, by depth then enable order.
  static std::vector<Camera*> allCameras();
  static int allCamerasCount() { return static_cast<int>(allCameras().size()); }
  // Whether an enabled camera on an active object renders into a texture (no allocation: the
  // frame picture asks every frame).
  static bool AnyRendersIntoTexture();

 private:
  // Camera-space point (x right, y up, z forward) to viewport, and back.
  Vector3 CameraToViewport(const Vector3& p) const;
  Vector3 ViewportToCamera(const Vector3& v) const;
  Vector3 WorldToCamera(const Vector3& w) const;
  Vector3 CameraToWorld(const Vector3& c) const;
  void ViewSize(float* halfW, float* halfH, float distance) const;

  float fieldOfView_ = 60.0f;
  std::shared_ptr<RenderTexture> targetTexture_;
  int renderCount_ = 0;
  uint64_t enableSerial_ = 0;
};

// Post-processing of a camera as a switch: enabling and disabling this component is the switch.
class PostProcessing : public Component {};

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };
enum class LightShadows { None = 0, Hard = 1, Soft = 2 };

class Light : public Component {
 public:
  LightType type = LightType::Directional;
  LightShadows shadows = LightShadows::None;
  Color color = Color::white();
  float intensity = 1.0f;
  float range = 10.0f;
  float shadowStrength = 1.0f;
  int cullingMask = -1;
};

}  // namespace engine::render
