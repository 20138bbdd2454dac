/*
 * Sizes and places rectangles in two phases, one per axis. A pass first collects sizes from the
 * leaves up, then applies them from the root down, and widths are finished before heights start
 * because a height may depend on a width. Changes reach the pass through a queue of layout roots,
 * which RunLayoutRebuilds empties; marks made while a pass runs are dropped. The groups keep the
 * child list and totals from the collecting phase and read them again when they place children, so
 * placing relies on collecting having run first.
 */
#include "engine/ui/Layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "engine/SceneObject.h"

namespace engine::ui {

namespace {
// Roots waiting for a rebuild. They are held as Ref, so a rectangle destroyed while it waits is
// skipped when the queue runs.
std::vector<Ref<RectTransform>>& Pending() {
  static std::vector<Ref<RectTransform>> v;
  return v;
}
// True while a pass runs. MarkLayoutForRebuild then returns at once, so the resizing done by the
// pass does not queue another pass.
bool g_rebuilding = false;

// One layout element of an object with its casts already done; `ignorer` is null when the
// component is not an ILayoutIgnorer.
struct ElementEntry {
  const Component* comp;
  const ILayoutElement* element;
  const ILayoutIgnorer* ignorer;
};

// While a layout pass runs, the layout elements of each object are looked up once.
std::unordered_map<const SceneObject*, std::vector<ElementEntry>>* g_elementCache = nullptr;

// Disabled components are listed too. LayoutProperty tests the enabled state at each read, so a
// cached list stays right when that state changes.
std::vector<ElementEntry> FindElements(const SceneObject* o) {
  std::vector<ElementEntry> out;
  for (auto& c : o->components())
    if (auto* e = dynamic_cast<const ILayoutElement*>(c.get()))
      out.push_back({c.get(), e, dynamic_cast<const ILayoutIgnorer*>(c.get())});
  return out;
}

// The result refers either to the cache or to `scratch`, so `scratch` must outlive its use. Cached
// references survive later insertions, since an unordered_map does not move its values when it
// grows.
const std::vector<ElementEntry>& ElementsOf(const SceneObject* o, std::vector<ElementEntry>& scratch) {
  if (g_elementCache) {
    auto it = g_elementCache->find(o);
    if (it == g_elementCache->end()) it = g_elementCache->emplace(o, FindElements(o)).first;
    return it->second;
  }
  scratch = FindElements(o);
  return scratch;
}

// Picks one value from all elements on the object: the highest priority wins, and the larger value
// wins a tie. With 50 at priority 0 and 30 at priority 1 the result is 30; if the second reports
// -1 the result stays 50.
template <class F>
float LayoutProperty(const RectTransform* rect, F prop, float defaultValue) {
  if (!rect || !rect->gameObject()) return defaultValue;
  float result = defaultValue;
  int maxPriority = INT_MIN;
  std::vector<ElementEntry> scratch;
  for (const ElementEntry& en : ElementsOf(rect->gameObject(), scratch)) {
    const ILayoutElement* e = en.element;
    if (!en.comp->isActiveAndEnabled()) continue;
    if (en.ignorer && en.ignorer->ignoreLayout()) continue;
    int priority = e->layoutPriority();
    if (priority < maxPriority) continue;
    float v = prop(*e);
    // Written as a negation so that NaN is refused along with negative values. The test comes
    // before maxPriority is raised, so an unset value does not hide one of lower priority.
    if (!(v >= 0.0f)) continue;
    if (priority > maxPriority) {
      maxPriority = priority;
      result = v;
    } else if (v > result) {
      result = v;
    }
  }
  return result;
}

// One active ignorer that says yes is enough, whatever the other components answer.
bool IgnoresLayout(const SceneObject* o) {
  for (auto& c : o->components())
    if (auto* ig = dynamic_cast<const ILayoutIgnorer*>(c.get()); ig && c->isActiveAndEnabled() && ig->ignoreLayout())
      return true;
  return false;
}

// Children come before the object itself, because a group adds up sizes that its children must
// already have computed. Inactive subtrees are skipped whole.
void CalcInputs(RectTransform* rect, int axis) {
  SceneObject* o = rect->gameObject();
  if (!o || !o->activeInHierarchy()) return;
  for (Transform* ch : rect->children())
    if (auto* r = dynamic_cast<RectTransform*>(ch)) CalcInputs(r, axis);
  for (auto& c : o->components())
    if (auto* e = dynamic_cast<ILayoutElement*>(c.get()); e && c->isActiveAndEnabled()) {
      if (axis == 0)
        e->CalculateLayoutInputHorizontal();
      else
        e->CalculateLayoutInputVertical();
    }
}

// The object comes before its children, the reverse of CalcInputs: a nested group can divide its
// space only after its parent has sized it.
void SetLayout(RectTransform* rect, int axis) {
  SceneObject* o = rect->gameObject();
  if (!o || !o->activeInHierarchy()) return;
  // Controllers of the object's own size (fitters) before those that place children (groups).
  for (int pass = 0; pass < 2; ++pass)
    for (auto& c : o->components()) {
      auto* ctl = dynamic_cast<ILayoutController*>(c.get());
      if (!ctl || !c->isActiveAndEnabled()) continue;
      // Pass 0 takes the controllers that are not groups and pass 1 the groups, so a group places
      // its children inside the size a fitter has just set.
      bool isGroup = dynamic_cast<LayoutGroup*>(c.get()) != nullptr;
      if (isGroup != (pass == 1)) continue;
      if (axis == 0)
        ctl->SetLayoutHorizontal();
      else
        ctl->SetLayoutVertical();
    }
  for (Transform* ch : rect->children())
    if (auto* r = dynamic_cast<RectTransform*>(ch)) SetLayout(r, axis);
}

// A disabled group does not count, so it ends the chain that MarkLayoutForRebuild climbs.
bool HasLayoutGroup(const SceneObject* o) {
  for (auto& c : o->components())
    if (dynamic_cast<const LayoutGroup*>(c.get()) && c->isActiveAndEnabled()) return true;
  return false;
}
}  // namespace

float LayoutUtility::GetMinSize(const RectTransform* rect, int axis) {
  return axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return e.minWidth(); }, 0.0f)
                   : LayoutProperty(rect, [](const ILayoutElement& e) { return e.minHeight(); }, 0.0f);
}
float LayoutUtility::GetPreferredSize(const RectTransform* rect, int axis) {
  float p = axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return e.preferredWidth(); }, 0.0f)
                      : LayoutProperty(rect, [](const ILayoutElement& e) { return e.preferredHeight(); }, 0.0f);
  // The preferred size is never below the minimum: a minimum of 80 with a preferred size of 50
  // gives 80.
  return std::max(GetMinSize(rect, axis), p);
}
float LayoutUtility::GetFlexibleSize(const RectTransform* rect, int axis) {
  // An unset flexible size (-1) is passed over by LayoutProperty, so callers get 0 and not a
  // negative share.
  return axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return e.flexibleWidth(); }, 0.0f)
                   : LayoutProperty(rect, [](const ILayoutElement& e) { return e.flexibleHeight(); }, 0.0f);
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rect) {
  if (!rect || g_rebuilding) return;
  // The root: the topmost parent in an unbroken chain of layout groups.
  RectTransform* root = rect;
  // Climbs because a child's new size can change the totals of each group above it. The climb
  // stops at the first parent without an active group.
  for (RectTransform* p = rect->parentRect(); p && p->gameObject() && HasLayoutGroup(p->gameObject()); p = p->parentRect())
    root = p;
  // Nothing to do unless something there sizes or places rectangles.
  bool hasController = false;
  // Only the presence of a controller is tested, not whether it is enabled, so a group that is
  // being disabled can still queue its root.
  if (SceneObject* o = root->gameObject())
    for (auto& c : o->components())
      if (dynamic_cast<const ILayoutController*>(c.get())) hasController = true;
  if (!hasController) return;
  auto& v = Pending();
  // Keeps each root in the queue once, however many of its descendants are marked.
  for (auto& r : v)
    if (r.Get() == root) return;
  v.emplace_back(root);
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
  if (!rect) return;
  // The old flag is restored at the end, so a nested call does not clear it while the outer pass
  // is still running.
  bool was = g_rebuilding;
  g_rebuilding = true;
  // Components are neither added nor removed by the pass itself, so the lookups hold for it.
  std::unordered_map<const SceneObject*, std::vector<ElementEntry>> cache;
  auto* outer = g_elementCache;
  // A nested call shares the outer cache. The outermost call owns the map and must reset the
  // pointer before the map goes out of scope.
  if (!outer) g_elementCache = &cache;
  // The order of these four steps matters: the flexible grid counts its rows from the width that
  // the second step has set.
  CalcInputs(rect, 0);
  SetLayout(rect, 0);
  CalcInputs(rect, 1);
  SetLayout(rect, 1);
  g_elementCache = outer;
  g_rebuilding = was;
}

size_t LayoutRebuilder::pendingCount() { return Pending().size(); }

void RunLayoutRebuilds() {
  // The queue is taken out first, so the loop walks a list that nothing else can reach.
  auto list = std::move(Pending());
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  Pending().clear();
  for (auto& r : list)
    if (RectTransform* rt = r.Get()) LayoutRebuilder::ForceRebuildLayoutImmediate(rt);
}

// LayoutGroup ---------------------------------------------------------------------------------

RectTransform* LayoutGroup::rectTransform() const {
  // Null when the component has no object or the object's transform is not a RectTransform;
  // callers test for it.
  return gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
}

void LayoutGroup::SetDirty() {
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void LayoutGroup::CalculateLayoutInputHorizontal() {
  // The child list is rebuilt only here. The vertical inputs and both placing steps reuse it, so
  // this must run first in a pass.
  rectChildren_.clear();
  RectTransform* rt = rectTransform();
  if (!rt) return;
  for (Transform* ch : rt->children()) {
    auto* r = dynamic_cast<RectTransform*>(ch);
    if (!r || !r->gameObject() || !r->gameObject()->activeInHierarchy() || IgnoresLayout(r->gameObject())) continue;
    rectChildren_.push_back(r);
  }
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
  total_[axis][0] = min;
  total_[axis][1] = preferred;
  total_[axis][2] = flexible;
}

// The anchors are numbered row by row, three to a row, so the remainder gives the column and the
// quotient the row. MiddleRight is 5: 5 % 3 = 2 gives 1.0 across, 5 / 3 = 1 gives 0.5 down.
float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  int a = static_cast<int>(childAlignment);
  return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Distance from the left or top edge to the content. A width of 200 with padding 10 on both sides
// and content of 100 leaves a surplus of 80; centred, the content starts at 10 + 40 = 50. A
// negative surplus moves centred or far-aligned content back past the padding.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  RectTransform* rt = rectTransform();
  float required = requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  float available = rt ? rt->rect().size()[axis] : 0.0f;
  float surplus = available - required;
  return static_cast<float>(axis == 0 ? padding.left : padding.top) + surplus * GetAlignmentOnAxis(axis);
}

// Moves the child and keeps its current size; `rect` must not be null, as its size is read here.
void LayoutGroup::SetChildAlongAxis(RectTransform* rect, int axis, float pos) {
  SetChildAlongAxis(rect, axis, pos, rect->rect().size()[axis]);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* rect, int axis, float pos, float size) {
  if (!rect) return;
  // Vertical positions are measured from the top edge, so a larger `pos` lies further down.
  rect->SetInsetAndSizeFromParentEdge(axis == 0 ? Edge::Left : Edge::Top, pos, size);
}

// Horizontal and vertical ---------------------------------------------------------------------

namespace {
void ChildSizes(RectTransform* child, int axis, bool control, bool forceExpand, float* min, float* pref, float* flex) {
  if (!control) {
    *min = *pref = child->rect().size()[axis];
    *flex = 0.0f;
  } else {
    *min = LayoutUtility::GetMinSize(child, axis);
    *pref = LayoutUtility::GetPreferredSize(child, axis);
    *flex = LayoutUtility::GetFlexibleSize(child, axis);
  }
  // Applies to uncontrolled children too: their cell grows with the surplus while the child keeps
  // its size and is aligned inside the cell.
  if (forceExpand) *flex = std::max(*flex, 1.0f);
}
}  // namespace

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  float pad = static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float tMin = pad, tPref = pad, tFlex = 0.0f;
  // True when `axis` runs across the stacking direction, such as the widths in a vertical group.
  // Sizes across are combined by maximum, sizes along the stack by sum.
  bool alongOther = isVertical ^ (axis == 1);
  for (RectTransform* ch : rectChildren_) {
    float mn, pf, fx;
    ChildSizes(ch, axis, control, expand, &mn, &pf, &fx);
    if (alongOther) {
      tMin = std::max(mn + pad, tMin);
      tPref = std::max(pf + pad, tPref);
      tFlex = std::max(fx, tFlex);
    } else {
      tMin += mn + spacing;
      tPref += pf + spacing;
      tFlex += fx;
    }
  }
  // The loop adds a gap after each child, so the last one is taken off: three children of 50 with
  // spacing 10 come to 180, then 170. An empty group keeps just its padding.
  if (!alongOther && !rectChildren_.empty()) {
    tMin -= spacing;
    tPref -= spacing;
  }
  tPref = std::max(tMin, tPref);
  SetLayoutInputForAxis(tMin, tPref, tFlex, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  float size = rt->rect().size()[axis];
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  float align = GetAlignmentOnAxis(axis);
  bool alongOther = isVertical ^ (axis == 1);
  float pad = static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
  // Reverses a copy, so rectChildren_ keeps the hierarchy order for the other axis and the next
  // placing step.
  std::vector<RectTransform*> kids = rectChildren_;
  if (reverseArrangement) std::reverse(kids.begin(), kids.end());
  if (alongOther) {
    float inner = size - pad;
    for (RectTransform* ch : kids) {
      float mn, pf, fx;
      ChildSizes(ch, axis, control, expand, &mn, &pf, &fx);
      // A flexible child fills the inner space; another stops at its preferred size. With size
      // 200, padding 20, minimum 20 and preferred 60 the result is 60, or 180 when flexible. The
      // inner max keeps the upper bound from falling below the lower one, which std::clamp
      // requires.
      float required = std::clamp(inner, mn, std::max(mn, fx > 0.0f ? size : pf));
      float start = GetStartOffset(axis, required);
      if (control) {
        SetChildAlongAxis(ch, axis, start, required);
      } else {
        float inCell = (required - ch->rect().size()[axis]) * align;
        SetChildAlongAxis(ch, axis, start + inCell);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
  float tMin = total_[axis][0], tPref = total_[axis][1], tFlex = total_[axis][2];
  float flexMul = 0.0f;
  float surplus = size - tPref;
  // Surplus goes to flexible children by weight: size 300, preferred total 200 and flexible total
  // 2 give 50 per unit. Without any flexible child the row is aligned as one block; GetStartOffset
  // adds the padding itself, hence `tPref - pad`.
  if (surplus > 0.0f) {
    if (tFlex == 0.0f)
      pos = GetStartOffset(axis, tPref - pad);
    else if (tFlex > 0.0f)
      flexMul = surplus / tFlex;
  }
  float lerp = 0.0f;
  // Between the minimum and preferred totals each child shrinks by the same fraction: totals of
  // 100 and 200 in a size of 150 give 0.5, halfway for each. Equal totals are skipped to avoid
  // dividing by zero.
  if (tMin != tPref) lerp = math::Clamp01((size - tMin) / (tPref - tMin));
  for (RectTransform* ch : kids) {
    float mn, pf, fx;
    ChildSizes(ch, axis, control, expand, &mn, &pf, &fx);
    float childSize = math::LerpUnclamped(mn, pf, lerp) + fx * flexMul;
    if (control) {
      SetChildAlongAxis(ch, axis, pos, childSize);
    } else {
      // The child keeps its size, and the space left in its cell is split by the alignment.
      float inCell = (childSize - ch->rect().size()[axis]) * align;
      SetChildAlongAxis(ch, axis, pos + inCell);
    }
    pos += childSize + spacing;
  }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  // The base call gathers the children that CalcAlongAxis then adds up.
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}
// Works on the children gathered by the horizontal step of the same pass.
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// Grid ----------------------------------------------------------------------------------------

namespace {
// a / b rounded up, for a >= 0; no overflow for any b.
int CeilDiv(int a, int b) { return b <= 0 ? a : a / b + (a % b != 0 ? 1 : 0); }
// n cells need only n - 1 gaps, so one gap is added to the space first: 320 with cells of 100 and
// gaps of 10 gives 330 / 110 = 3. The 0.001 absorbs rounding that would otherwise lose a cell that
// fits exactly.
int CellsThatFit(float space, float cell, float gap) {
  float step = cell + gap;
  // Cells that take up no room would fit without limit; a large count stands in for that and
  // avoids the division.
  if (!(step > 0.0f)) return INT_MAX / 4;
  float n = std::floor((space + gap + 0.001f) / step);
  if (!std::isfinite(n)) return 1;
  // The limit is applied before the cast, since converting a float outside the int range is
  // undefined.
  return std::max(1, static_cast<int>(std::min(n, static_cast<float>(INT_MAX / 4))));
}
}  // namespace

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  int n = static_cast<int>(rectChildren_.size());
  int count = std::max(1, constraintCount);
  int minC, prefC;
  if (constraint == Constraint::FixedColumnCount) {
    minC = prefC = count;
  } else if (constraint == Constraint::FixedRowCount) {
    minC = prefC = CeilDiv(n, count);
  } else {
    minC = 1;
    // Prefers a roughly square grid: 10 children give a root of 3.16, so 4 columns.
    prefC = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  }
  float pad = static_cast<float>(padding.horizontal());
  // Each column brings one gap and the last is taken off: 3 columns of 100 with gaps of 10 need
  // 320 plus padding. The -1 leaves the flexible size unset.
  SetLayoutInputForAxis(pad + (cellSize.x + spacing.x) * minC - spacing.x, pad + (cellSize.x + spacing.x) * prefC - spacing.x,
                        -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  int n = static_cast<int>(rectChildren_.size());
  int count = std::max(1, constraintCount);
  int rows;
  if (constraint == Constraint::FixedColumnCount) {
    rows = CeilDiv(n, count);
  } else if (constraint == Constraint::FixedRowCount) {
    // Empty rows count too, so the height does not depend on the number of children.
    rows = count;
  } else {
    RectTransform* rt = rectTransform();
    // This width was set by the horizontal half of the pass, so the row count matches the columns
    // that really fit.
    float width = rt ? rt->rect().width : 0.0f;
    rows = CeilDiv(n, CellsThatFit(width - static_cast<float>(padding.horizontal()), cellSize.x, spacing.x));
  }
  float space = static_cast<float>(padding.vertical()) + (cellSize.y + spacing.y) * rows - spacing.y;
  SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  int n = static_cast<int>(rectChildren_.size());
  if (axis == 0) {
    // Sizes first; places come with the vertical pass, once every size is known.
    for (RectTransform* ch : rectChildren_) {
      ch->SetAnchors(Vector2(0, 1), Vector2(0, 1));
      ch->SetSizeDelta(cellSize);
    }
    return;
  }
  // Also guards the clamps below, whose upper bound would be 0 and so less than their lower bound
  // of 1.
  if (n == 0) return;
  float width = rt->rect().width, height = rt->rect().height;
  int count = std::max(1, constraintCount);
  int cx = 1, cy = 1;
  if (constraint == Constraint::FixedColumnCount) {
    cx = count;
    if (n > cx) cy = CeilDiv(n, cx);
  } else if (constraint == Constraint::FixedRowCount) {
    cy = count;
    if (n > cy) cx = CeilDiv(n, cy);
  } else {
    cx = CellsThatFit(width - static_cast<float>(padding.horizontal()), cellSize.x, spacing.x);
    cy = CellsThatFit(height - static_cast<float>(padding.vertical()), cellSize.y, spacing.y);
  }
  // The low bit of the corner selects the right side and the quotient the lower side; LowerRight
  // (3) sets both.
  int cornerX = static_cast<int>(startCorner) % 2;
  int cornerY = static_cast<int>(startCorner) / 2;
  int perMain, ax, ay;
  // `perMain` is the number of cells filled before the next line begins; `ax` and `ay` are the
  // extents used for alignment. Two children in a grid three columns wide give ax = 2, so the
  // block is aligned by two cells, not three.
  if (startAxis == StartAxis::Horizontal) {
    perMain = cx;
    ax = std::clamp(cx, 1, n);
    ay = std::clamp(cy, 1, CeilDiv(n, perMain));
  } else {
    perMain = cy;
    ay = std::clamp(cy, 1, n);
    ax = std::clamp(cx, 1, CeilDiv(n, perMain));
  }
  float reqX = ax * cellSize.x + (ax - 1) * spacing.x;
  float reqY = ay * cellSize.y + (ay - 1) * spacing.y;
  float sx = GetStartOffset(0, reqX), sy = GetStartOffset(1, reqY);
  for (int i = 0; i < n; ++i) {
    int px, py;
    if (startAxis == StartAxis::Horizontal) {
      // With three cells per line, child 4 lands in column 1 of row 1.
      px = i % perMain;
      py = i / perMain;
    } else {
      px = i / perMain;
      py = i % perMain;
    }
    // Starting from the far side mirrors the index: of three columns, 0 becomes 2.
    if (cornerX == 1) px = ax - 1 - px;
    if (cornerY == 1) py = ay - 1 - py;
    SetChildAlongAxis(rectChildren_[static_cast<size_t>(i)], 0, sx + (cellSize.x + spacing.x) * px, cellSize.x);
    SetChildAlongAxis(rectChildren_[static_cast<size_t>(i)], 1, sy + (cellSize.y + spacing.y) * py, cellSize.y);
  }
}

// Content size fitter -------------------------------------------------------------------------

void ContentSizeFitter::SetDirty() {
  if (gameObject())
    if (auto* rt = dynamic_cast<RectTransform*>(gameObject()->transform())) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void ContentSizeFitter::Fit(int axis) {
  FitMode fit = axis == 0 ? horizontalFit : verticalFit;
  // Resizing can call OnRectTransformDimensionsChange and lead back here; `fitting_` stops that
  // recursion.
  if (fit == FitMode::Unconstrained || fitting_) return;
  auto* rt = gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
  if (!rt) return;
  fitting_ = true;
  // The size comes from elements on this same object, such as its layout group, whose totals
  // CalcInputs has computed earlier in the pass.
  float size = fit == FitMode::MinSize ? LayoutUtility::GetMinSize(rt, axis) : LayoutUtility::GetPreferredSize(rt, axis);
  rt->SetSizeWithCurrentAnchors(axis == 0 ? Axis::Horizontal : Axis::Vertical, size);
  fitting_ = false;
}

}  // namespace engine::ui
