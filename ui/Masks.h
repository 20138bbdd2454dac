// Spotlight masks: an interface image that darkens the screen and leaves a lit hole over one
// element or a world point (MaskImage, through the parameters of the area-mask shader; touches
// pass only through the hole), two simpler holes that only write a centre and a size into their
// image's material (MaskImage_2: rectangle, MaskImage_3: circle), and a polygon touch area that
// forwards clicks and drags to another object (MyImageMeshModify). The shaders are content.
// Main thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/Ref.h"
#include "engine/render/Material.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PolygonCollider2D.h"

namespace engine::render {
class Camera;
}

namespace VelHelper {

class MaskImage : public engine::ui::Image, public engine::ui::ICanvasRaycastFilter {
 public:
  enum class MaskType : int { Rect = 0, Sprite = 1 };
  using Matrix4x4 = engine::render::Matrix4x4;

  bool useRaycastMask = true;
  float m_Atten = 0.0f;
  Matrix4x4 m_MaskAreaMatrix{0.0f};
  Matrix4x4 m_OriginMaskAreaMatrix{0.0f};
  bool m_IsClear = true;
  static constexpr const char* kAreaMaskShader = "Lumer/UI/AreaMask";
  engine::Ref<engine::ui::RectTransform> m_TargetRectTransform;  // the proxy "[Mask]"
  engine::Ref<engine::ui::RectTransform> m_FollowRectTransform;
  bool m_FollowMask = false;
  Matrix4x4 m_OriginTargetTransformMatrix{0.0f};
  Matrix4x4 m_OriginFollowTransformMatrix{0.0f};

  void OnEnable() override;
  void OnDestroy() override;
  void LateUpdate() override;

  void ShowMask(engine::Color color, float atten, engine::ui::RectTransform* targetTransform);
  void ShowMask(engine::Color color, float atten, engine::ui::Image* targetImage);
  void SetFollowMask(engine::Color color, float atten, engine::ui::RectTransform* targetTransform);
  void SetFollowMask(engine::Color color, float atten, engine::ui::Image* targetImage);
  void ShowMaskToWorldTarget(engine::Color color, float atten, engine::Transform* targetTransform, engine::Vector2 size,
                             float angle = 0.0f);
  void ClearMask();
  // True when the mask catches the touch; false lets it through to what lies below (inside the hole).
  bool IsRaycastLocationValid(const engine::Vector2& screenPoint,
                              const engine::ICameraProjection* eventCamera) const override;

  // The material the parameters go to (the image's), or null.
  std::shared_ptr<engine::render::Material> maskMaterial() const;
  // The local-to-world matrix of a transform (parents' placements applied in turn).
  static Matrix4x4 LocalToWorld(const engine::Transform* t);

 private:
  void SetMask(engine::Color color, float atten, MaskType kind, engine::ui::RectTransform* target,
               std::shared_ptr<engine::Sprite> sprite, bool follow);
  void ResetMaterial(engine::ui::RectTransform* target);
  void CopyRectTransform(engine::ui::RectTransform* target);
  engine::ui::RectTransform* Proxy();
  void SetTargetRectTransformFromWorld(engine::Transform* target, engine::Vector2 size, float angle);
  void ApplySoftness(float atten);
};

// A rectangular hole: writes the target's centre and half sizes (plus a border) into the image's
// material ("_Center", "_SliderX", "_SliderY").
class MaskImage_2 : public engine::Component {
 public:
  float smoothTime = 0.8f;  // no behaviour attached
  engine::Vector2 BorderOffset;
  engine::Vector4 center;
  std::shared_ptr<engine::render::Material> _material;
  float diameter = 0.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float currentX = 0.0f;
  float currentY = 0.0f;
  std::vector<engine::Vector3> corners = std::vector<engine::Vector3>(4);
  engine::Ref<engine::ui::Image> _coverImage;

  // The canvas of "UISystem/GUI", found once for every instance (again while it is missing).
  static engine::ui::Canvas* canvas();
  // Always none.
  static engine::render::Camera* UICamera() { return nullptr; }

  void Awake() override;
  void FocusOn(engine::ui::RectTransform* targetRectTransform);
  // (world.x, world.y) read as a screen point, as a local point of the canvas rectangle.
  static engine::Vector2 WordToCanvasPos(engine::ui::Canvas* canvas, engine::Vector3 world);
};

// A circular hole: writes the target's centre and a diameter into the material of its image
// ("_Center", "_Silder").
class MaskImage_3 : public engine::Component {
 public:
  std::shared_ptr<engine::render::Material> material;
  std::vector<engine::Vector3> corners = std::vector<engine::Vector3>(4);
  engine::Ref<engine::ui::Canvas> canvas;

  void Awake() override;
  void FocusOn(engine::ui::RectTransform* target, float diameter);
  static engine::Vector2 WordToCanvasPos(engine::ui::Canvas* canvas, engine::Vector3 world) {
    return MaskImage_2::WordToCanvasPos(canvas, world);
  }
};

}  // namespace VelHelper

// A polygon-shaped touch area that forwards clicks and drags inside its outline to another
// object; an end of drag is forwarded always and then hides this object. Events before
// SetCall (which finds the outline, the target and the canvas) are ignored.
class MyImageMeshModify : public engine::Component,
                          public engine::ui::IPointerClickHandler,
                          public engine::ui::IDragHandler,
                          public engine::ui::IEndDragHandler {
 public:
  engine::Ref<engine::SceneObject> go;
  std::string callBackLuaFile;
  std::string callBackMethod;
  engine::Ref<engine::ui::PolygonCollider2D> myPolygon;

  // The canvas of "UISystem/GUI", found on the first SetCall (again while it is missing).
  static engine::ui::Canvas* can();

  void SetCall(const std::string& path, const std::string& luaFile, const std::string& luaMethod);
  // Path 0 of the outline becomes `length` points at the origin (clamped to 0..4096).
  void SetColliderPointLength(int length);
  void SetColliderPoint(int index, engine::Vector2 point);
  void OnPointerClick(engine::ui::PointerEventData& d) override;
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;

 private:
  bool Inside(const engine::ui::PointerEventData& d) const;
  bool called_ = false;
};
