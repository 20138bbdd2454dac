// The effect manager on the real client's start-up: installed as manager 9, initialised by the
// start-up routine, played from the scripts, reached by world objects through their effect link
// and by Helper.EffectSystemPlayPlayImmediate.
#include <gtest/gtest.h>

#include "core/Helper.h"
#include "support/ClientFixture.h"
#include "world/BaseObject.h"
#include "world/EffectManager.h"
#include "world/EffectSupport.h"

namespace {

using VelGame::EffectManager;
using VelGame::Manager;

class EffectsClientTest : public test_support::ClientTest {};

TEST_F(EffectsClientTest, TheStartUpInstallsAndInitialisesTheEffectManager) {
  ASSERT_NE(StartClient(), nullptr);
  EffectManager* effects = Manager::EffectMgr();
  ASSERT_NE(effects, nullptr);
  EXPECT_TRUE(EffectManager::bInit);
  EXPECT_TRUE(VelGame::BaseObject::Effects().destroyEffectInIndex);
  EXPECT_TRUE(VelGame::BaseObject::Effects().effectIsNull);

  // From the scripts: an unknown effect id plays nothing and uses no index.
  Run(R"(
    local m = VelGame.Manager.EffectMgr
    failed = m:PlaySimplePoint(8199, Vector3.New(1, 0, 1), -1, false, false, 0)
    count = m:GetCurEffectNum()
    gone = m:DestroyEffectInIndex(1)
    isNull = m:EffectIsNull(1)
    local d = VelGame.DelayEffectList.New()
    d.index = 3
    d.delayTime = 0.5
    delayOk = d.index == 3 and math.abs(d.delayTime - 0.5) < 1e-6
  )");
  lua_getglobal(L, "failed");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_getglobal(L, "count");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_getglobal(L, "gone");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_getglobal(L, "isNull");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_getglobal(L, "delayOk");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 5);
  EXPECT_EQ(effects->effectIndex, 1);
}

TEST_F(EffectsClientTest, HelperPlaysAnEffectSystemAtOnce) {
  ASSERT_NE(StartClient(), nullptr);
  auto go = engine::SceneObject::Create("fx_delayed");
  go->SetActive(false);
  auto child = engine::SceneObject::Create("child", go);
  auto* system = go->AddComponent<VelGame::EffectSystem>();
  system->delayTime = 5.0f;
  go->SetActive(true);
  EXPECT_FALSE(child->activeSelf());  // waiting for its delay
  VelHelper::Helper::EffectSystemPlayPlayImmediate(go.Get());
  EXPECT_TRUE(child->activeSelf());
}

}  // namespace
