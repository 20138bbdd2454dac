// glTF models: a written fixture reads back whole (binary and JSON forms, through the mesh
// asset kind), and damaged files are refused with a reason instead of being read past their ends.
#include <gtest/gtest.h>

#include <functional>

#include "engine/Asset.h"
#include "engine/render/Model.h"
#include "gltf_fixture.h"

namespace {

using namespace engine;
using namespace engine::render;

// Builds one skinned model with gltf_fixture, writes it to bytes and feeds them to Asset::Create
// or straight to LoadGltfModel, then checks the decoded mesh, skin and clips, or the text left in
// `why`. The damage cases edit the model in memory before it is written, so each file differs from
// a good one by a known change. Decoders sit in a table shared by the whole process, so a test
// that clears the Mesh entry has to register it again before it ends.
TEST(GltfModel, FixtureRoundTripsInBothForms) {
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "glb" : "gltf");
    auto bytes = gltf_fixture::Write(gltf_fixture::SkinnedModel(), binary);
    std::string why;
    auto asset = Asset::Create("Hero", AssetKind::Mesh, bytes, &why);
    ASSERT_TRUE(asset) << why;
    // static_pointer_cast checks nothing at run time; it relies on kind Mesh producing a
    // MeshAsset.
    auto model = std::static_pointer_cast<MeshAsset>(asset)->model();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    auto mesh = model->FindMesh("body");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 8);  // each primitive brings its own four vertices
    EXPECT_EQ(mesh->normals.size(), 8u);
    EXPECT_EQ(mesh->uv.size(), 8u);
    ASSERT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->subMeshes[0], (std::vector<int>{0, 1, 2}));
    // Indices are rebased when primitives are merged: the second primitive's vertices start at 4,
    // so its local 1, 3, 2 become 5, 7, 6.
    EXPECT_EQ(mesh->subMeshes[1], (std::vector<int>{5, 7, 6}));
    ASSERT_EQ(mesh->boneWeights.size(), 8u);
    EXPECT_EQ(mesh->boneWeights[1].boneIndex1, 1);
    EXPECT_FLOAT_EQ(mesh->boneWeights[1].weight0, 0.5f);
    EXPECT_FLOAT_EQ(mesh->uv[3].x, 1.0f);
    const Skin* skin = model->SkinOf(mesh.get());
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->boneNames, (std::vector<std::string>{"root", "arm"}));
    EXPECT_EQ(skin->rootBone, "root");
    ASSERT_EQ(mesh->bindposes.size(), 2u);
    // [3][0] is the x translation. The inverse of an offset of +1 along x has -1 there.
    EXPECT_FLOAT_EQ(mesh->bindposes[1][3][0], -1.0f);
    ASSERT_EQ(model->clips.size(), 2u);
    EXPECT_FLOAT_EQ(model->FindClip("walk")->length, 1.25f);
    EXPECT_FLOAT_EQ(model->FindClip("idle")->length, 2.0f);
  }
}

// JSON that is not glTF still makes a Mesh asset, but one without a model, so callers must test
// model() before using it.
TEST(GltfModel, MetadataRecordsStayPlainMeshAssets) {
  std::string json = R"({"vertexCount": 8})";
  auto asset = Asset::Create("Sword", AssetKind::Mesh, std::vector<uint8_t>(json.begin(), json.end()), nullptr);
  ASSERT_TRUE(asset);
  EXPECT_FALSE(std::static_pointer_cast<MeshAsset>(asset)->model());
}

// Takes the decoder table through its states: filled at start-up, emptied, filled again, then a
// kind whose base reader is overridden for a while.
TEST(GltfModel, MeshAssetsDecodeThroughTheDecoderRenderRegisters) {
  ASSERT_TRUE(HasAssetDecoder(AssetKind::Mesh));  // registered at start-up where the reader is linked
  auto glb = gltf_fixture::Write(gltf_fixture::SkinnedModel(), true);
  // A null decoder removes the entry. The same bytes that load further down must now fail with a
  // reason.
  SetAssetDecoder(AssetKind::Mesh, nullptr);
  std::string why;
  EXPECT_FALSE(Asset::Create("Hero", AssetKind::Mesh, glb, &why));
  EXPECT_EQ(why, "mesh asset: no mesh decoder is registered");
  // Registering twice must leave decoding working. This also puts back the entry that later tests
  // in the process depend on.
  RegisterMeshDecoder();
  RegisterMeshDecoder();
  auto asset = Asset::Create("Hero", AssetKind::Mesh, glb, &why);
  ASSERT_TRUE(asset) << why;
  EXPECT_TRUE(std::static_pointer_cast<MeshAsset>(asset)->model());

  // A registered decoder reads its kind in place of the base; removing it brings the base's back.
  int calls = 0;
  // The lambda holds `calls` by reference, so it has to be removed from the table before this test
  // returns.
  SetAssetDecoder(AssetKind::Data, [&calls](std::string name, std::vector<uint8_t> bytes, std::string*) {
    ++calls;
    // The text "not json" could never parse to 7, so reading 7 back proves that this decoder made
    // the asset.
    return std::make_shared<DataAsset>(std::move(name), AssetKind::Data, std::move(bytes), nlohmann::ordered_json(7));
  });
  std::string text = "not json";
  auto data = Asset::Create("d", AssetKind::Data, std::vector<uint8_t>(text.begin(), text.end()), nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(std::static_pointer_cast<DataAsset>(data)->json(), 7);
  SetAssetDecoder(AssetKind::Data, nullptr);
  EXPECT_FALSE(HasAssetDecoder(AssetKind::Data));
  // The same text is refused now, since the base reader parses it as JSON.
  EXPECT_FALSE(Asset::Create("d", AssetKind::Data, std::vector<uint8_t>(text.begin(), text.end()), &why));
  EXPECT_EQ(why, "data asset is not JSON");
}

TEST(GltfModel, DamagedFilesAreRefusedWithAReason) {
  using Change = std::function<void(tinygltf::Model&)>;
  // `reason` is a fragment searched for in the message, not the whole message.
  struct Case {
    const char* what;
    Change change;
    const char* reason;
  };
  const Case cases[] = {
      {"vertex index past the vertices",
       [](tinygltf::Model& m) {
         auto& buf = m.buffers[0].data;
         auto& view = m.bufferViews[m.accessors[m.meshes[0].primitives[0].indices].bufferView];
         // 9 lies past the primitive's own four vertices and also past the eight of the merged
         // mesh, so the index is bad before and after rebasing.
         uint16_t big = 9;
         std::memcpy(buf.data() + view.byteOffset, &big, 2);
       },
       "vertex index"},
      {"accessor longer than its view", [](tinygltf::Model& m) { m.accessors[0].count = 400; }, "outside its buffer view"},
      {"buffer view past its buffer", [](tinygltf::Model& m) { m.bufferViews[0].byteLength = 1 << 20; }, "outside its buffer"},
      {"accessor index out of range", [](tinygltf::Model& m) { m.meshes[0].primitives[0].attributes["NORMAL"] = 99; }, "out of range"},
      {"joint outside the skin",
       [](tinygltf::Model& m) {
         // One joint is left, so weights that name joint 1 have no bone. The matrices are dropped
         // too (-1 means none in tinygltf), so that a matrix count that no longer fits the joints
         // cannot be the cause of the refusal.
         m.skins[0].joints = {1};
         m.skins[0].inverseBindMatrices = -1;
       },
       "outside its skin"},
      {"skin joint node out of range", [](tinygltf::Model& m) { m.skins[0].joints = {1, 40}; }, "out of range"},
      {"child node out of range", [](tinygltf::Model& m) { m.nodes[1].children = {7}; }, "out of range"},
      {"weights without a skin", [](tinygltf::Model& m) { m.nodes[0].skin = -1; }, "skin"},
      {"points instead of triangles", [](tinygltf::Model& m) { m.meshes[0].primitives[1].mode = TINYGLTF_MODE_POINTS; }, "triangle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case keeps one case's damage out of the next.
    auto m = gltf_fixture::SkinnedModel();
    c.change(m);
    auto bytes = gltf_fixture::Write(m, false);
    std::string why;
    EXPECT_FALSE(LoadGltfModel(bytes.data(), bytes.size(), "bad", &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The bytes are still valid JSON, so this also checks that a broken glTF does not slip through
    // as a plain metadata record without a model.
    EXPECT_FALSE(Asset::Create("bad", AssetKind::Mesh, bytes, nullptr));
  }
  // Cut files and noise.
  auto glb = gltf_fixture::Write(gltf_fixture::SkinnedModel(), true);
  // In a GLB, 4 bytes hold just the magic, 12 the whole file header, and 20 add the first chunk's
  // header without its content. The last cut lacks a single byte.
  for (size_t cut : {size_t{4}, size_t{12}, size_t{20}, glb.size() / 2, glb.size() - 1}) {
    // Copied into a vector of exactly the cut size, so a read past the cut leaves the allocation
    // instead of landing in the rest of `glb`.
    std::vector<uint8_t> part(glb.begin(), glb.begin() + static_cast<long>(cut));
    EXPECT_FALSE(LoadGltfModel(part.data(), part.size(), "cut", nullptr)) << cut;
  }
  // The first text names accessor 0 although the file has no accessors.
  for (std::string junk : {
           R"({"asset": {"version": "2.0"}, "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
           // Nothing outside the file is read.
           R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "/etc/hostname", "byteLength": 4}]})",
           R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "../x.bin", "byteLength": 4}]})"}) {
    std::string why;
    EXPECT_FALSE(LoadGltfModel(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), "junk", &why)) << junk;
  }
}

}  // namespace
