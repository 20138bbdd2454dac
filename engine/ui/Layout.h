// Automatic layout: elements report minimum, preferred and flexible sizes; controllers (layout
// groups, the content size fitter) size and place rectangles. A full pass on a subtree computes
// the horizontal inputs bottom-up, sets widths top-down, then does the same for heights.
#pragma once
#include <vector>

#include "engine/Component.h"
#include "engine/RectTransform.h"

namespace engine::ui {

// What a rectangle reports about its size. The Calculate calls run before the getters are used in
// a pass, so an implementer can compute there and just return stored values. A negative value
// means not set.
class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  // Zero counts as a set value, unlike the -1 of the flexible sizes.
  virtual float minWidth() const { return 0.0f; }
  virtual float preferredWidth() const { return 0.0f; }
  virtual float flexibleWidth() const { return -1.0f; }
  virtual float minHeight() const { return 0.0f; }
  virtual float preferredHeight() const { return 0.0f; }
  virtual float flexibleHeight() const { return -1.0f; }
  virtual int layoutPriority() const { return 0; }
};

// The horizontal call reaches the whole subtree before any vertical input is computed, so the
// vertical side may rely on final widths.
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};

// Marks an element ignored by layout groups.
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  // While this is true, the sizes that the same component reports are ignored as well.
  virtual bool ignoreLayout() const = 0;
};

// Overrides of the sizes a rectangle reports (negative: not set).
class LayoutElement : public Component, public ILayoutElement, public ILayoutIgnorer {
 public:
  bool ignore = false;
  float minW = -1, minH = -1, preferredW = -1, preferredH = -1, flexibleW = -1, flexibleH = -1;
  // Above the default 0 of the other elements, so a value set here replaces a group's own total
  // even when it is smaller.
  int priority = 1;
  bool ignoreLayout() const override { return ignore; }
  float minWidth() const override { return minW; }
  float preferredWidth() const override { return preferredW; }
  float flexibleWidth() const override { return flexibleW; }
  float minHeight() const override { return minH; }
  float preferredHeight() const override { return preferredH; }
  float flexibleHeight() const override { return flexibleH; }
  int layoutPriority() const override { return priority; }
};

class LayoutUtility {
 public:
  // 0 horizontal, 1 vertical. The value of the highest-priority element that sets it (values
  // below zero do not count); the larger value among elements of equal priority.
  static float GetMinSize(const RectTransform* rect, int axis);
  // Raised to the minimum size when the reported preference is lower.
  static float GetPreferredSize(const RectTransform* rect, int axis);
  // Zero when no element sets it.
  static float GetFlexibleSize(const RectTransform* rect, int axis);
  static float GetPreferredWidth(const RectTransform* r) { return GetPreferredSize(r, 0); }
  static float GetPreferredHeight(const RectTransform* r) { return GetPreferredSize(r, 1); }
};

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
};

// The order is part of the contract: GetAlignmentOnAxis splits the number into column (% 3) and
// row (/ 3).
enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

// Base of the groups: it gathers the children, stores the totals per axis and reports them as its
// own sizes, which lets groups nest. Derived classes fill the totals in the Calculate steps and
// place children in the SetLayout steps.
class LayoutGroup : public Component, public ILayoutElement, public ILayoutController, public IRectDimensionsListener {
 public:
  // These are plain fields: writing one queues nothing, so call SetDirty after a change at run
  // time.
  RectOffset padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }
  void OnRectTransformDimensionsChange() override { SetDirty(); }

  // Gathers the children only; an override must call it before it uses rectChildren_.
  void CalculateLayoutInputHorizontal() override;
  float minWidth() const override { return total_[0][0]; }
  float preferredWidth() const override { return total_[0][1]; }
  float flexibleWidth() const override { return total_[0][2]; }
  float minHeight() const override { return total_[1][0]; }
  float preferredHeight() const override { return total_[1][1]; }
  float flexibleHeight() const override { return total_[1][2]; }

  RectTransform* rectTransform() const;
  // The active children that take part in layout.
  const std::vector<RectTransform*>& rectChildren() const { return rectChildren_; }
  void SetDirty();

 protected:
  // Stores the totals that the size getters return; the sizes include the padding.
  void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
  float GetAlignmentOnAxis(int axis) const;
  // Takes the content size without padding and adds the padding itself.
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  void SetChildAlongAxis(RectTransform* rect, int axis, float pos);
  void SetChildAlongAxis(RectTransform* rect, int axis, float pos, float size);
  // First index the axis (0 horizontal, 1 vertical), second the minimum, preferred and flexible
  // size.
  float total_[2][3] = {{0, 0, -1}, {0, 0, -1}};
  // Not owned, and refreshed only by the horizontal input step, so the pointers are meant for use
  // within a pass.
  std::vector<RectTransform*> rectChildren_;
};

// Both directions share one algorithm; `isVertical` tells it whether an axis runs along the stack
// or across it.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0.0f;
  // Gives each child a flexible size of at least 1, so all of them share the surplus.
  bool childForceExpandWidth = true;
  bool childForceExpandHeight = true;
  // When off, a child keeps its present size and is only moved.
  bool childControlWidth = false;
  bool childControlHeight = false;
  // Affects placing alone; the totals do not depend on the order.
  bool reverseArrangement = false;

 protected:
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override;
  void SetLayoutVertical() override;
};

// Gives each child the same cell size; the sizes children report are not read.
class GridLayoutGroup : public LayoutGroup {
 public:
  // The numbering matters: SetCellsAlongAxis reads the side from % 2 and the top or bottom from /
  // 2.
  enum class Corner { UpperLeft = 0, UpperRight, LowerLeft, LowerRight };
  enum class StartAxis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
  Corner startCorner = Corner::UpperLeft;
  StartAxis startAxis = StartAxis::Horizontal;
  Vector2 cellSize{100, 100};
  Vector2 spacing{0, 0};
  Constraint constraint = Constraint::Flexible;
  // Columns or rows, depending on `constraint`; values below 1 act as 1, and Flexible does not use
  // it.
  int constraintCount = 2;

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
  void SetLayoutVertical() override { SetCellsAlongAxis(1); }

 private:
  // Axis 0 only sizes the cells; axis 1 places them on both axes.
  void SetCellsAlongAxis(int axis);
};

// Sets its own rectangle to the minimum or preferred size reported on the same object, each axis
// separately. Disabling it queues nothing, so the last size stays.
class ContentSizeFitter : public Component, public ILayoutController, public IRectDimensionsListener {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  void OnEnable() override { SetDirty(); }
  void OnRectTransformDimensionsChange() override { SetDirty(); }
  void SetLayoutHorizontal() override { Fit(0); }
  void SetLayoutVertical() override { Fit(1); }
  void SetDirty();

 private:
  void Fit(int axis);
  // True while Fit applies a size, to block re-entry through the dimension callback.
  bool fitting_ = false;
};

class LayoutRebuilder {
 public:
  // Queues the layout root above this rectangle for the next canvas update.
  static void MarkLayoutForRebuild(RectTransform* rect);
  // A full layout pass on the subtree now.
  static void ForceRebuildLayoutImmediate(RectTransform* rect);
  // Counts distinct roots, including any destroyed since they were queued.
  static size_t pendingCount();
};

// Runs the queued layout rebuilds (the canvas update calls it).
void RunLayoutRebuilds();

}  // namespace engine::ui
