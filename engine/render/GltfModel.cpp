// glTF reading over tinygltf (its one implementation in the program is compiled here).
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include <glm/gtc/type_ptr.hpp>

#include "engine/render/Model.h"

#include "engine/Asset.h"

#define TINYGLTF_IMPLEMENTATION
#include "engine/render/TinyGltf.h"

namespace engine::render {

// An empty name asks for the model's first mesh, or null when it has none. Otherwise the list is
// scanned in file order and the first match wins, so of two meshes sharing a name only the earlier
// is reachable here.
std::shared_ptr<Mesh> Model::FindMesh(const std::string& meshName) const {
  if (meshName.empty()) return meshes.empty() ? nullptr : meshes[0];
  for (auto& m : meshes)
    if (m && m->name == meshName) return m;
  return nullptr;
}

// The mesh is matched by address, not by name, so a copy of one of the model's meshes finds
// nothing. meshSkins runs parallel to meshes, with -1 for a mesh drawn without a skin, which gives
// null. The result points into the skins vector, so it lasts only while the model lives and that
// vector is left unchanged.
const Skin* Model::SkinOf(const Mesh* mesh) const {
  for (size_t i = 0; i < meshes.size() && i < meshSkins.size(); ++i)
    if (meshes[i].get() == mesh && meshSkins[i] >= 0 && static_cast<size_t>(meshSkins[i]) < skins.size())
      return &skins[static_cast<size_t>(meshSkins[i])];
  return nullptr;
}

std::shared_ptr<AnimationClip> Model::FindClip(const std::string& clipName) const {
  for (auto& c : clips)
    if (c && c->name == clipName) return c;
  return nullptr;
}

// The size test comes before memcmp so that a buffer shorter than the four-byte mark is not read
// past its end.
bool IsBinaryGltf(const uint8_t* data, size_t size) { return data && size >= 4 && std::memcmp(data, "glTF", 4) == 0; }

namespace {

namespace tg = tinygltf;

// A refusal with its reason, thrown inside the reader and turned into the error text.
struct Refused {
  std::string why;
};
// Leaves the readers by exception from any depth, lambdas included. LoadGltfModel catches Refused
// by its type, so calls have to run inside its try block; the half-built model is released as the
// stack unwinds.
[[noreturn]] void Refuse(std::string why) { throw Refused{std::move(why)}; }

// Returns a reference into the list after a range check. An absent index, which tinygltf gives as
// -1, is refused too, so callers test optional references first. Some callers drop the result and
// use the call only as a check.
template <class V>
const auto& At(const V& list, int index, const char* what) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) Refuse(std::string(what) + " index " + std::to_string(index) + " out of range");
  return list[static_cast<size_t>(index)];
}

// The accessor's values as doubles (count x components), after checking its type, its component
// types and its byte range against the buffer view and the buffer.
std::vector<double> ReadAccessor(const tg::Model& m, int index, int components, std::initializer_list<int> types,
                                 size_t maxCount, const char* what) {
  const tg::Accessor& a = At(m.accessors, index, "accessor");
  // A sparse accessor overrides some elements from a second list of indices and values. The loop
  // below does not read that list, so accepting one would return wrong data without notice.
  if (a.sparse.isSparse) Refuse(std::string(what) + ": sparse accessors are not supported");
  if (tg::GetNumComponentsInType(static_cast<uint32_t>(a.type)) != components)
    Refuse(std::string(what) + ": accessor has the wrong element type");
  bool typeOk = false;
  for (int t : types) typeOk = typeOk || t == a.componentType;
  if (!typeOk) Refuse(std::string(what) + ": accessor has the wrong component type");
  // The count comes from the file, so it is capped before anything is allocated for it.
  if (a.count > maxCount) Refuse(std::string(what) + ": too many elements (" + std::to_string(a.count) + ")");
  std::vector<double> out;
  // Returning here also keeps a.count - 1 below from wrapping round to a huge number.
  if (a.count == 0) return out;
  const tg::BufferView& v = At(m.bufferViews, a.bufferView, "buffer view");
  const tg::Buffer& b = At(m.buffers, v.buffer, "buffer");
  const uint64_t compSize = static_cast<uint64_t>(tg::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType)));
  const uint64_t elemSize = compSize * static_cast<uint64_t>(components);
  // A stride of 0 means tightly packed elements. With interleaved float positions and normals the
  // stride is 24 while elemSize is 12, so the third position starts 48 bytes after the first.
  const uint64_t stride = v.byteStride ? static_cast<uint64_t>(v.byteStride) : elemSize;
  if (stride < elemSize) Refuse(std::string(what) + ": byte stride shorter than an element");
  // All sizes below are far from overflowing 64 bits: counts are capped and offsets come from
  // the file as size_t; each sum is checked against the buffer before use.
  if (v.byteOffset > b.data.size() || v.byteLength > b.data.size() - v.byteOffset)
    Refuse(std::string(what) + ": buffer view outside its buffer");
  // The last element needs only its own bytes, not a full stride: three float positions at stride
  // 24 need 24 * 2 + 12 = 60 bytes after the accessor's offset, not 72.
  const uint64_t need = static_cast<uint64_t>(a.byteOffset) + stride * (a.count - 1) + elemSize;
  if (a.byteOffset > v.byteLength || need > v.byteLength) Refuse(std::string(what) + ": accessor outside its buffer view");
  const uint8_t* base = b.data.data() + v.byteOffset + a.byteOffset;
  out.reserve(a.count * static_cast<size_t>(components));
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* e = base + stride * i;
    for (int c = 0; c < components; ++c) {
      const uint8_t* p = e + compSize * static_cast<uint64_t>(c);
      double d = 0;
      switch (a.componentType) {
        // Multi-byte values go through memcpy because a byte offset from the file need not be
        // aligned for the type.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); d = f; break; }
        // Normalized integers are scaled to the range 0 to 1: a byte of 255 becomes 1.0 and 51
        // becomes 0.2.
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: d = *p; if (a.normalized) d /= 255.0; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t u; std::memcpy(&u, p, 2); d = u; if (a.normalized) d /= 65535.0; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t u; std::memcpy(&u, p, 4); d = u; break; }
        default: Refuse(std::string(what) + ": unsupported component type");
      }
      // NaN has to be stopped here, because comparisons with it are false and it would slip
      // through checks such as the negative key time test in Build.
      if (!std::isfinite(d)) Refuse(std::string(what) + ": value is not a finite number");
      out.push_back(d);
    }
  }
  return out;
}

constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kUByte = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
constexpr int kUShort = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
constexpr int kUInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;

std::vector<Matrix4x4> ReadMatrices(const tg::Model& m, int index, size_t count, const char* what) {
  // No accessor means identity for each bone, the glTF default for absent inverse bind matrices.
  // An accessor that is present must match the bone count exactly: a skin of 2 joints needs 32
  // floats.
  if (index < 0) return std::vector<Matrix4x4>(count, Matrix4x4(1.0f));
  auto v = ReadAccessor(m, index, 16, {kFloat}, Model::kMaxBones, what);
  if (v.size() != count * 16) Refuse(std::string(what) + ": one matrix per bone expected");
  std::vector<Matrix4x4> out(count);
  for (size_t i = 0; i < count; ++i) {
    float f[16];
    for (int k = 0; k < 16; ++k) f[k] = static_cast<float>(v[i * 16 + static_cast<size_t>(k)]);
    out[i] = glm::make_mat4(f);  // glTF matrices are column-major, as GLM's
  }
  return out;
}

// Appends the primitives of one glTF mesh to shared vertex lists, while each primitive becomes its
// own sub-mesh. jointLimit is the bone count of the skin the mesh is drawn with, or 0 without one,
// in which case any joint index is refused.
std::shared_ptr<Mesh> ReadMesh(const tg::Model& m, const tg::Mesh& src, size_t meshIndex, size_t jointLimit) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = src.name.empty() ? "mesh" + std::to_string(meshIndex) : src.name;
  size_t indexTotal = 0;
  bool anyJoints = false;
  for (const tg::Primitive& p : src.primitives) {
    if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) Refuse(mesh->name + ": only triangle primitives are supported");
    auto pos = p.attributes.find("POSITION");
    if (pos == p.attributes.end()) Refuse(mesh->name + ": a primitive has no positions");
    auto xyz = ReadAccessor(m, pos->second, 3, {kFloat}, Model::kMaxVertices, "positions");
    const size_t n = xyz.size() / 3;
    const size_t base = mesh->vertices.size();
    if (base + n > Model::kMaxVertices) Refuse(mesh->name + ": too many vertices");
    // An absent attribute gives an empty list, and the rest of the loop tells absent from present
    // by that. A present one must hold n entries, which keeps the per-vertex indexing below in
    // range.
    auto optional = [&](const char* attr, int comps, std::initializer_list<int> types) -> std::vector<double> {
      auto it = p.attributes.find(attr);
      if (it == p.attributes.end()) return {};
      auto v = ReadAccessor(m, it->second, comps, types, Model::kMaxVertices, attr);
      if (v.size() != n * static_cast<size_t>(comps)) Refuse(mesh->name + ": " + attr + " count differs from the positions");
      return v;
    };
    auto nrm = optional("NORMAL", 3, {kFloat});
    auto uv = optional("TEXCOORD_0", 2, {kFloat, kUByte, kUShort});
    auto joints = optional("JOINTS_0", 4, {kUByte, kUShort});
    auto weights = optional("WEIGHTS_0", 4, {kFloat, kUByte, kUShort});
    // The vertex loop reads weights whenever joints is not empty, so one without the other would
    // index an empty list.
    if (joints.empty() != weights.empty()) Refuse(mesh->name + ": joints and weights come together");
    // The lists of a mesh stay one entry per vertex: a primitive missing a list that an earlier
    // one had (or the reverse) is refused.
    auto sameShape = [&](bool has, size_t have) {
      // The first primitive, with base 0, is free to set the shape. Later, have == base means the
      // list has been filled so far: with 100 vertices and 100 normals stored, a primitive without
      // normals gives true != false and is refused.
      if (base > 0 && (have == base) != has) Refuse(mesh->name + ": primitives differ in their vertex attributes");
    };
    sameShape(!nrm.empty(), mesh->normals.size());
    sameShape(!uv.empty(), mesh->uv.size());
    sameShape(!joints.empty(), mesh->boneWeights.size());
    for (size_t i = 0; i < n; ++i) {
      mesh->vertices.emplace_back(static_cast<float>(xyz[3 * i]), static_cast<float>(xyz[3 * i + 1]), static_cast<float>(xyz[3 * i + 2]));
      if (!nrm.empty())
        mesh->normals.emplace_back(static_cast<float>(nrm[3 * i]), static_cast<float>(nrm[3 * i + 1]), static_cast<float>(nrm[3 * i + 2]));
      if (!uv.empty()) mesh->uv.emplace_back(static_cast<float>(uv[2 * i]), static_cast<float>(uv[2 * i + 1]));
      if (!joints.empty()) {
        anyJoints = true;
        BoneWeight w;
        // The pointer arrays let one loop fill the separately named index and weight fields.
        int* idx[4] = {&w.boneIndex0, &w.boneIndex1, &w.boneIndex2, &w.boneIndex3};
        float* wt[4] = {&w.weight0, &w.weight1, &w.weight2, &w.weight3};
        for (int k = 0; k < 4; ++k) {
          double j = joints[4 * i + static_cast<size_t>(k)];
          // All four slots are checked, even those of zero weight, so each stored index names a
          // bone of the skin.
          if (j >= static_cast<double>(jointLimit)) Refuse(mesh->name + ": joint index " + std::to_string(static_cast<long long>(j)) + " outside its skin");
          *idx[k] = static_cast<int>(j);
          *wt[k] = static_cast<float>(weights[4 * i + static_cast<size_t>(k)]);
        }
        mesh->boneWeights.push_back(w);
      }
    }
    std::vector<int> tris;
    if (p.indices >= 0) {
      auto idx = ReadAccessor(m, p.indices, 1, {kUByte, kUShort, kUInt}, Model::kMaxIndices, "indices");
      tris.reserve(idx.size());
      for (double d : idx) {
        // Indices in the file count from the primitive's own first vertex. After a first primitive
        // of 100 vertices, index 5 of the next is stored as 105. The test against n comes before
        // the shift, so a primitive cannot refer to vertices of a later one.
        if (d >= static_cast<double>(n)) Refuse(mesh->name + ": vertex index " + std::to_string(static_cast<long long>(d)) + " out of range");
        tris.push_back(static_cast<int>(base + static_cast<size_t>(d)));
      }
    } else {
      // Without an index list the vertices are taken in order, 0 1 2 and then 3 4 5, so the
      // multiple of 3 rule below applies to the vertex count.
      for (size_t i = 0; i < n; ++i) tris.push_back(static_cast<int>(base + i));
    }
    if (tris.size() % 3 != 0) Refuse(mesh->name + ": a triangle list whose length is not a multiple of 3");
    indexTotal += tris.size();
    // ReadAccessor caps a single accessor; this caps the sum over the primitives of the mesh.
    if (indexTotal > Model::kMaxIndices) Refuse(mesh->name + ": too many indices");
    mesh->subMeshes.push_back(std::move(tris));
  }
  if (anyJoints && jointLimit == 0) Refuse(mesh->name + ": bone weights without a skin");
  return mesh;
}

// Turns the parsed file into a Model, or throws Refused. The order counts: skins need the parent
// table to find their root, and meshes need finished skins for the joint limit and the bind poses.
std::shared_ptr<Model> Build(const tg::Model& m, const std::string& name) {
  for (size_t count : {m.meshes.size(), m.skins.size(), m.animations.size(), m.nodes.size(), m.accessors.size()})
    if (count > Model::kMaxItems) Refuse("too many items in the file");
  auto model = std::make_shared<Model>();
  model->name = name;

  // Parents of nodes (children indices checked), to find a skin's topmost joint.
  std::vector<int> parent(m.nodes.size(), -1);
  for (size_t i = 0; i < m.nodes.size(); ++i)
    for (int c : m.nodes[i].children) {
      At(m.nodes, c, "child node");
      // Nodes that no other node lists as a child keep -1.
      parent[static_cast<size_t>(c)] = static_cast<int>(i);
    }
  auto nodeName = [&](int i) {
    const tg::Node& n = At(m.nodes, i, "node");
    return n.name.empty() ? "node" + std::to_string(i) : n.name;
  };

  for (size_t s = 0; s < m.skins.size(); ++s) {
    const tg::Skin& src = m.skins[s];
    if (src.joints.size() > Model::kMaxBones) Refuse("skin with too many bones");
    Skin skin;
    skin.name = src.name.empty() ? "skin" + std::to_string(s) : src.name;
    std::vector<bool> isJoint(m.nodes.size(), false);
    for (int j : src.joints) {
      // nodeName also checks the index, so it has to run before j is used to index isJoint here
      // and parent below.
      skin.boneNames.push_back(nodeName(j));
      isJoint[static_cast<size_t>(j)] = true;
    }
    if (src.skeleton >= 0) {
      skin.rootBone = nodeName(src.skeleton);
    } else {
      // Takes the first listed joint whose parent is not itself a joint of this skin. For joints
      // 4, 2, 3 where node 2 is the parent of 3 and 3 the parent of 4, joint 4 is passed over and
      // node 2 becomes the root.
      for (int j : src.joints) {
        int p = parent[static_cast<size_t>(j)];
        if (p < 0 || !isJoint[static_cast<size_t>(p)]) {
          skin.rootBone = nodeName(j);
          break;
        }
      }
    }
    skin.bindposes = ReadMatrices(m, src.inverseBindMatrices, src.joints.size(), "inverse bind matrices");
    model->skins.push_back(std::move(skin));
  }

  // The skin each mesh is drawn with: that of the first node showing it with a skin.
  std::vector<int> skinOf(m.meshes.size(), -1);
  for (const tg::Node& n : m.nodes) {
    if (n.mesh >= 0) At(m.meshes, n.mesh, "mesh");
    if (n.skin >= 0) At(m.skins, n.skin, "skin");
    // The < 0 test keeps the first skin found; a later node showing the same mesh with another
    // skin changes nothing.
    if (n.mesh >= 0 && n.skin >= 0 && skinOf[static_cast<size_t>(n.mesh)] < 0) skinOf[static_cast<size_t>(n.mesh)] = n.skin;
  }
  for (size_t i = 0; i < m.meshes.size(); ++i) {
    int s = skinOf[i];
    size_t joints = s >= 0 ? model->skins[static_cast<size_t>(s)].boneNames.size() : 0;
    auto mesh = ReadMesh(m, m.meshes[i], i, joints);
    if (s >= 0) mesh->bindposes = model->skins[static_cast<size_t>(s)].bindposes;
    model->meshes.push_back(std::move(mesh));
    // Pushed for skinless meshes too, as -1, to keep this list parallel to meshes for SkinOf.
    model->meshSkins.push_back(s);
  }

  for (size_t a = 0; a < m.animations.size(); ++a) {
    const tg::Animation& src = m.animations[a];
    auto clip = std::make_shared<AnimationClip>();
    clip->name = src.name.empty() ? "clip" + std::to_string(a) : src.name;
    // Channels are only checked for valid references; nothing from them is stored. A channel
    // without a target node is accepted.
    for (const tg::AnimationChannel& ch : src.channels) {
      At(src.samplers, ch.sampler, "animation sampler");
      if (ch.target_node >= 0) At(m.nodes, ch.target_node, "animated node");
    }
    // Only the key times are read, to find the clip's length as the latest key over all samplers:
    // samplers ending at 1.5 and 2.0 give 2.0.
    for (const tg::AnimationSampler& smp : src.samplers) {
      auto times = ReadAccessor(m, smp.input, 1, {kFloat}, Model::kMaxIndices, "key times");
      for (double t : times) {
        if (t < 0) Refuse(clip->name + ": negative key time");
        clip->length = std::max(clip->length, static_cast<float>(t));
      }
    }
    model->clips.push_back(std::move(clip));
  }
  return model;
}

// No file is read or written on the loader's behalf: models come whole from packages.
tg::FsCallbacks NoFiles() {
  // A model has to carry its buffers inside itself, since any path it names is reported as not
  // existing and reading it fails.
  tg::FsCallbacks fs{};
  fs.FileExists = [](const std::string&, void*) { return false; };
  fs.ExpandFilePath = [](const std::string& p, void*) { return p; };
  fs.ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err = "external file not allowed: " + path;
    return false;
  };
  fs.WriteWholeFile = [](std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "writing files is not allowed";
    return false;
  };
  fs.user_data = nullptr;
  return fs;
}

}  // namespace

// Returns null on failure, with the reason in *error if the caller passed one; on success *error
// is left untouched.
std::shared_ptr<Model> LoadGltfModel(const uint8_t* data, size_t size, const std::string& name, std::string* error) {
  auto fail = [&](std::string why) -> std::shared_ptr<Model> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!data || size == 0) return fail("empty glTF file");
  // The loader takes its length as an unsigned int, so a larger size would be cut short by the
  // casts below.
  if (size > UINT32_MAX) return fail("glTF file too large");
  tg::TinyGLTF loader;
  loader.SetFsCallbacks(NoFiles());
  // Images are not decoded: materials come from the content's own material assets.
  loader.SetImageLoader([](tg::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
  tg::Model m;
  std::string err, warn;
  bool ok = IsBinaryGltf(data, size)
                ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, static_cast<unsigned int>(size), "")
                : loader.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(data),
                                             static_cast<unsigned int>(size), "");
  if (!ok) return fail("bad glTF: " + (err.empty() ? std::string("unreadable") : err));
  try {
    // Only Refused becomes an error text; other exceptions, such as a failed allocation, pass on
    // to the caller.
    return Build(m, name);
  } catch (const Refused& r) {
    return fail("bad glTF: " + r.why);
  }
}

// Accepts binary glTF, JSON glTF and other JSON. The last is told apart by lacking the top-level
// "asset" member that glTF requires, and yields a MeshAsset with a null model, which users of the
// asset must expect. For binary input the JSON document stays null.
std::shared_ptr<Asset> DecodeMeshAsset(std::string name, std::vector<uint8_t> bytes, std::string* error) {
  auto fail = [&](std::string why) -> std::shared_ptr<Asset> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  nlohmann::ordered_json doc;
  bool binary = IsBinaryGltf(bytes.data(), bytes.size());
  if (!binary) {
    // The final false turns off parse exceptions, so bad input comes back as a discarded value
    // instead.
    doc = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded()) return fail("mesh asset is neither glTF nor JSON");
    if (!(doc.is_object() && doc.contains("asset")))
      return std::make_shared<MeshAsset>(std::move(name), std::move(bytes), std::move(doc), nullptr);
  }
  std::string why;
  // name and bytes are still needed here, so they are moved into the asset only afterwards.
  auto model = LoadGltfModel(bytes.data(), bytes.size(), name, &why);
  if (!model) return fail(why);
  return std::make_shared<MeshAsset>(std::move(name), std::move(bytes), std::move(doc), std::move(model));
}

void RegisterMeshDecoder() { SetAssetDecoder(AssetKind::Mesh, DecodeMeshAsset); }

namespace {
// The constructor runs during static initialisation, which installs the decoder without an
// explicit call. RegisterMeshDecoder sits outside the unnamed namespaces, so it can also be called
// directly.
const struct MeshDecoderRegistration {
  MeshDecoderRegistration() { RegisterMeshDecoder(); }
} kMeshDecoderRegistration;
}  // namespace

}  // namespace engine::render
