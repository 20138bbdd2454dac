// Combining the meshes of several skinned pieces into one mesh for one skinned renderer.
//
// Each piece adds one of its sub-meshes as a sub-mesh of its own (its vertex indices offset by
// the vertices before it). Its bone names are looked up below the skeleton root (the root
// itself included, depth first, the first object of a name wins) and appended to the bone list;
// a name the skeleton lacks binds to the skeleton root, with a log line, so that the piece's bone
// indices keep pointing at its own bones. Every bone index of a piece is offset by the number of
// bones appended before it, and the piece's bind poses are appended in the same order (identity
// where it has fewer than bones). The pieces' own transforms are not applied.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Renderer.h"

namespace engine::render {

struct CombinePart {
  std::shared_ptr<Mesh> mesh;
  int subMeshIndex = 0;
  std::vector<std::string> boneNames;
};

struct CombinedSkin {
  std::shared_ptr<Mesh> mesh;
  std::vector<Ref<Transform>> bones;
};

CombinedSkin CombineSkinnedParts(const std::vector<CombinePart>& parts, Transform* skeletonRoot,
                                 const std::string& meshName = "Combined");

}  // namespace engine::render
