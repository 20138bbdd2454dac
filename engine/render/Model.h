// Models read from glTF 2.0 files (".gltf" JSON with embedded buffers, or ".glb" binary): the
// meshes with their sub-meshes (one per triangle primitive), the skins with their bone names,
// root bone and bind poses, and the animation clips with their names and lengths.
//
// Everything read from the file is checked before use: every index into the file's lists
// (accessors, buffer views, buffers, nodes, meshes, skins), every accessor's byte range against
// its buffer view and buffer, every vertex index against its primitive's vertex count and every
// joint index against its skin. A file that fails any check is refused as a whole with the
// reason; nothing outside the file is read (external buffer and image files are refused).
// Positions, normals and matrices are kept as the file stores them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {
class Asset;
}

namespace engine::render {

struct Skin {
  std::string name;
  std::vector<std::string> boneNames;  // in the order of the meshes' bone indices
  std::string rootBone;                // the skeleton root's name ("" when the file names none)
  std::vector<Matrix4x4> bindposes;    // one per bone (identity when the file gives none)
};

struct AnimationClip {
  std::string name;
  float length = 0.0f;  // seconds: the latest key time of the clip
};

class Model {
 public:
  static constexpr size_t kMaxVertices = 1u << 20;  // per mesh
  static constexpr size_t kMaxIndices = 1u << 22;   // per mesh
  static constexpr size_t kMaxBones = 1024;         // per skin
  static constexpr size_t kMaxItems = 4096;         // meshes, skins, clips, nodes

  std::string name;
  std::vector<std::shared_ptr<Mesh>> meshes;
  // Per mesh: the index of the skin its node uses, or -1.
  std::vector<int> meshSkins;
  std::vector<Skin> skins;
  std::vector<std::shared_ptr<AnimationClip>> clips;

  // By name; the first mesh when `name` is empty; null when none.
  std::shared_ptr<Mesh> FindMesh(const std::string& meshName) const;
  // The skin of a mesh of this model (null when it has none).
  const Skin* SkinOf(const Mesh* mesh) const;
  std::shared_ptr<AnimationClip> FindClip(const std::string& clipName) const;
};

// True when the bytes begin like a binary glTF file.
bool IsBinaryGltf(const uint8_t* data, size_t size);
// Reads a model; null (with `error` set) for anything that is not a sound glTF 2.0 file.
std::shared_ptr<Model> LoadGltfModel(const uint8_t* data, size_t size, const std::string& name, std::string* error);

// The decoder of mesh assets (engine/Asset.h): a glTF file becomes a MeshAsset with its model,
// JSON without the glTF "asset" member a metadata record without one; anything else, or a file
// LoadGltfModel refuses, is a failed load.
std::shared_ptr<Asset> DecodeMeshAsset(std::string name, std::vector<uint8_t> bytes, std::string* error);
// Installs DecodeMeshAsset for mesh assets. Done at start-up in every program that links this
// reader; RegisterRenderComponents calls it as well, so a program that registers the render
// components always decodes meshes. Harmless when repeated.
void RegisterMeshDecoder();

}  // namespace engine::render
