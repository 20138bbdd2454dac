/*
 * Keeps two descriptions of a rectangle in step: the stored layout values (anchors, pivot, size
 * delta, anchored position) and the local position and size_ derived from them. The setters store
 * their values and call Apply, which writes the local position and then has RefreshSize recompute
 * the size, tell listeners and place child rectangles in turn. OnPlacementChanged runs the other
 * way, from a moved transform back to the anchored position. g_applying stops the first direction
 * from setting off the second.
 */
#include "engine/RectTransform.h"

#include "engine/SceneObject.h"

namespace engine::ui {

namespace {
// While positive, placement notices come from this file's own writes and are not re-read.
int g_applying = 0;

struct ApplyScope {
  ApplyScope() { ++g_applying; }
  ~ApplyScope() { --g_applying; }
};

// NaN never equals itself, so a stored one would defeat the setters' unchanged checks; it becomes
// 0, as infinities do.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
Vector2 Finite(const Vector2& v) { return {Finite(v.x), Finite(v.y)}; }
}  // namespace

RectTransform::RectTransform() = default;

RectTransform* RectTransform::parentRect() const {
  Transform* p = parent();
  if (!p) return nullptr;
  // The Ref reads null once the old parent is destroyed, so a new parent at the same address is
  // still cast afresh.
  if (seenParent_.Get() != p) {
    seenParent_ = p;
    seenParentRect_ = dynamic_cast<RectTransform*>(p);
  }
  return seenParentRect_;
}

Vector2 RectTransform::AnchorReference() const {
  RectTransform* p = parentRect();
  if (!p) return {};
  Vector2 ps = p->size_;
  Vector2 pmin(-p->pivot_.x * ps.x, -p->pivot_.y * ps.y);
  // The pivot picks a point between the anchors: in a parent 200 wide with pivot 0.5, anchors 0 to
  // 1 and own pivot 0.25 give x = -100 + 200 * 0.25 = -50.
  Vector2 a = anchorMin_ + (anchorMax_ - anchorMin_) * glm::vec2(pivot_);
  return pmin + Vector2(ps.x * a.x, ps.y * a.y);
}

Vector2 RectTransform::ComputeSize() const {
  RectTransform* p = parentRect();
  Vector2 ps = p ? p->size_ : Vector2();
  // Parent width 200, anchors 0.25 to 0.75 and delta 10 give 110; without a parent rectangle the
  // size is just sizeDelta_.
  return Vector2(ps.x * (anchorMax_.x - anchorMin_.x), ps.y * (anchorMax_.y - anchorMin_.y)) + sizeDelta_;
}

Vector2 RectTransform::offsetMin() const {
  return anchoredPosition_ - Vector2(sizeDelta_.x * pivot_.x, sizeDelta_.y * pivot_.y);
}
Vector2 RectTransform::offsetMax() const {
  return anchoredPosition_ + Vector2(sizeDelta_.x * (1 - pivot_.x), sizeDelta_.y * (1 - pivot_.y));
}

void RectTransform::SetAnchorMin(const Vector2& v) {
  if (Finite(v) == anchorMin_) return;
  anchorMin_ = Finite(v);
  Apply(false);
}
void RectTransform::SetAnchorMax(const Vector2& v) {
  if (Finite(v) == anchorMax_) return;
  anchorMax_ = Finite(v);
  Apply(false);
}
void RectTransform::SetAnchors(const Vector2& min, const Vector2& max) {
  if (Finite(min) == anchorMin_ && Finite(max) == anchorMax_) return;
  anchorMin_ = Finite(min);
  anchorMax_ = Finite(max);
  Apply(false);
}
void RectTransform::SetPivot(const Vector2& v) {
  if (Finite(v) == pivot_) return;
  pivot_ = Finite(v);
  // Children measure from this pivot, so they must be placed again even when the size stays the
  // same.
  Apply(true);
}
void RectTransform::SetSizeDelta(const Vector2& v) {
  if (Finite(v) == sizeDelta_) return;
  sizeDelta_ = Finite(v);
  Apply(false);
}
void RectTransform::SetAnchoredPosition(const Vector2& v) {
  if (Finite(v) == anchoredPosition_) return;
  anchoredPosition_ = Finite(v);
  Apply(false);
}
void RectTransform::SetAnchoredPosition3D(const Vector3& v) {
  anchoredPosition_ = Finite(Vector2(v.x, v.y));
  Vector3 lp = localPosition();
  lp.z = Finite(v.z);
  {
    // Outside this scope the notice would overwrite the new anchored position with one derived
    // from the old local xy.
    ApplyScope scope;
    SetLocalPosition(lp);
  }
  Apply(false);
}

void RectTransform::SetOffsetMin(const Vector2& v) {
  Vector2 d = Finite(v) - offsetMin();
  sizeDelta_ -= d;
  // Keeps the upper-right corner still: with pivot 0.5 and offsets -40 and 60, a new minimum of
  // -20 gives size 80 and moves the position from 10 to 20.
  anchoredPosition_ += Vector2(d.x * (1 - pivot_.x), d.y * (1 - pivot_.y));
  Apply(false);
}
void RectTransform::SetOffsetMax(const Vector2& v) {
  Vector2 d = Finite(v) - offsetMax();
  sizeDelta_ += d;
  anchoredPosition_ += Vector2(d.x * pivot_.x, d.y * pivot_.y);
  Apply(false);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  RectTransform* p = parentRect();
  float ps = p ? p->size_[i] : 0.0f;
  // Inverts ComputeSize: a size of 150 in a parent 200 wide with anchors 0 to 1 needs a delta of
  // -50.
  sizeDelta_[i] = Finite(size) - ps * (anchorMax_[i] - anchorMin_[i]);
  Apply(false);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
  bool end = edge == Edge::Top || edge == Edge::Right;
  float a = end ? 1.0f : 0.0f;
  // With both anchors on the edge, the parent's size no longer adds to this axis.
  anchorMin_[axis] = a;
  anchorMax_[axis] = a;
  sizeDelta_[axis] = Finite(size);
  float pos = end ? -Finite(inset) - size * (1 - pivot_[axis]) : Finite(inset) + size * pivot_[axis];
  anchoredPosition_[axis] = pos;
  Apply(false);
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
  Rect r = rect();
  return {Vector3(r.xMin(), r.yMin(), 0), Vector3(r.xMin(), r.yMax(), 0), Vector3(r.xMax(), r.yMax(), 0),
          Vector3(r.xMax(), r.yMin(), 0)};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  auto c = GetLocalCorners();
  for (auto& p : c) p = TransformPoint(p);
  return c;
}

void RectTransform::Apply(bool forceChildren) {
  Vector2 ref = AnchorReference();
  Vector3 lp = localPosition();
  Vector3 want(ref.x + anchoredPosition_.x, ref.y + anchoredPosition_.y, lp.z);
  if (want != lp) {
    ApplyScope scope;
    SetLocalPosition(want);
  }
  RefreshSize(forceChildren);
}

void RectTransform::RefreshSize(bool forceChildren) {
  Vector2 s = ComputeSize();
  bool changed = s != size_;
  // Stored before notifying, so listeners read the new rect(); child rectangles are placed only
  // after the listeners return.
  size_ = s;
  if (changed) NotifyDimensions();
  if (changed || forceChildren)
    for (Transform* ch : children())
      if (auto* r = dynamic_cast<RectTransform*>(ch)) r->Apply(false);
}

void RectTransform::NotifyDimensions() {
  ++dimensionsChangeCount_;
  if (SceneObject* o = gameObject()) {
    // Copy: a listener may add components.
    std::vector<IRectDimensionsListener*> ls;
    for (auto& c : o->components())
      if (auto* l = dynamic_cast<IRectDimensionsListener*>(c.get())) ls.push_back(l);
    for (auto* l : ls) l->OnRectTransformDimensionsChange();
  }
  // Copied so that a callback may edit the list while it runs.
  auto fns = dimensionsChanged;
  for (auto& f : fns)
    if (f) f();
}

void RectTransform::OnPlacementChanged() {
  if (g_applying > 0) return;
  // Someone moved the transform itself (or re-parented it): the local position is the truth,
  // re-derive the anchored position from it and re-check the size against the new parent.
  Vector2 ref = AnchorReference();
  Vector3 lp = localPosition();
  anchoredPosition_ = Vector2(lp.x - ref.x, lp.y - ref.y);
  // Not Apply: the local position is already right, and only the size may differ under a new
  // parent.
  RefreshSize(false);
}

RectTransform* EnsureRectTransform(SceneObject* obj) {
  if (!obj) return nullptr;
  if (auto* r = dynamic_cast<RectTransform*>(obj->transform())) return r;
  return obj->ReplaceTransform<RectTransform>();
}

}  // namespace engine::ui
