// Renderers as recorded state: the materials they draw with, sorting, shadows and enabled state.
// Reading `material()` gives the renderer its own copy of the shared material (once), named
// like the shared one with " (Instance)" appended, so changing it leaves other users alone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Material.h"

namespace engine::render {

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };

class Renderer : public Component {
 public:
  bool receiveShadows = true;
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  int sortingOrder = 0;
  int sortingLayerID = 0;
  bool lightProbes = true;
  bool reflectionProbes = true;

  // The first shared material (null when none).
  std::shared_ptr<Material> sharedMaterial() const;
  void SetSharedMaterial(std::shared_ptr<Material> m);
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void SetSharedMaterials(std::vector<std::shared_ptr<Material>> ms);

  // The renderer's own copy of its first material, made on first use; null without a material.
  std::shared_ptr<Material> material();
  // Replaces the first material; the one given counts as this renderer's own.
  void SetMaterial(std::shared_ptr<Material> m);
  // Own copies of every material (made where missing).
  std::vector<std::shared_ptr<Material>> materials();
  void SetMaterials(std::vector<std::shared_ptr<Material>> ms);
  // Whether slot i holds a copy this renderer made or was given as its own.
  bool IsInstance(size_t i) const { return i < owned_.size() && owned_[i]; }
  int instancesMade() const { return instancesMade_; }

  bool isVisible() const { return isActiveAndEnabled(); }

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> owned_;
  int instancesMade_ = 0;
};

// Up to four bones that move one vertex, with their weights (indices into the renderer's bones).
struct BoneWeight {
  int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
  float weight0 = 0.0f, weight1 = 0.0f, weight2 = 0.0f, weight3 = 0.0f;
};

// Geometry as recorded state: vertices with their normals, texture coordinates and bone weights
// (each list empty or one entry per vertex), sub-meshes (triangle lists of vertex indices) and
// bind poses (one inverse bind matrix per bone).
struct Mesh {
  std::string name;
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<Vector2> uv;
  std::vector<BoneWeight> boneWeights;
  std::vector<std::vector<int>> subMeshes;
  std::vector<Matrix4x4> bindposes;
  int subMeshCount() const { return static_cast<int>(subMeshes.size()); }
  int vertexCount() const { return static_cast<int>(vertices.size()); }
};

class MeshFilter : public Component {
 public:
  std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Renderer {};

class SkinnedMeshRenderer : public Renderer {
 public:
  std::shared_ptr<Mesh> sharedMesh;
  // Bones by handle: a destroyed bone reads as null.
  std::vector<Ref<Transform>> bones;
  Ref<Transform> rootBone;
  bool updateWhenOffscreen = false;
};

class LineRenderer : public Renderer {
 public:
  bool useWorldSpace = true;
  bool loop = false;
  float startWidth = 1.0f;
  float endWidth = 1.0f;
  Color startColor = Color::white();
  Color endColor = Color::white();

  int positionCount() const { return static_cast<int>(positions_.size()); }
  // Counts below 0 count as 0 and are capped at 65536; new points start at the origin.
  void SetPositionCount(int n);
  // Out-of-range indices are ignored (logged) / read as zero.
  void SetPosition(int index, const Vector3& p);
  Vector3 GetPosition(int index) const;
  void SetPositions(const std::vector<Vector3>& ps) { positions_ = ps; }
  const std::vector<Vector3>& positions() const { return positions_; }

 private:
  std::vector<Vector3> positions_;
};

}  // namespace engine::render
