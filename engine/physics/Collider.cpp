/*
 * Implements the shared life cycle of colliders and the Bullet shapes of the box, sphere, capsule
 * and mesh kinds. The base class owns a Body, registers itself with PhysicsWorld for its lifetime
 * and passes enabling and disabling on as a wish to be in the world. Each kind supplies a pair
 * that must agree: CurrentShapeKey captures the fields a shape depends on, and BuildShape makes
 * the shape from those fields and a scale, returning the scaled center as an offset. A field read
 * by BuildShape but left out of the key would let different shapes compare equal.
 */
#include "engine/physics/Collider.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/Transform.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::physics {

namespace {
// Shapes smaller than this are kept at this size so Bullet never sees zero extents.
constexpr float kMinExtent = 1e-4f;

float Finite(float v, float fallback = 0.0f) { return std::isfinite(v) ? v : fallback; }
// Takes a size of either sign: -2 gives 2, while 0 and NaN give the minimum.
float Extent(float v) { return std::max(std::fabs(Finite(v)), kMinExtent); }
}  // namespace

// Compares the floats exactly, without a tolerance, so the smallest edit counts as a change. A NaN
// slot makes a key unequal even to itself.
bool Collider::ShapeKey::operator==(const ShapeKey& o) const {
  if (version != o.version) return false;
  for (int i = 0; i < 8; ++i)
    if (v[i] != o.v[i]) return false;
  return true;
}

// The body exists before Track runs, but the derived class does not: a virtual call to
// CurrentShapeKey or BuildShape from Track would not reach the override.
Collider::Collider() : body_(std::make_unique<Body>()) { PhysicsWorld::Get().Track(this); }

// Runs while body_ is still alive but the derived part is already gone. After OnDestroy this is a
// second Untrack for the same collider.
Collider::~Collider() { PhysicsWorld::Get().Untrack(this); }

bool Collider::inWorld() const { return body_->inWorld; }

void Collider::GetBounds(Vector3* min, Vector3* max) const {
  Vector3 lo, hi;
  // Outside the world there is no placed shape to measure, so both corners keep their default
  // values. Either output pointer may be null.
  if (body_->inWorld && body_->object && body_->shape) {
    btVector3 a, b;
    body_->shape->getAabb(body_->object->getWorldTransform(), a, b);
    lo = FromBt(a);
    hi = FromBt(b);
  }
  if (min) *min = lo;
  if (max) *max = hi;
}

void Collider::OnEnable() { PhysicsWorld::Get().SetWanted(this, true); }
void Collider::OnDisable() { PhysicsWorld::Get().SetWanted(this, false); }
void Collider::OnDestroy() { PhysicsWorld::Get().Untrack(this); }

// Box -------------------------------------------------------------------------------------------

Collider::ShapeKey BoxCollider::CurrentShapeKey() const {
  ShapeKey k;
  k.v[0] = size.x, k.v[1] = size.y, k.v[2] = size.z;
  k.v[3] = center.x, k.v[4] = center.y, k.v[5] = center.z;
  return k;
}

std::shared_ptr<btCollisionShape> BoxCollider::BuildShape(const Vector3& s, Vector3* offset) const {
  *offset = Vector3::Scale(center, s);
  // The minimum applies to the full size before halving, so a flat box of height 0 gets a half
  // extent of 0.00005.
  btVector3 half(Extent(size.x * s.x) * 0.5f, Extent(size.y * s.y) * 0.5f, Extent(size.z * s.z) * 0.5f);
  auto shape = std::make_shared<btBoxShape>(half);
  shape->setMargin(0.0f);
  return shape;
}

// Sphere ----------------------------------------------------------------------------------------

Collider::ShapeKey SphereCollider::CurrentShapeKey() const {
  ShapeKey k;
  k.v[0] = radius;
  k.v[3] = center.x, k.v[4] = center.y, k.v[5] = center.z;
  return k;
}

std::shared_ptr<btCollisionShape> SphereCollider::BuildShape(const Vector3& s, Vector3* offset) const {
  *offset = Vector3::Scale(center, s);
  // A Bullet sphere has one radius, so the largest axis wins: radius 0.5 at scale (1, 3, 2)
  // becomes 1.5.
  float r = Extent(radius * std::max({s.x, s.y, s.z}));
  return std::make_shared<btSphereShape>(r);
}

// Capsule ---------------------------------------------------------------------------------------

Collider::ShapeKey CapsuleCollider::CurrentShapeKey() const {
  ShapeKey k;
  k.v[0] = radius, k.v[1] = height, k.v[2] = static_cast<float>(direction);
  k.v[3] = center.x, k.v[4] = center.y, k.v[5] = center.z;
  return k;
}

std::shared_ptr<btCollisionShape> CapsuleCollider::BuildShape(const Vector3& s, Vector3* offset) const {
  *offset = Vector3::Scale(center, s);
  // Axis 0, 1 or 2 is x, y or z. Height scales along that axis and the radius by the larger of the
  // other two.
  int axis = std::clamp(direction, 0, 2);
  float along = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
  float across = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
  float r = Extent(radius * across);
  float h = std::fabs(Finite(height)) * along;
  // Bullet takes the length of the middle part without the caps: height 2 and radius 0.5 leave 1.
  // A height below the diameter gives 0, which is a sphere.
  float cylinder = std::max(h - 2.0f * r, 0.0f);
  if (axis == 0) return std::make_shared<btCapsuleShapeX>(r, cylinder);
  if (axis == 2) return std::make_shared<btCapsuleShapeZ>(r, cylinder);
  return std::make_shared<btCapsuleShape>(r, cylinder);
}

// Mesh ------------------------------------------------------------------------------------------

struct MeshCollider::MeshData {
  btTriangleMesh triangles{true, false};
  std::unique_ptr<btBvhTriangleMeshShape> shape;
};

MeshCollider::MeshCollider() = default;
MeshCollider::~MeshCollider() = default;

bool MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> indices) {
  // The version rises and the old mesh goes before any check, so a rejected mesh leaves the
  // collider empty rather than with its former geometry.
  ++version_;
  mesh_.reset();
  vertices_.clear();
  indices_.clear();
  if (indices.size() % 3 != 0) {
    LogError("mesh collider: index count is not a multiple of 3", gameObject() ? Name() : "");
    return false;
  }
  for (int i : indices)
    if (i < 0 || static_cast<size_t>(i) >= vertices.size()) {
      LogError("mesh collider: index out of range", gameObject() ? Name() : "");
      return false;
    }
  for (const auto& v : vertices)
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
      LogError("mesh collider: vertex is not finite", gameObject() ? Name() : "");
      return false;
    }
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  // No triangles is a valid way to clear the mesh; BuildShape then returns null.
  if (indices_.empty()) return true;
  auto data = std::make_shared<MeshData>();
  for (size_t i = 0; i + 2 < indices_.size(); i += 3)
    data->triangles.addTriangle(ToBt(vertices_[indices_[i]]), ToBt(vertices_[indices_[i + 1]]),
                                ToBt(vertices_[indices_[i + 2]]), false);
  // The tree is built once here at scale 1, so a change of scale needs just a new wrapper in
  // BuildShape.
  data->shape = std::make_unique<btBvhTriangleMeshShape>(&data->triangles, true, true);
  mesh_ = std::move(data);
  return true;
}

Collider::ShapeKey MeshCollider::CurrentShapeKey() const {
  ShapeKey k;
  // The version stands in for the geometry, which avoids comparing whole vertex lists; setting
  // identical data again still changes the key.
  k.version = version_;
  k.v[3] = center.x, k.v[4] = center.y, k.v[5] = center.z;
  return k;
}

std::shared_ptr<btCollisionShape> MeshCollider::BuildShape(const Vector3& s, Vector3* offset) const {
  *offset = Vector3::Scale(center, s);
  if (!mesh_) return nullptr;
  btVector3 scale(Extent(s.x), Extent(s.y), Extent(s.z));
  auto scaled = new btScaledBvhTriangleMeshShape(mesh_->shape.get(), scale);
  // The scaled shape refers to the shared mesh; keep the mesh alive with it.
  std::shared_ptr<MeshData> keep = mesh_;
  // The deleter holds its own reference, so a shape still in use after SetMesh has replaced mesh_
  // keeps the old triangles until it is deleted.
  return std::shared_ptr<btCollisionShape>(scaled, [keep](btCollisionShape* p) { delete p; });
}

}  // namespace engine::physics
