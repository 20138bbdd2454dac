// 3D colliders: components that give their object a shape in the physics world, on the object's
// layer. A collider is in the world while it is enabled and its object is active in hierarchy;
// its placement follows the transform (world position, rotation and the absolute lossy scale)
// and is brought up to date before every query and every physics step.
//
// Shapes: box (size), sphere (radius), capsule (radius, height, axis) and triangle mesh. `center`
// is an offset in the object's local space. Changing a field takes effect at the next query or
// step. A trigger (`isTrigger`) reports enter and exit of other colliders (Physics.h); whether
// ray casts see triggers is up to the query.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

class btCollisionShape;

namespace engine::physics {

class PhysicsWorld;

class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger = false;
  Vector3 center;

  // In the world now (enabled, active, with a valid shape).
  bool inWorld() const;
  // World-space bounds of the shape as last synced (zero when not in the world).
  void GetBounds(Vector3* min, Vector3* max) const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  struct Body;  // the physics side (PhysicsWorld.h)
  Body* body() const { return body_.get(); }

 protected:
  friend class PhysicsWorld;
  // Shape parameters in a fixed-size form; a change of any value rebuilds the shape.
  struct ShapeKey {
    float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint64_t version = 0;
    bool operator==(const ShapeKey& o) const;
  };
  virtual ShapeKey CurrentShapeKey() const = 0;
  // Builds the shape for the given absolute world scale; null when the parameters make no shape
  // (e.g. an empty mesh). `offset` receives the world-scaled center to apply before rotation.
  virtual std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const = 0;

 private:
  std::unique_ptr<Body> body_;
};

class BoxCollider : public Collider {
 public:
  Vector3 size{1, 1, 1};

 protected:
  ShapeKey CurrentShapeKey() const override;
  std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const override;
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;

 protected:
  ShapeKey CurrentShapeKey() const override;
  std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const override;
};

class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;  // end to end; below 2 * radius the capsule is a sphere
  int direction = 1;    // axis: 0 x, 1 y, 2 z

 protected:
  ShapeKey CurrentShapeKey() const override;
  std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const override;
};

// A static triangle mesh. Triangles are front-facing where cross(b - a, c - a) points (ray casts
// do not hit back faces). Sweeps and trigger tests see both sides.
class MeshCollider : public Collider {
 public:
  MeshCollider();
  ~MeshCollider() override;
  // Replaces the mesh; false (and no shape) when an index is out of range or the index count is
  // not a multiple of 3. Non-finite vertices are rejected too.
  bool SetMesh(std::vector<Vector3> vertices, std::vector<int> indices);
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }

 protected:
  ShapeKey CurrentShapeKey() const override;
  std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const override;

 private:
  struct MeshData;
  std::vector<Vector3> vertices_;
  std::vector<int> indices_;
  uint64_t version_ = 0;
  std::shared_ptr<MeshData> mesh_;  // shared with built shapes
};

}  // namespace engine::physics
