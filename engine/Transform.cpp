/*
 * Stores placement as local values and derives world values by walking the parent chain on each
 * call, so nothing is cached that could go stale. World setters convert their input into the
 * parent's space, store local values and call MarkChanged, which flags the whole subtree. Links
 * are kept on both sides: parent_ on the child and children_ on the parent, and SetParent updates
 * the two together. Roots have no parent_, and their order comes from the Runtime.
 */
#include "engine/Transform.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace engine {

namespace {
// Component-wise a / b, with 0 where b is 0 (a zero scale has no inverse).
Vector3 SafeDivide(const Vector3& a, const Vector3& b) {
  // A NaN or infinite divisor also gives 0, so a broken scale does not spread into the result: 6 /
  // 2 is 3, 6 / infinity is 0.
  auto d = [](float x, float y) { return y == 0.0f || !std::isfinite(y) ? 0.0f : x / y; };
  return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}
}  // namespace

Transform::Transform() = default;
Transform::~Transform() = default;

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

void Transform::RemoveChild(Transform* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  // Setting the same parent again does nothing, so the sibling order stays as it is.
  if (parent == parent_) return;
  if (gameObject() && gameObject()->tearingDown_) return;  // leaves with its dying hierarchy
  // A cycle would make every walk up parent_, such as root() or position(), run forever.
  if (parent && parent->IsChildOf(this)) {
    LogError("cannot parent an object under itself or its children", Name());
    return;
  }
  if (parent && parent->gameObject() && parent->gameObject()->tearingDown_) {
    LogError("cannot parent under an object being destroyed", Name());
    return;
  }
  // Read the world placement while the old parent is still linked; after the relink these calls
  // would go through the new one.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  if (parent_) parent_->RemoveChild(this);
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) {
    if (parent_) {
      localPosition_ = parent_->InverseTransformPoint(wp);
      localRotation_ = (Quaternion::Inverse(parent_->rotation()) * wr).normalized();
      Vector3 ps = parent_->lossyScale();
      // Where the parent scale is 0 the world scale is kept, unlike SafeDivide, so the object does
      // not collapse to 0 for good. World (6, 3, 2) under parent scale (2, 0, 4) becomes local (3,
      // 3, 0.5).
      auto keep = [](float w, float p) { return p == 0.0f || !std::isfinite(p) ? w : w / p; };
      localScale_ = Vector3(keep(ws.x, ps.x), keep(ws.y, ps.y), keep(ws.z, ps.z));
    } else {
      localPosition_ = wp;
      localRotation_ = wr.normalized();
      localScale_ = ws;
    }
  }
  MarkChanged();
  SceneObject* o = gameObject();
  if (o && !o->tearingDown_) {
    // An object's effective active state depends on its ancestors, so it is worked out again after
    // each move; a root counts as having an active parent.
    bool parentActive = parent_ ? parent_->gameObject()->activeInHierarchy() : true;
    Runtime& r = Runtime::Instance();
    r.RefreshActive(o, parentActive);
    r.FlushGraveyard();
  }
}

int Transform::GetSiblingIndex() const {
  if (parent_) {
    auto& v = parent_->children_;
    return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
  }
  // Roots are counted in the Runtime's list; one that is not found there reports 0.
  int i = 0;
  for (SceneObject* o : Runtime::Instance().RootObjects()) {
    if (o->transform() == this) return i;
    ++i;
  }
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;  // roots keep creation order
  auto& v = parent_->children_;
  auto it = std::find(v.begin(), v.end(), this);
  if (it == v.end()) return;
  v.erase(it);
  // Clamped after the erase, when the list is one shorter: in [A, B, C], moving A to 5 clamps to 2
  // and gives [B, C, A].
  index = std::clamp(index, 0, static_cast<int>(v.size()));
  v.insert(v.begin() + index, this);
}

void Transform::SetAsLastSibling() {
  if (parent_) SetSiblingIndex(static_cast<int>(parent_->children_.size()));
}

Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts are skipped, so "a//b" equals "a/b", and an empty path returns this transform.
    if (part.empty()) continue;
    const Transform* next = nullptr;
    for (Transform* ch : cur->children_)
      if (ch->gameObject() && ch->gameObject()->name == part) {
        next = ch;
        break;
      }
    // The first child with a matching name is taken and there is no backtracking: if two children
    // are named "a" and just the second holds "b", "a/b" gives null.
    if (!next) return nullptr;
    cur = next;
  }
  return const_cast<Transform*>(cur);
}

void Transform::DetachChildren() {
  // Iterate over a copy, because SetParent erases each child from children_.
  auto kids = children_;
  for (Transform* ch : kids) ch->SetParent(nullptr, true);
}

// Children are handled first, so their OnPlacementChanged hooks run before this transform's own.
void Transform::MarkChanged() {
  hasChanged = true;
  for (Transform* ch : children_) ch->MarkChanged();
  OnPlacementChanged();
}

void Transform::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkChanged();
}
void Transform::SetLocalRotation(const Quaternion& q) {
  localRotation_ = q.normalized();
  MarkChanged();
}
void Transform::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkChanged();
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(const Vector3& p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  MarkChanged();
}

Quaternion Transform::rotation() const {
  return parent_ ? Quaternion(parent_->rotation() * localRotation_) : localRotation_;
}

void Transform::SetRotation(const Quaternion& q) {
  localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * q).normalized() : q.normalized();
  MarkChanged();
}

Vector3 Transform::lossyScale() const {
  return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * q).normalized() : q.normalized();
  MarkChanged();
}

void Transform::SetForward(const Vector3& dir) {
  if (Vector3::Normalize(dir).sqrMagnitude() == 0.0f) return;
  SetRotation(Quaternion::LookRotation(dir, Vector3::up()));
}

// Scale, then rotate, then offset, then repeat in the parent. With no rotation, scale 2 and
// position (5, 0, 0), local (1, 0, 0) becomes (7, 0, 0).
Vector3 Transform::TransformPoint(const Vector3& local) const {
  Vector3 p = localPosition_ + localRotation_ * Vector3::Scale(localScale_, local);
  return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint from the root down: the parents first, then offset, rotation and scale.
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  Vector3 q = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vector3 d = Quaternion::Inverse(localRotation_) * Vector3(q - localPosition_);
  return SafeDivide(d, localScale_);
}

// Leaves out the positions but keeps the scales, whereas TransformDirection applies rotation
// alone.
Vector3 Transform::TransformVector(const Vector3& local) const {
  Vector3 v = localRotation_ * Vector3::Scale(localScale_, local);
  return parent_ ? parent_->TransformVector(v) : v;
}

void Transform::Translate(const Vector3& delta, Space relativeTo) {
  SetPosition(position() + (relativeTo == Space::Self ? TransformDirection(delta) : delta));
}

void Transform::Rotate(const Vector3& eulers, Space relativeTo) {
  Quaternion e = Quaternion::Euler(eulers);
  // Multiplying on the right turns about the transform's own axes, on the left about the world
  // axes.
  if (relativeTo == Space::Self)
    SetLocalRotation(localRotation_ * e);
  else
    SetRotation(e * rotation());
}

void Transform::Rotate(const Vector3& axis, float angleDeg, Space relativeTo) {
  if (relativeTo == Space::Self)
    SetLocalRotation(localRotation_ * Quaternion::AngleAxis(angleDeg, axis));
  else
    SetRotation(Quaternion::AngleAxis(angleDeg, axis) * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float angleDeg) {
  Quaternion q = Quaternion::AngleAxis(angleDeg, axis);
  // The position swings around the point first, then the rotation turns by the same amount, so the
  // object keeps its facing relative to the point.
  Vector3 p = position();
  SetPosition(point + q * Vector3(p - point));
  SetRotation(q * rotation());
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& worldUp) {
  Vector3 dir = worldTarget - position();
  if (Vector3::Normalize(dir).sqrMagnitude() == 0.0f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

}  // namespace engine
