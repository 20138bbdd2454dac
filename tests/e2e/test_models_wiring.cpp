// Models, equipment and animation control on the real client's start-up, driven from its
// scripts: a monster's model from its installed package (the template's material name resolved
// through the data manager's materials), the script callback, the animation controller with the
// built-in player controllers, and a player dressed from an equipment package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../content/resource_fixtures.h"
#include "content/AssetUpdateState.h"
#include "content/DataManager.h"
#include "content/DataSource.h"
#include "core/Platform.h"
#include "engine/gltf_fixture.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "support/ClientFixture.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"

namespace {

using nlohmann::json;
using VelGame::Manager;

// Checks that content, data tables, scripts and the engine's render and animation components meet
// correctly in a started client. Packages are written by the InstallContent override, and the test
// body then starts the client, fills the data tables by hand and drives objects through Lua. The
// C++ side looks the same objects up again by their pair of numbers and inspects materials, mesh
// and controller. Names tie the steps together: a number in the tables leads to a package name,
// and that package's entries name bones, mesh and material. Tables needs the running client,
// because it writes into the live data manager.
class ModelsWiringTest : public test_support::ClientTest {
 protected:
  void InstallContent() override {
    const std::string installed = VelHelper::Platform::AssetStreamingPath();
    const json empobj = {{"name", "empobj"}, {"children", {{{"name", "Temp"}}}}};
    resfix::WritePackage(installed, "ob.empobj.kpak", {{"empobj", "template", empobj.dump()}});
    // The root carries the Animator and a child of the same name carries the renderer. The
    // renderer lists its material by name alone; "stone" is not in this package, so it has to come
    // from the entry that Tables adds.
    const json boss = {
        {"name", "boss"},
        {"components", {{{"type", "Animator"}, {"fields", {{"controller", "AnimatorPlayer/P_war"}}}}}},
        {"children",
         {{{"name", "boss"},
           {"components", {{{"type", "SkinnedMeshRenderer"}, {"fields", {{"materials", {"stone"}}}}}}}}}}};
    resfix::WritePackage(installed, "ob.boss.kpak", {{"boss", "template", boss.dump()}});
    // The nodes "root" and "arm" must keep the names in the helm's bone list below, as the helm is
    // skinned to this skeleton.
    const json hero = {{"name", "hero"},
                       {"components", {{{"type", "Animator"}, {"fields", {{"controller", "AnimatorPlayer/P_arc"}}}}}},
                       {"children", {{{"name", "root"}, {"children", {{{"name", "arm"}}}}}}}};
    resfix::WritePackage(installed, "ob.hero.kpak", {{"hero", "template", hero.dump()}});
    const std::vector<uint8_t> gltf = gltf_fixture::Write(gltf_fixture::SkinnedModel(), false);
    // The mesh and mat values are the names of the two other entries in the same package, so
    // renaming one means renaming both places.
    const json helm = {{"Name", "helm"}, {"bones", {"root", "arm"}}, {"mesh", "helm_mesh"}, {"mat", "helm_mat"}};
    resfix::WritePackage(installed, "eq.helm.kpak",
                         {{"helm", "data", helm.dump()},
                          {"helm_mesh", "mesh", std::string(gltf.begin(), gltf.end())},
                          {"helm_mat", "material", json({{"properties", {{"_Gloss", 0.25}}}}).dump()}});
  }
  // A failed ASSERT here returns from this helper alone; the calling test carries on.
  void Tables() {
    VelGame::DataManager* data = Manager::DataMgr();
    ASSERT_NE(data, nullptr);
    data->resIdDic[5001] = "boss";
    data->resIdDic[101] = "helm";
    // The first element spells out the tuple type because the braced ones after it give the
    // compiler nothing to deduce from.
    for (auto [id, name, wrap] : {std::tuple<int, const char*, int>{100, "stand", 1}, {102, "run", 1}, {1300, "attack01", 0}}) {
      const int h = engine::anim::Animator::StringToHash(name);
      // Both directions are filled, id to action and name hash to id, so the two maps must stay in
      // step.
      data->actions[id] = VelGame::MyActionInfo(id, h, wrap);
      data->actions_hash_id[h] = id;
    }
    auto stone = std::make_shared<VelGame::MaterialAsset>();
    stone->name = "stone";
    data->_materials["stone"] = stone;
  }
};

TEST_F(ModelsWiringTest, ScriptsCreateModelsDressPlayersAndPlayActions) {
  ASSERT_NE(StartClient(), nullptr);
  Tables();
  // The packages of this test count as downloaded (no content list is installed).
  VelGame::AssetUpdateState::Install(std::make_shared<resfix::FakeUpdateState>());
  // The template resolver of the real start-up serves the data manager's materials.
  ASSERT_TRUE(engine::render::ResolveMaterial("stone"));
  // Asking twice must give an equal result, not a new material per call.
  EXPECT_EQ(engine::render::ResolveMaterial("stone"), engine::render::ResolveMaterial("stone"));
  // boss and ready are Lua globals on purpose, since later scripts read them; om is local and is
  // fetched again where needed.
  Run(R"lua(
    local om = VelGame.Manager.ObjectMgr
    boss = om:CreateBaseObject(300, 9)
    boss.GraphicsID = 5001
    ready = 0
    boss:CreateModelWithLuaFun(function() ready = ready + 1 end)
  )lua");
  // The model may take several frames to appear. Running out of the 100 frames does not fail here;
  // that is left to the asserts of the next script.
  for (int i = 0; i < 100; ++i) {
    Frames(1);
    Run("done = boss:IsModelState(VelGame.ModelState.Normal)");
    lua_getglobal(L, "done");
    const bool done = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (done) break;
  }
  // The callback must have run exactly once. SetMatFloat takes name and value in one string,
  // "_Glow,2", and a value that is not a number raises a Lua error, which pcall catches.
  Run(R"lua(
    assert(ready == 1, "callback " .. ready)
    assert(boss.mState == 1 and boss.ModelAssetName == "boss")
    local model = boss:GetMyMainModel()
    assert(model.name == "ModelPos" and boss:MianModelIsShow())
    local ac = boss.animator
    assert(ac.StandID == 100 and ac.RunID == 102)
    ac:Play(1300, false, 0.1)
    boss:SetMatFloat("_Glow,2")
    local ok = pcall(function() boss:SetMatFloat("_Glow,x") end)
    assert(not ok)
    assert(boss.myRender1.skr ~= nil)
  )lua");
  Frames(3);
  VelGame::BaseObject* boss = Manager::ObjectMgr()->GetRole(300, 9);
  ASSERT_NE(boss, nullptr);
  ASSERT_TRUE(boss->myRender1->skr);
  auto mat = boss->myRender1->skr->sharedMaterial();
  ASSERT_TRUE(mat);
  // The "@" shows that the renderer holds a material named apart from the "stone" template.
  EXPECT_EQ(mat->name, "@stone");
  // Still 2, so the rejected "_Glow,x" call left the earlier value alone.
  EXPECT_FLOAT_EQ(mat->GetFloat("_Glow"), 2.0f);
  EXPECT_EQ(boss->animator->CurrentAction.ActionID, 1300);

  // No frame runs between _CreateModel and the state check, so this model must be complete when
  // the call returns. Text that is not JSON must leave the previous effect list in place.
  Run(R"lua(
    local om = VelGame.Manager.ObjectMgr
    hero = om:CreateBaseObject(100, 1)
    hero:SetCharacterBaseModelString("hero")
    hero:SetMyModelInfo(1, 101)
    hero:_CreateModel()
    assert(hero.mState == 1)
    hero.animator:TrySetAnimator(3)
    hero:SetEquipEffectJson('{"data": [{"name": "@101", "RimLight": true, "RimPower": 4}]}')
    assert(hero.effects.data[1].RimPower == 4)
    hero:SetEquipEffectJson('not json')
    assert(hero.effects.data[1].name == "@101")
  )lua");
  VelGame::BaseObject* hero = Manager::ObjectMgr()->GetRole(100, 1);
  ASSERT_NE(hero, nullptr);
  auto* skin = hero->GetMyMainModel()->GetComponent<engine::render::SkinnedMeshRenderer>();
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->sharedMaterials().size(), 1u);
  EXPECT_EQ(skin->sharedMaterials()[0]->name, "@101");
  EXPECT_FLOAT_EQ(skin->sharedMaterials()[0]->GetFloat("_RimPower"), 4.0f);
  // The helm's glTF mesh has two primitives, yet the dressed player ends with one sub-mesh,
  // matching its single material.
  EXPECT_EQ(skin->sharedMesh->subMeshCount(), 1);
  // TrySetAnimator(3) replaced the P_arc controller named in the hero's template.
  EXPECT_EQ(hero->animator->animator->controller()->name, "P_mag");
}

}  // namespace
