/*
 * Merges pieces of skinned meshes into one mesh that is driven by a single skeleton. Bones are
 * matched to the skeleton by name, and each piece then appends its own run of bones, bind poses
 * and vertices, with its indices shifted by the lengths reached so far. Each piece yields one
 * sub-mesh in input order, empty if it has no usable geometry, so sub-mesh numbers match piece
 * numbers. Bones are not merged between pieces: two pieces naming the same bone give two entries.
 */
#include "engine/render/MeshCombine.h"

#include <functional>
#include <map>

#include "engine/Log.h"
#include "engine/SceneObject.h"

namespace engine::render {

CombinedSkin CombineSkinnedParts(const std::vector<CombinePart>& parts, Transform* skeletonRoot,
                                 const std::string& meshName) {
  CombinedSkin out;
  out.mesh = std::make_shared<Mesh>();
  out.mesh->name = meshName;
  std::map<std::string, Transform*, std::less<>> byName;
  std::function<void(Transform*)> index = [&](Transform* t) {
    if (!t) return;
    // emplace keeps the first entry, so with duplicate names the transform met first, parents
    // before children, is used.
    byName.emplace(t->Name(), t);
    for (Transform* c : t->children()) index(c);
  };
  index(skeletonRoot);

  Mesh& m = *out.mesh;
  for (const CombinePart& part : parts) {
    const Mesh* src = part.mesh.get();
    const int boneBase = static_cast<int>(out.bones.size());
    for (const std::string& bone : part.boneNames) {
      auto it = byName.find(bone);
      if (it == byName.end()) {
        LogWarning("mesh combine: bone " + bone + " is not in the skeleton; bound to its root",
                   skeletonRoot ? skeletonRoot->Name() : std::string());
        out.bones.emplace_back(skeletonRoot);
      } else {
        out.bones.emplace_back(it->second);
      }
    }
    // One bind pose is added per bone name even for a piece skipped below, so bindposes stays
    // parallel to out.bones.
    for (size_t i = 0; i < part.boneNames.size(); ++i)
      m.bindposes.push_back(src && i < src->bindposes.size() ? src->bindposes[i] : Matrix4x4(1.0f));
    if (!src || part.subMeshIndex < 0 || part.subMeshIndex >= src->subMeshCount()) {
      if (src) LogWarning("mesh combine: " + src->name + " has no sub-mesh " + std::to_string(part.subMeshIndex));
      m.subMeshes.emplace_back();
      continue;
    }
    const int vertexBase = m.vertexCount();
    const size_t n = src->vertices.size();
    // The whole vertex list is copied even though one sub-mesh is used, so the source's indices
    // need only a constant shift.
    m.vertices.insert(m.vertices.end(), src->vertices.begin(), src->vertices.end());
    // Lists of the combined mesh stay one entry per vertex: a piece without one gets defaults.
    auto extend = [&](auto& dst, const auto& from, auto fill) {
      if (from.size() == n) dst.insert(dst.end(), from.begin(), from.end());
      else dst.resize(dst.size() + n, fill);
    };
    extend(m.normals, src->normals, Vector3());
    extend(m.uv, src->uv, Vector2());
    const size_t weightsAt = m.boneWeights.size();
    // A piece without weights follows its own first bone at full weight.
    extend(m.boneWeights, src->boneWeights, BoneWeight{boneBase, boneBase, boneBase, boneBase, 1.0f, 0.0f, 0.0f, 0.0f});
    if (src->boneWeights.size() == n) {
      const int boneCount = static_cast<int>(part.boneNames.size());
      for (size_t i = weightsAt; i < m.boneWeights.size(); ++i) {
        BoneWeight& w = m.boneWeights[i];
        // Indices are local to the piece: with boneBase 10 and 4 bones, 2 becomes 12, while 7 is
        // out of range and becomes 10.
        for (int* b : {&w.boneIndex0, &w.boneIndex1, &w.boneIndex2, &w.boneIndex3})
          *b = boneBase + (*b >= 0 && *b < boneCount ? *b : 0);
      }
    }
    std::vector<int> tris;
    tris.reserve(src->subMeshes[static_cast<size_t>(part.subMeshIndex)].size());
    for (int v : src->subMeshes[static_cast<size_t>(part.subMeshIndex)])
      if (v >= 0 && static_cast<size_t>(v) < n) tris.push_back(vertexBase + v);
    m.subMeshes.push_back(std::move(tris));
  }
  // Mixed lists (some pieces without normals or uvs) keep their defaults; all-empty stay empty.
  auto dropIfUnused = [&](auto& list, auto pred) {
    bool any = false;
    for (const CombinePart& p : parts) any = any || (p.mesh && pred(*p.mesh));
    if (!any) list.clear();
  };
  // Runs after all pieces are in, since a later piece may be the first to supply a list.
  dropIfUnused(m.normals, [](const Mesh& s) { return !s.normals.empty(); });
  dropIfUnused(m.uv, [](const Mesh& s) { return !s.uv.empty(); });
  dropIfUnused(m.boneWeights, [](const Mesh& s) { return !s.boneWeights.empty(); });
  return out;
}

}  // namespace engine::render
