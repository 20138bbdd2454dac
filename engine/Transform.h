// Placement in the hierarchy: local position, rotation and scale relative to the parent, the
// parent and ordered children. Left-handed, Y up, +Z forward; Euler angles in degrees applied
// Z, then X, then Y, read back in [0, 360). Subclass it (rect transforms) through
// SceneObject::ReplaceTransform.
#pragma once
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

enum class Space { World, Self };

class Transform : public Component {
 public:
  Transform();
  ~Transform() override;

  // Hierarchy -------------------------------------------------------------------------------
  Transform* parent() const { return parent_; }
  Transform* root();
  int childCount() const { return static_cast<int>(children_.size()); }
  // Null for an index out of range.
  Transform* GetChild(int index) const;
  const std::vector<Transform*>& children() const { return children_; }
  // Keeps the world placement by default; otherwise keeps the local values. Refuses (with an
  // error line) to parent an object under itself or its descendants.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped to the sibling range
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  bool IsChildOf(const Transform* other) const;  // true for itself too
  // A descendant by path "a/b/c" relative to this transform, inactive objects included.
  Transform* Find(std::string_view path) const;
  // Moves every child to the root, keeping its world placement.
  void DetachChildren();

  // Local placement -------------------------------------------------------------------------
  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& p);
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& q);
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(const Vector3& s);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

  // World placement -------------------------------------------------------------------------
  Vector3 position() const;
  void SetPosition(const Vector3& p);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
  // World scale as the product of the local scales (no skew).
  Vector3 lossyScale() const;
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 right() const { return rotation() * Vector3::right(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  // Turns the transform so that +Z points along `dir`; a zero direction keeps the rotation.
  void SetForward(const Vector3& dir);

  // Points and directions -------------------------------------------------------------------
  Vector3 TransformPoint(const Vector3& local) const;
  // Zero scale components map to 0 instead of dividing by zero.
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
  Vector3 TransformVector(const Vector3& local) const;

  // Motion ----------------------------------------------------------------------------------
  void Translate(const Vector3& delta, Space relativeTo = Space::Self);
  void Rotate(const Vector3& eulers, Space relativeTo = Space::Self);
  void Rotate(const Vector3& axis, float angleDeg, Space relativeTo = Space::Self);
  void RotateAround(const Vector3& point, const Vector3& axis, float angleDeg);
  // Turns +Z toward the target point; a target at the position keeps the rotation.
  void LookAt(const Vector3& worldTarget, const Vector3& worldUp = Vector3::up());
  void LookAt(const Transform& target, const Vector3& worldUp = Vector3::up()) {
    LookAt(target.position(), worldUp);
  }

  // Set whenever the placement of this transform (or of a parent) changed; cleared by readers.
  bool hasChanged = false;

 protected:
  // Called after any local placement change (subclasses recompute derived state).
  virtual void OnPlacementChanged() {}

 private:
  friend class SceneObject;
  friend class Runtime;
  void MarkChanged();
  void RemoveChild(Transform* child);

  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

}  // namespace engine
