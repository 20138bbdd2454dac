// Drops and the flying companion on the real client's start-up: the scripts add a drop that the
// real object manager registers, glide it into a picker and hear DropCtrl through the real script
// manager; a companion made from the scripts follows its role and goes back to its pool when the
// role is gone.
#include <gtest/gtest.h>

#include "content/Pool.h"
#include "content/ResourceManager.h"
#include "engine/SceneObject.h"
#include "support/ClientFixture.h"
#include "world/BaseObject.h"
#include "world/ObjectManager.h"

namespace {

using engine::SceneObject;
using engine::Vector3;

class DropsClientTest : public test_support::ClientTest {};

TEST_F(DropsClientTest, ScriptsDriveDropsAndTheCompanion) {
  ASSERT_NE(StartClient(), nullptr);
  auto dropObj = SceneObject::Create("drop");
  auto picker = SceneObject::Create("picker");
  picker->transform()->SetPosition(Vector3(3, 0, 0));
  lua->SetGlobal("dropObj", dropObj.Get());
  lua->SetGlobal("picker", picker.Get());
  Run(R"lua(
    DropCtrl = {
      SetPickTime = function(id) TraceLine("pick " .. id) end,
      TryDestroy = function(id)
        TraceLine("remove " .. id)
        VelGame.Manager.ObjectMgr:DeletRole(id, 500)
        Object.Destroy(dropObj)
      end,
    }
    drop = VelGame.MyDropGoods.TryAdd(dropObj, 21, true)
    assert(VelGame.Manager.ObjectMgr:GetRole(500, 21) == drop)
    drop:ShowByBesier(Vector3.New(0, 0, 0), Vector3.New(1, 0, 0))
  )lua");
  Frames(90);  // lands in half a second, pickable a second later
  EXPECT_EQ(test_support::Trace(), std::vector<std::string>{"pick 21"});
  Run("drop:SetMove(picker.transform)");
  Frames(30);
  EXPECT_EQ(test_support::Trace(), (std::vector<std::string>{"pick 21", "remove 21"}));
  EXPECT_FALSE(dropObj.IsAlive());
  EXPECT_FALSE(VelGame::Manager::ObjectMgr()->HasRole(500, 21));

  // The companion: from the scripts on a pooled model, back to that pool when its role goes.
  auto tmpl = SceneObject::Create("bird");
  VelGame::ResourceManager* res = VelGame::Manager::ResMgr();
  ASSERT_NE(res, nullptr);
  ASSERT_TRUE(res->CreatePool("bird", tmpl.Get(), 1, false));
  auto roleObj = SceneObject::Create("role");
  roleObj->transform()->SetPosition(Vector3(0, 0, 20));
  lua->SetGlobal("role", roleObj->AddComponent<VelGame::BaseObject>());
  lua->SetGlobal("model", res->GetPool("bird")->GetObject());
  Run(R"lua(
    fly = model:AddComponent("FlyObject")
    fly.MaxDistance = 6.5
    fly:Init(role, "bird")
    fly:SetShow(true)
    fly:Setpos(Vector3.New(0, 0, 28))
    flyObj = fly.gameObject
    assert(flyObj.name == "F_0")
  )lua");
  Frames(1);
  Run(R"lua(
    local p = flyObj.transform.position
    assert(math.abs(p.z - 20) < 1e-4, "the companion jumps to its role from 8 units away")
  )lua");
  engine::DestroyImmediate(roleObj.Get());
  Frames(1);
  Run(R"lua(
    assert(IsNull(fly), "the companion's component is removed")
    assert(not flyObj.activeSelf, "its model is idle in the pool")
  )lua");
  EXPECT_EQ(res->GetPool("bird")->freeObjs.size(), 1u);
}

}  // namespace
