// Canvases: the roots of interface trees. A root canvas in screen space sizes its rectangle to
// the screen (divided by its scale factor); a camera canvas sits `planeDistance` in front of its
// camera; a world canvas is placed like any object. Nested canvases with override sorting sort
// on their own. The canvas scaler sets the scale factor; a canvas group fades and gates input of
// a subtree.
#pragma once
#include <vector>

#include "engine/CameraProjection.h"
#include "engine/Component.h"
#include "engine/RectTransform.h"
#include "engine/Ref.h"

namespace engine::ui {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  float planeDistance = 100.0f;
  bool overrideSorting = false;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void LateUpdate() override;

  // The camera of a camera or world canvas (null for overlay). Cameras that are components are
  // held by handle, so a destroyed camera reads as none.
  void SetWorldCamera(ICameraProjection* cam);
  ICameraProjection* worldCamera() const;

  int sortingOrder() const;  // inherited from the parent canvas unless this one overrides
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  float scaleFactor() const;  // a nested canvas uses its root's
  void SetScaleFactor(float f);
  float referencePixelsPerUnit = 100.0f;

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // The canvas whose sorting applies to this one: itself when root or overriding.
  const Canvas* sortingCanvas() const;
  // The camera events on this canvas use: null for overlay canvases.
  ICameraProjection* eventCamera() const;
  RectTransform* rectTransform() const;
  // Screen pixels the canvas covers (the whole screen for screen-space canvases).
  Rect pixelRect() const;

  // Sizes and places the canvas rectangle for its mode and the current screen.
  void Refresh();
  // Refreshes every canvas and runs the pending layout rebuilds (the canvas update).
  static void ForceUpdateCanvases();
  // Enabled canvases in enable order.
  static const std::vector<Canvas*>& allCanvases();
  // Enabled canvases, topmost last: overlay above screen-camera and world, then by sorting order,
  // then by enable order.
  static std::vector<Canvas*> SortedCanvases();
  uint64_t enableSerial() const { return enableSerial_; }

 private:
  int sortingOrder_ = 0;
  float scaleFactor_ = 1.0f;
  Ref<Component> cameraRef_;
  ICameraProjection* cameraRaw_ = nullptr;
  bool cameraIsComponent_ = false;
  uint64_t enableSerial_ = 0;
};

// Sets the scale factor of the canvas on its object.
class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
  enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1.0f;  // for the constant mode
  Vector2 referenceResolution{800.0f, 600.0f};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0.0f;  // 0 width, 1 height
  float referencePixelsPerUnit = 100.0f;

  void OnEnable() override { Handle(); }
  void Update() override { Handle(); }
  // Computes the factor for the current screen and hands it to the canvas.
  void Handle();
  float ComputeScaleFactor(float screenWidth, float screenHeight) const;
};

class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
  void SetAlpha(float a) { alpha = math::Clamp01(a); }
};

// The product of the alphas of the canvas groups from `obj` up (stopping after one that ignores
// its parents), and whether they allow interaction and raycasts.
float GroupAlpha(const SceneObject* obj);
bool GroupsInteractable(const SceneObject* obj);
bool GroupsBlockRaycasts(const SceneObject* obj);

// Masks of a subtree as recorded state; the frame picture applies them when it paints. A
// `Mask` lets the graphics below its object show only where the graphic on its own object
// shows ink (its shape, and alpha above zero); that graphic itself shows unless
// `showMaskGraphic` is off. A `RectMask2D` clips the graphics below it to its rectangle.
class Mask : public Component {
 public:
  bool showMaskGraphic = true;
};

class RectMask2D : public Component {};

// Marks a canvas as one the event system raycasts into.
class GraphicRaycaster : public Component {
 public:
  bool ignoreReversedGraphics = true;
};

}  // namespace engine::ui
