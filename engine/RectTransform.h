// A transform with a rectangle: anchors in the parent rectangle, a pivot, a size delta and an
// anchored position. The xy of the local position is derived from the anchored position and the
// parent rectangle (z is the local z); changing a parent rectangle moves and resizes the children
// as their anchors say, and components implementing IRectDimensionsListener on the object hear
// of every size change. Rect transforms sit at the base beside Transform because templates and
// object copies build them; they keep the interface namespace the canvas code knows them by.
#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace engine::ui {

using engine::Rect;

// Implemented by components that want to hear when their rectangle's size changes.
class IRectDimensionsListener {
 public:
  virtual ~IRectDimensionsListener() = default;
  virtual void OnRectTransformDimensionsChange() = 0;
};

enum class Axis { Horizontal = 0, Vertical = 1 };
enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

class RectTransform : public Transform {
 public:
  RectTransform();

  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  Vector3 anchoredPosition3D() const { return {anchoredPosition_.x, anchoredPosition_.y, localPosition().z}; }
  // Lower-left and upper-right corners relative to the anchors.
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;

  void SetAnchorMin(const Vector2& v);
  void SetAnchorMax(const Vector2& v);
  void SetAnchors(const Vector2& min, const Vector2& max);
  // Keeps the anchored position, so the rectangle moves around the new pivot.
  void SetPivot(const Vector2& v);
  void SetSizeDelta(const Vector2& v);
  void SetAnchoredPosition(const Vector2& v);
  void SetAnchoredPosition3D(const Vector3& v);
  void SetOffsetMin(const Vector2& v);
  void SetOffsetMax(const Vector2& v);
  // Makes the rectangle `size` long on the axis, keeping the anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors to one parent edge, `inset` from it, `size` long (as layout groups place children).
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

  // The rectangle in local space: (-pivot * size, size).
  Rect rect() const { return Rect(-pivot_.x * size_.x, -pivot_.y * size_.y, size_.x, size_.y); }
  // Corners in the order bottom-left, top-left, top-right, bottom-right.
  std::array<Vector3, 4> GetLocalCorners() const;
  std::array<Vector3, 4> GetWorldCorners() const;

  // The parent as a rect transform, or null.
  RectTransform* parentRect() const;
  // Dimension-change listeners beside the components of the object (called after them).
  std::vector<std::function<void()>> dimensionsChanged;
  // How many size changes this rectangle has announced (for tests and diagnostics).
  int dimensionsChangeCount() const { return dimensionsChangeCount_; }

 protected:
  void OnPlacementChanged() override;

 private:
  Vector2 AnchorReference() const;  // the anchored position's origin in parent space
  Vector2 ComputeSize() const;
  // Writes the local position from the anchored position, refreshes the size and, when the
  // size or pivot changed (or `forceChildren`), places the child rectangles again.
  void Apply(bool forceChildren);
  void RefreshSize(bool forceChildren);
  void NotifyDimensions();

  // The parent as last seen, so the frequent parent-rectangle lookups skip a type check.
  mutable Ref<Transform> seenParent_;
  mutable RectTransform* seenParentRect_ = nullptr;
  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100.0f, 100.0f};
  Vector2 anchoredPosition_;
  Vector2 size_{100.0f, 100.0f};
  int dimensionsChangeCount_ = 0;
};

// The rect transform of a scene object, replacing a plain transform when needed.
RectTransform* EnsureRectTransform(SceneObject* obj);

}  // namespace engine::ui
