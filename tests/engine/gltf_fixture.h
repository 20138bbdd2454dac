// A small skinned glTF model built with tinygltf's writer: one mesh of two triangle primitives
// (two sub-meshes) over four vertices, a skin of the bones "root" and "arm", and the clips
// "walk" (1.25 s) and "idle" (2 s). Tests change the model before writing it to make bad files.
#pragma once
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/TinyGltf.h"

namespace gltf_fixture {

template <class T>
inline void Append(std::vector<unsigned char>& buf, const std::vector<T>& values) {
  size_t at = buf.size();
  buf.resize(at + values.size() * sizeof(T));
  std::memcpy(buf.data() + at, values.data(), values.size() * sizeof(T));
}

// Adds a buffer view over the bytes appended by `fill` and an accessor over it.
template <class T>
inline int AddAccessor(tinygltf::Model& m, const std::vector<T>& values, int componentType, int type, size_t count) {
  auto& buf = m.buffers[0].data;
  while (buf.size() % 4) buf.push_back(0);
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = buf.size();
  Append(buf, values);
  v.byteLength = buf.size() - v.byteOffset;
  m.bufferViews.push_back(v);
  tinygltf::Accessor a;
  a.bufferView = static_cast<int>(m.bufferViews.size()) - 1;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size()) - 1;
}

inline tinygltf::Model SkinnedModel() {
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.buffers.resize(1);
  std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  std::vector<float> nrm = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
  std::vector<float> uv = {0, 0, 1, 0, 0, 1, 1, 1};
  std::vector<uint16_t> joints = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<float> weights = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<uint16_t> tri1 = {0, 1, 2}, tri2 = {1, 3, 2};
  int aPos = AddAccessor(m, pos, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
  m.accessors[aPos].minValues = {0, 0, 0};
  m.accessors[aPos].maxValues = {1, 1, 0};
  int aNrm = AddAccessor(m, nrm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
  int aUv = AddAccessor(m, uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
  int aJ = AddAccessor(m, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, 4);
  int aW = AddAccessor(m, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4);
  int aI1 = AddAccessor(m, tri1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
  int aI2 = AddAccessor(m, tri2, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
  tinygltf::Mesh mesh;
  mesh.name = "body";
  for (int idx : {aI1, aI2}) {
    tinygltf::Primitive p;
    p.attributes = {{"POSITION", aPos}, {"NORMAL", aNrm}, {"TEXCOORD_0", aUv}, {"JOINTS_0", aJ}, {"WEIGHTS_0", aW}};
    p.indices = idx;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    mesh.primitives.push_back(p);
  }
  m.meshes.push_back(mesh);
  // Nodes: 0 model (mesh + skin), 1 root bone, 2 arm bone.
  std::vector<float> ibm(32, 0.0f);
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d) ibm[static_cast<size_t>(16 * k + 5 * d)] = 1.0f;
  ibm[16 + 12] = -1.0f;  // the arm's bind pose: translated by -1 along x
  int aIbm = AddAccessor(m, ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 2);
  tinygltf::Node model, root, arm;
  model.name = "model";
  model.mesh = 0;
  model.skin = 0;
  model.children = {1};
  root.name = "root";
  root.children = {2};
  arm.name = "arm";
  m.nodes = {model, root, arm};
  tinygltf::Skin skin;
  skin.name = "rig";
  skin.joints = {1, 2};
  skin.inverseBindMatrices = aIbm;
  m.skins.push_back(skin);
  for (auto [name, end] : {std::pair<const char*, float>{"walk", 1.25f}, {"idle", 2.0f}}) {
    std::vector<float> times = {0.0f, 0.5f, end};
    std::vector<float> moves = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    int aT = AddAccessor(m, times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 3);
    m.accessors[aT].minValues = {0};
    m.accessors[aT].maxValues = {end};
    int aV = AddAccessor(m, moves, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    tinygltf::Animation anim;
    anim.name = name;
    tinygltf::AnimationSampler s;
    s.input = aT;
    s.output = aV;
    s.interpolation = "LINEAR";
    anim.samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    ch.sampler = 0;
    ch.target_node = 2;
    ch.target_path = "translation";
    anim.channels.push_back(ch);
    m.animations.push_back(anim);
  }
  tinygltf::Scene scene;
  scene.nodes = {0};
  m.scenes.push_back(scene);
  m.defaultScene = 0;
  return m;
}

// The model as file bytes: binary (".glb") or JSON with the buffer embedded (".gltf").
inline std::vector<uint8_t> Write(const tinygltf::Model& m, bool binary) {
  tinygltf::TinyGLTF writer;
  std::ostringstream out;
  writer.WriteGltfSceneToStream(&m, out, false, binary);
  std::string s = out.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace gltf_fixture
