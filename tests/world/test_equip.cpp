// Equipment assembly on the manual clock: pieces of slots 1 to 12 loaded from equipment packages
// (a generated skinned glTF piece, its record and material), combined into the base model's
// skinned renderer with one "@" + id material per piece, background-download substitutes,
// missing pieces, re-dressing, and the equipment-effect JSON on materials and attachments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "content/AssetUpdateState.h"
#include "content/Pool.h"
#include "content/resource_fixtures.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/anim/AnimComponents.h"
#include "engine/gltf_fixture.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "model_test_util.h"
#include "engine/render/Model.h"
#include "world/ModelBindings.h"
#include "world/PlayerAnimators.h"

namespace {

using engine::SceneObject;
using engine::render::Material;
using engine::render::MeshRenderer;
using engine::render::SkinnedMeshRenderer;
using VelGame::BaseObject;
using VelGame::ModelState;
using VelGame::ObjectType;

// Supplies generated content for the equipment tests: a pooled base model with a two-bone
// skeleton, a shader and one skinned mesh shared by all pieces. A test writes its packages with
// Piece, makes a Player, assigns ids to slots and calls _CreateModel; the packages must be written
// before that call, which loads them. Skin and MatNames then read the combined result.
class EquipTest : public model_test::ModelFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below already use the pools it provides.
    ModelFixture::SetUp();
    // Registered before any piece loads, since the material records refer to this shader by name.
    engine::render::Shader::Register("Test/Equip");
    // The base skeleton: root -> arm (inactive bones are found as well).
    SceneObject* hero = SceneObject::Create("hero").Get();
    SceneObject* root = SceneObject::Create("root", hero).Get();
    SceneObject::Create("arm", root)->SetActive(false);
    ASSERT_TRUE(res->CreatePool("hero", hero, 1, false));
    engine::DestroyImmediate(hero);
    // Every piece uses these same bytes, so all pieces have equal vertex counts and the tests can
    // find a piece's vertices by multiplication.
    const std::vector<uint8_t> gltf = gltf_fixture::Write(gltf_fixture::SkinnedModel(), false);
    mesh = std::string(gltf.begin(), gltf.end());
  }
  // The package "eq." + name with its record, mesh and (unless `withMat` is false) material,
  // and the resource id naming it.
  void Piece(int id, const std::string& name, bool withMat = true,
             std::vector<std::string> bones = {"root", "arm"}) {
    // Only the id is entered here; slots are given ids, and this table leads from the id to the
    // package name.
    data->resIdDic[id] = name;
    nlohmann::json record = {{"Name", name}, {"bones", bones}, {"mesh", name + "_mesh"}};
    std::vector<resfix::Asset> assets = {{name, "data", record.dump()}, {name + "_mesh", "mesh", mesh}};
    if (withMat) {
      record["mat"] = name + "_mat";
      // assets[0] already holds the record as text, so it has to be written again once "mat" is
      // added; otherwise the package would carry a material that its record does not mention.
      assets[0].bytes = record.dump();
      assets.push_back({name + "_mat", "material",
                        nlohmann::json({{"shader", "Test/Equip"}, {"properties", {{"_Gloss", 0.5}}}}).dump()});
    }
    resfix::WritePackage(stream, "eq." + name + ".kpak", assets);
  }
  // Sets the base model's name but builds nothing: there is no main model until _CreateModel runs.
  // A test with two players must give them different ids.
  BaseObject* Player(uint32_t id = 1) {
    BaseObject* b = Make(ObjectType::NTYPE_PLAYER, id);
    b->SetCharacterBaseModelString("hero");
    return b;
  }
  // Returns null as long as there is no main model, and also when that model has no skinned
  // renderer.
  static SkinnedMeshRenderer* Skin(BaseObject* b) {
    return b->GetMyMainModel() ? b->GetMyMainModel()->GetComponent<SkinnedMeshRenderer>() : nullptr;
  }
  static std::vector<std::string> MatNames(SkinnedMeshRenderer* r) {
    std::vector<std::string> out;
    // An empty material slot becomes the word "null", so it shows up as a mismatch in the
    // comparison instead of a crash.
    for (const auto& m : r->sharedMaterials()) out.push_back(m ? m->name : "null");
    return out;
  }

  std::string mesh;
};

TEST_F(EquipTest, PiecesOfSlotsOneToTwelveAreCombined) {
  Piece(101, "helm");
  Piece(105, "armor", false);
  Piece(112, "boots");
  Piece(199, "cape");
  BaseObject* b = Player();
  // Slots 0 and 13 lie just outside the combined range. Their cape is a complete, loadable piece,
  // so its absence from the result is due to the slot alone.
  b->SetMyModelInfo(0, 199);
  b->SetMyModelInfo(1, 101);
  b->SetMyModelInfo(5, 105);
  b->ChangeModelByPos(12, 112);
  b->SetMyModelInfo(13, 199);
  // Id 0 marks an empty slot: it adds no sub-mesh.
  b->SetMyModelInfo(7, 0);
  b->_CreateModel();
  ASSERT_TRUE(b->_IsModelState(ModelState::Normal));
  SkinnedMeshRenderer* r = Skin(b);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(b->myRender1->skr.Get(), r);
  ASSERT_TRUE(r->sharedMesh);
  // One sub-mesh per piece, in slot order; materials only for the pieces that have one.
  EXPECT_EQ(r->sharedMesh->subMeshCount(), 3);
  // The division is checked by the next line: multiplying back gives the full count only if
  // nothing was left over.
  const int perPiece = r->sharedMesh->vertexCount() / 3;
  EXPECT_EQ(r->sharedMesh->vertexCount(), 3 * perPiece);
  EXPECT_EQ(MatNames(r), (std::vector<std::string>{"@101", "@112"}));
  EXPECT_FLOAT_EQ(r->sharedMaterials()[0]->GetFloat("_Gloss"), 0.5f);
  // Each piece appends its two bones; its bone indices are offset by the bones before it.
  ASSERT_EQ(r->bones.size(), 6u);
  EXPECT_EQ(r->bones[0]->gameObject()->name, "root");
  EXPECT_EQ(r->bones[5]->gameObject()->name, "arm");
  ASSERT_EQ(r->sharedMesh->boneWeights.size(), static_cast<size_t>(3 * perPiece));
  // Vertex 1 of each piece refers to its second bone, local index 1. With two bones per earlier
  // piece the combined indices are 1, 3 and 5.
  for (int piece = 0; piece < 3; ++piece)
    EXPECT_EQ(r->sharedMesh->boneWeights[piece * perPiece + 1].boneIndex1, 2 * piece + 1) << piece;
  EXPECT_FALSE(r->reflectionProbes);
  EXPECT_FALSE(r->lightProbes);
  // The base model is completed as any model.
  EXPECT_EQ(b->GetMyMainModel()->name, "ModelPos");
  EXPECT_NE(b->animator.Get(), nullptr);
}

TEST_F(EquipTest, NoEquipmentStillCompletesAndMissingPiecesAreSkipped) {
  BaseObject* bare = Player(1);
  bare->_CreateModel();
  ASSERT_TRUE(bare->_IsModelState(ModelState::Normal));
  ASSERT_TRUE(Skin(bare) && Skin(bare)->sharedMesh);
  // Without pieces the renderer still receives a mesh, only one with no vertices, so readers of
  // sharedMesh need no special case.
  EXPECT_EQ(Skin(bare)->sharedMesh->vertexCount(), 0);

  // Capturing starts before the ids are set, so errors are seen whether they are logged on
  // assignment or during loading.
  engine::LogCapture log;
  Piece(101, "helm");
  data->resIdDic[150] = "ghost";  // no package
  BaseObject* b = Player(2);
  b->SetMyModelInfo(1, 101);
  b->SetMyModelInfo(2, 150);
  b->SetMyModelInfo(3, -4);
  b->_CreateModel();
  EXPECT_TRUE(log.Contains("Load Error: ghost", engine::LogLevel::Error));
  EXPECT_TRUE(log.Contains("模型ID不对：-4", engine::LogLevel::Error));
  // The unloadable piece and the negative id each cost only their own slot; the helm is still
  // dressed.
  EXPECT_EQ(Skin(b)->sharedMesh->subMeshCount(), 1);
}

TEST_F(EquipTest, MissingBonesBindToTheModelRoot) {
  // The base skeleton has no "tailbone", so the second of the two names cannot be resolved.
  Piece(120, "tail", true, {"root", "tailbone"});
  BaseObject* b = Player();
  b->SetMyModelInfo(4, 120);
  b->_CreateModel();
  SkinnedMeshRenderer* r = Skin(b);
  // The unresolved bone keeps its place in the list. Dropping it would shift later entries, and
  // the bone indices stored in the vertices would then point at the wrong transforms.
  ASSERT_EQ(r->bones.size(), 2u);
  EXPECT_EQ(r->bones[0]->gameObject()->name, "root");
  EXPECT_EQ(r->bones[1].Get(), b->GetMyMainModel()->transform());
}

TEST_F(EquipTest, PieceStillDownloadingIsReplacedByItsDefault) {
  // The wanted package is written as well, so only the update state's answer, not an absent file,
  // can cause the substitution.
  Piece(101, "helm");
  Piece(102, "helm_default");
  auto state = std::make_shared<resfix::FakeUpdateState>();
  state->missing = {"eq.helm.kpak"};
  state->defaults["eq.helm.kpak"] = "helm_default";
  // Has to be installed before _CreateModel, when the packages are chosen.
  VelGame::AssetUpdateState::Install(state);
  BaseObject* b = Player();
  b->SetMyModelInfo(1, 101);
  b->_CreateModel();
  // The substitute is dressed under the piece's own id.
  EXPECT_EQ(MatNames(Skin(b)), std::vector<std::string>{"@101"});
  EXPECT_FALSE(res->IsCached("eq.helm.kpak"));
  EXPECT_TRUE(res->IsCached("eq.helm_default.kpak"));
  // The installed state is global, so it is removed here to keep it from affecting tests that run
  // later.
  VelGame::AssetUpdateState::Install(nullptr);
}

TEST_F(EquipTest, UpdateEquipRedressesOnlyAReadyModel) {
  Piece(101, "helm");
  Piece(112, "boots");
  BaseObject* b = Player();
  b->SetMyModelInfo(1, 101);
  b->UpdateEquip();  // no model yet: nothing
  EXPECT_TRUE(b->_IsModelState(ModelState::None));
  b->_CreateModel();
  // Kept to show that re-dressing changes the renderer of the existing model and does not build a
  // new one.
  SceneObject* model = b->GetMyMainModel();
  b->SetMyModelInfo(2, 112);
  // The model is ready now, so the same call that did nothing above combines both pieces again.
  b->UpdateEquip();
  EXPECT_EQ(b->roleModeState, VelGame::ERoleModeState::Equip_Update);
  EXPECT_EQ(b->GetMyMainModel(), model);
  EXPECT_EQ(MatNames(Skin(b)), (std::vector<std::string>{"@101", "@112"}));
  EXPECT_EQ(Skin(b)->sharedMesh->subMeshCount(), 2);
}

TEST_F(EquipTest, EffectJsonDecoratesMaterialsAndWeapons) {
  Piece(101, "helm");
  SceneObject* glowT = SceneObject::Create("glow").Get();
  // The "Effect" entry below names this pool, which must exist before the JSON is applied.
  ASSERT_TRUE(res->CreatePool("glow", glowT, 1, true));
  engine::DestroyImmediate(glowT);
  BaseObject* b = Player();
  b->SetMyModelInfo(1, 101);
  b->_CreateModel();
  // Weapons in slots 1 and 2, each with a mesh renderer and a "point" holding an old effect.
  std::vector<SceneObject*> weapons;
  // Each weapon gets its own material, so a rim value set on one cannot appear on another by
  // sharing. Slots 1 and 2 are both reached by the entry with "pos": 1.
  for (int slot : {1, 2, 3}) {
    SceneObject* w = SceneObject::Create("wpn" + std::to_string(slot)).Get();
    w->AddComponent<MeshRenderer>()->SetSharedMaterial(
        std::make_shared<Material>(engine::render::Shader::Find("Test/Equip"), "blade"));
    SceneObject* point = SceneObject::Create("point", w).Get();
    SceneObject::Create("old", point);
    b->SetSpecialObj(slot, w);
    weapons.push_back(w);
  }
  // An entry starting with "@" is matched to a material of the combined model by name. "@999"
  // matches none, so its RimPower of 7 must not turn up on the helm, which gets 2.
  b->SetEquipEffectJson(R"({"data": [{"name": "@101", "RimLight": true, "RimColor": "#FF0000", "RimPower": 2},
                                     {"name": "@999", "RimLight": true, "RimPower": 7},
                                     {"name": "wpn", "pos": 1, "RimLight": true, "RimPower": 3, "Effect": "glow"}],
                           "hello": "hi"})");
  ASSERT_TRUE(b->effects);
  EXPECT_EQ(b->effects->hello, "hi");
  auto helm = Skin(b)->sharedMaterials()[0];
  EXPECT_FLOAT_EQ(helm->GetFloat("_RimPower"), 2.0f);
  Frames(1);
  for (int i : {0, 1}) {
    engine::Transform* point = weapons[i]->transform()->Find("point");
    // A single child means the old effect was removed as well as the new one added.
    ASSERT_EQ(point->childCount(), 1) << i;
    // rfind with position 0 tests for a prefix, so the instance may carry a suffix after the
    // pool's name.
    EXPECT_EQ(point->GetChild(0)->gameObject()->name.rfind("glow", 0), 0u);
    EXPECT_TRUE(point->GetChild(0)->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(weapons[i]->GetComponent<MeshRenderer>()->sharedMaterial()->GetFloat("_RimPower"), 3.0f);
  }
  // Slot 3 belongs to group 2, which has no entry.
  EXPECT_EQ(weapons[2]->transform()->Find("point")->GetChild(0)->gameObject()->name, "old");
  EXPECT_FALSE(weapons[2]->GetComponent<MeshRenderer>()->sharedMaterial()->HasProperty("_RimPower"));

  // Text that does not parse keeps the effects in place.
  engine::LogCapture log;
  // Held to compare identity: after both failures it must be the very same object, not an equal
  // one built anew.
  auto kept = b->effects;
  b->SetEquipEffectJson("{not json");
  // This text is valid JSON, but "data" is a number instead of a list, and it has to be refused in
  // the same way.
  b->SetEquipEffectJson(R"({"data": 5})");
  EXPECT_EQ(b->effects, kept);
  EXPECT_TRUE(log.Contains("SetEquipEffectJson", engine::LogLevel::Error));
}

TEST_F(EquipTest, RecordsFromScripts) {
  // The id table is enough here, as these records look up a name and load no package.
  data->resIdDic[101] = "helm";
  // TrySetModel(5) leaves the filled record at 101, whereas on an empty record TrySetModel(101)
  // takes effect. SetModel(0) leaves a record empty.
  Run(R"lua(
    local e = VelGame.EquipInfo.New(101)
    assert(e.modeName == "helm" and e.mode_id == 101 and not e:IsEmpty())
    e:TrySetModel(5)
    assert(e.mode_id == 101)
    local empty = VelGame.EquipInfo.Empty()
    assert(empty:IsEmpty())
    empty:SetModel(0)
    assert(empty:IsEmpty())
    empty:TrySetModel(101)
    assert(empty.modeName == "helm")
    local c = VelGame.BaseObject.MyEquipEffect.New():GetColor("")
    assert(c.r == 256 and c.g == 256 and c.b == 256 and c.a == 256)
    local t = VelGame.BaseObject.TempJson.New()
    assert(t:GetEffect("x") == nil and t:GetEffectByPos(0) == nil and t.has_fashion)
  )lua");
}

}  // namespace

namespace {

// The demo content: the action table names the states of the built-in player controllers, and
// the base skeleton and equipment pieces are sound glTF files whose skins use the base bones.
TEST(DemoModelContent, ActionTableAndModelsFitTheControllers) {
  const char* src = std::getenv("CLIENT_SOURCE_DIR");
  // Stops the test here, because a path cannot be built from a null pointer.
  ASSERT_NE(src, nullptr);
  const std::filesystem::path demo = std::filesystem::path(src) / "demo" / "packages";
  std::ifstream actionsFile(demo / "da.common" / "data" / "actions.json");
  const auto actions = nlohmann::json::parse(actionsFile);
  std::map<int, std::string> rows;
  for (const auto& a : actions["actions"]) rows[a["ID"].get<int>()] = a["Name"].get<std::string>();
  // operator[] yields an empty name for an id that the table lacks, so a missing row is reported
  // as a mismatch with its id. Extra rows in the table are not an error.
  for (const auto& s : VelGame::PlayerActionStates()) EXPECT_EQ(rows[s.id], s.name) << s.id;
  for (const char* file : {"ob.hero/meshes/hero_mesh.gltf", "eq.helm/meshes/helm_mesh.gltf",
                           "eq.armor/meshes/armor_mesh.gltf", "eq.boots/meshes/boots_mesh.gltf"}) {
    std::ifstream in(demo / file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto model = engine::render::LoadGltfModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file, &error);
    ASSERT_TRUE(model) << file << ": " << error;
    ASSERT_EQ(model->skins.size(), 1u) << file;
    // The order counts as well as the names, since vertices refer to bones by index.
    EXPECT_EQ(model->skins[0].boneNames, (std::vector<std::string>{"root", "arm"})) << file;
  }
}

}  // namespace
