// Object pools: copy order and names, destroyed idle copies, idle expiry, scene changes,
// giving back, creation failures and the frame-stepped request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/Pool.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/Lua.h"
#include "resource_fixtures.h"

using resfix::Env;
using VelGame::Pool;
using VelGame::ResourceManager;

namespace {

// The kind selects the package prefix: 3 looks for "P" in ob.p.kpak, with the name in lower case,
// and 6 looks for "fx" in ef.fx.kpak.
constexpr int kObject = 3;
constexpr int kEffect = 6;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the pool registry. Without this call no pool can be created, as the end of
    // CreatePoolFailures shows.
    env.rm->InitPools();
    resfix::WritePackage(env.streaming, "ob.p.kpak", {resfix::TemplateAsset("P")});
    resfix::WritePackage(env.streaming, "ef.fx.kpak", {resfix::TemplateAsset("fx")});
    resfix::WritePackage(env.streaming, "ob.default.kpak", {resfix::TemplateAsset("default")});
  }
  ResourceManager& rm() { return *env.rm; }
  // Borrows a copy and returns only its name, or "null" on failure. The copy is not given back, so
  // repeated calls use up the idle copies and then make new numbers.
  std::string Take(const std::string& pool, int type = kObject, bool temp = false) {
    engine::SceneObject* o = rm().GetPoolObjct(pool, type, temp);
    return o ? o->name : "null";
  }
  static engine::Runtime& rt() { return engine::Runtime::Instance(); }
  Env env;
};

TEST_F(PoolTest, CopiesAreNumberedAndReturnedLastInFirstOut) {
  engine::SceneObject* a = rm().GetPoolObjct("P", kObject, false);
  engine::SceneObject* b = rm().GetPoolObjct("P", kObject, false);
  engine::SceneObject* c = rm().GetPoolObjct("P", kObject, false);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(std::vector<std::string>({a->name, b->name, c->name}), (std::vector<std::string>{"P@0", "P@1", "P@2"}));
  EXPECT_FALSE(a->activeSelf());  // handed out inactive
  Pool* pool = rm().GetPool("P");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->gameObject()->transform()->parent()->gameObject()->name, "Pools");
  // Scale and active state are changed on purpose: giving the copy back must undo both, so the
  // next borrower gets it as new.
  b->transform()->SetLocalScale(engine::Vector3(2, 2, 2));
  b->SetActive(true);
  EXPECT_TRUE(rm().BackPool("P", b));
  EXPECT_TRUE(rm().BackPool("P", c));
  EXPECT_EQ(b->transform()->parent(), pool->transform());
  EXPECT_FALSE(b->activeSelf());
  EXPECT_FLOAT_EQ(b->transform()->localScale().x, 1.0f);
  // P@1 was given back before P@2, so P@2 comes out first. With both lent again the pool has to
  // make P@3.
  EXPECT_EQ(Take("P"), "P@2");
  EXPECT_EQ(Take("P"), "P@1");
  EXPECT_EQ(Take("P"), "P@3");
  // Counts the copies ever made, 0 to 3, whether lent or idle.
  EXPECT_EQ(pool->totalCount, 4);
}

TEST_F(PoolTest, DestroyedIdleCopiesAreSkipped) {
  engine::SceneObject* a = rm().GetPoolObjct("P", kObject, false);
  engine::SceneObject* b = rm().GetPoolObjct("P", kObject, false);
  rm().BackPool("P", a);
  rm().BackPool("P", b);  // free list: P@1, P@0
  engine::DestroyImmediate(b);
  EXPECT_EQ(Take("P"), "P@0");
  // The idle list is empty by now, so this is a new copy, P@2. Once it is skipped as well, the
  // next number is 3.
  engine::SceneObject* again = rm().GetPoolObjct("P", kObject, false);
  rm().BackPool("P", again);
  engine::Destroy(again);  // requested, not yet gone: skipped as well
  EXPECT_EQ(Take("P"), "P@3");
}

TEST_F(PoolTest, TemporaryPoolsExpireAfter420IdleSeconds) {
  // Each frame advances the clock by exactly one second, so frame counts below can be read as idle
  // seconds.
  rt().SetClock(std::make_unique<engine::ManualClock>(1.0));
  rt().SetMaxPhysicsCatchUp(0.0);
  ASSERT_EQ(Take("fx", kEffect, true), "fx@0");
  ASSERT_EQ(Take("P", kObject, false), "P@0");  // not temporary: never expires
  // The three rounds add up to 1200 seconds, far beyond the limit. The pool survives because each
  // Take restarts its idle time before 420 is reached.
  for (int round = 0; round < 3; ++round) {
    rt().RunFrames(400);
    ASSERT_NE(rm().GetPool("fx"), nullptr) << round;
    Take("fx", kEffect, true);
  }
  // 419 seconds after the last Take the pool is still there; three more seconds carry it over the
  // limit.
  rt().RunFrames(419);
  EXPECT_NE(rm().GetPool("fx"), nullptr);
  rt().RunFrames(3);
  EXPECT_EQ(rm().GetPool("fx"), nullptr);
  // Leaving the registry comes first. The pool's object in the scene goes when the engine carries
  // out the destruction, hence the extra frame.
  rt().RunFrames(1);
  EXPECT_EQ(engine::SceneObject::Find("Pools/fx"), nullptr);
  EXPECT_NE(rm().GetPool("P"), nullptr);
  EXPECT_EQ(Take("fx", kEffect, true), "fx@0");  // a fresh pool, numbering from 0
}

TEST_F(PoolTest, SceneChangeDestroysOnlyTemporaryPools) {
  Take("P", kObject, false);
  engine::SceneObject* lent = rm().GetPoolObjct("fx", kEffect, true);
  ASSERT_NE(lent, nullptr);
  // Moved out from under the pool's object, the copy outlives the pool.
  lent->transform()->SetParent(nullptr);  // the borrower places it
  resfix::WritePackage(env.streaming, "ef.fx2.kpak", {resfix::TemplateAsset("fx2")});
  Take("fx2", kEffect, true);
  rm().OnChangeScene();
  EXPECT_EQ(rm().GetPool("fx"), nullptr);
  EXPECT_EQ(rm().GetPool("fx2"), nullptr);
  EXPECT_NE(rm().GetPool("P"), nullptr);
  EXPECT_EQ(rm().PoolCount(), 1u);
  rt().Frame();
  // A copy lent out when its pool went away is destroyed when given back.
  engine::Ref<engine::SceneObject> lentRef(lent);
  // There is no pool left to take it, so the call returns false and requests destruction, which
  // the next frame carries out.
  EXPECT_FALSE(rm().BackPool("fx", lent));
  rt().Frame();
  EXPECT_FALSE(lentRef.IsAlive());
}

TEST_F(PoolTest, DestroyPoolAndRemovePool) {
  Take("P");
  // Unknown and empty names are accepted and change nothing; the count still shows one pool.
  rm().DestroyPool("unknown");
  rm().RemovePool("");
  EXPECT_EQ(rm().PoolCount(), 1u);
  rm().DestroyPool("P");
  EXPECT_EQ(rm().GetPool("P"), nullptr);
  // The old pool took its counter with it, so the new one starts at 0 again.
  EXPECT_EQ(Take("P"), "P@0");
  rm().RemovePool("P");
  EXPECT_EQ(rm().GetPool("P"), nullptr);
}

TEST_F(PoolTest, PoolObjectDestroyedByTheEngineLeavesTheRegistry) {
  Take("P");
  // Nobody tells the registry here: the pool has to remove its own entry when its object dies, or
  // the next request would find a dead pool.
  engine::DestroyImmediate(rm().GetPool("P")->gameObject());
  EXPECT_EQ(rm().PoolCount(), 0u);
  EXPECT_EQ(Take("P"), "P@0");
}

TEST_F(PoolTest, AllBackPoolReturnsMatchingChildrenAndDestroysTheRest) {
  // Size 0 creates the pool without idle copies, so the free list below holds only what
  // AllBackPool puts there.
  ASSERT_TRUE(rm().CreatePool("a", engine::SceneObject::Create("tmpl").Get(), 0, false));
  auto root = engine::SceneObject::Create("root");
  auto c1 = engine::SceneObject::Create("a", root);
  auto c2 = engine::SceneObject::Create("b", root);
  auto c3 = engine::SceneObject::Create("a", root);
  EXPECT_TRUE(rm().AllBackPool("a", root.Get()));
  rt().Frame();
  EXPECT_TRUE(c1.IsAlive());
  EXPECT_TRUE(c3.IsAlive());
  EXPECT_FALSE(c2.IsAlive());
  Pool* pool = rm().GetPool("a");
  EXPECT_EQ(c1->transform()->parent(), pool->transform());
  ASSERT_EQ(pool->freeObjs.size(), 2u);
  // The front of the list is the copy handed out next. c3 goes back first and c1 last, so c1 ends
  // up in front.
  EXPECT_EQ(pool->freeObjs[0], engine::Ref<engine::SceneObject>(c1.Get()));  // walked last to first
  EXPECT_EQ(root->transform()->childCount(), 0);
  // With no root there is nothing to give back, and that counts as success.
  EXPECT_TRUE(rm().AllBackPool("a", nullptr));
}

TEST_F(PoolTest, BackPoolCases) {
  // A null copy is refused before any pool is looked for.
  EXPECT_FALSE(rm().BackPool("P", nullptr));
  auto stray = engine::SceneObject::Create("stray");
  EXPECT_FALSE(rm().BackPool("nopool", stray.Get()));
  rt().Frame();
  EXPECT_FALSE(stray.IsAlive());
}

TEST_F(PoolTest, ACopyHandedBackTwiceIsLentOnce) {
  engine::SceneObject* a = rm().GetPoolObjct("P", kObject, false);
  engine::SceneObject* b = rm().GetPoolObjct("P", kObject, false);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(rm().BackPool("P", a));
  EXPECT_TRUE(rm().BackPool("P", b));
  Pool* pool = rm().GetPool("P");
  const size_t idle = pool->freeObjs.size();
  // Still reports success. A second entry would let two borrowers hold the same object.
  EXPECT_TRUE(rm().BackPool("P", a));  // already idle: the free list keeps one entry of it
  ASSERT_EQ(pool->freeObjs.size(), idle);
  EXPECT_EQ(pool->freeObjs[0], engine::Ref<engine::SceneObject>(b));
  // The order b, a, then a new copy proves that the repeated return neither moved nor doubled a.
  EXPECT_EQ(rm().GetPoolObjct("P", kObject, false), b);
  EXPECT_EQ(rm().GetPoolObjct("P", kObject, false), a);
  EXPECT_EQ(rm().GetPoolObjct("P", kObject, false)->name, "P@2");  // a new copy, not `a` again
}

TEST_F(PoolTest, CreatePoolFailures) {
  engine::LogCapture logs;
  EXPECT_FALSE(rm().CreatePool("", kObject, false));
  EXPECT_FALSE(rm().CreatePool("Missing", kObject, false));
  EXPECT_TRUE(logs.Contains("创建内存池错误：Missing", engine::LogLevel::Error));
  EXPECT_TRUE(rm().CreatePool("P", kObject, false));
  EXPECT_FALSE(rm().CreatePool("P", kObject, false));  // already registered
  auto state = env.InstallFakeState();
  // Marks the package as one that is still being waited for, so the pool cannot be made and the
  // log names the failed load.
  state->waiting["ob.w.kpak"] = "";
  EXPECT_FALSE(rm().CreatePool("W", kObject, false));
  EXPECT_TRUE(logs.Contains("poolName W  资源加载异常W", engine::LogLevel::Error));
  auto t = engine::SceneObject::Create("t");
  EXPECT_FALSE(rm().CreatePool("", t.Get(), 1, false));
  EXPECT_FALSE(rm().CreatePool("P", t.Get(), 1, false));
  // Before the registry exists.
  Env fresh;
  // This environment never called InitPools, so creation fails even with a usable template.
  EXPECT_FALSE(fresh.rm->CreatePool("Q", engine::SceneObject::Create("q").Get(), 1, false));
  EXPECT_TRUE(logs.Contains("CreatePool Failed: Q", engine::LogLevel::Error));
}

TEST_F(PoolTest, CreatePoolFromALiveTemplate) {
  auto tmpl = engine::SceneObject::Create("Tree");
  // Prepares three idle copies at once; the last argument marks the pool as temporary.
  ASSERT_TRUE(rm().CreatePool("tree", tmpl.Get(), 3, true));
  Pool* pool = rm().GetPool("tree");
  ASSERT_EQ(pool->freeObjs.size(), 3u);
  EXPECT_TRUE(pool->DestroyOnLoad);
  // The pool keeps its own inactive copy of the template, so later changes to the original do not
  // reach new copies.
  EXPECT_FALSE(pool->templateCopy()->activeSelf());
  EXPECT_EQ(pool->GetObject()->name, "tree@0");
  EXPECT_TRUE(tmpl->activeSelf());  // the original is untouched
  pool->TryClear();
  EXPECT_EQ(rm().GetPool("tree"), nullptr);
  // No frame has run since TryClear, and the held pointer can still be asked, but a cleared pool
  // hands out nothing.
  EXPECT_EQ(pool->GetObject(), nullptr);
}

TEST_F(PoolTest, NotReadyPackagesUseTheSubstituteTemplate) {
  auto state = env.InstallFakeState();
  state->missing = {"ob.boss.kpak"};
  // Names the template to use while ob.boss.kpak is missing. The pool is then created under the
  // substitute's name, so the copy is default@0 and not Boss@0.
  state->defaults["ob.boss.kpak"] = "default";
  EXPECT_EQ(Take("Boss"), "default@0");
  EXPECT_NE(rm().GetPool("default"), nullptr);
  state->missing = {"ob.other.kpak"};
  EXPECT_EQ(Take("Other"), "null");  // no substitute named
  // Kind 0 is prefixed too when the file list is asked.
  state->missing = {"nu.p.kpak"};
  EXPECT_EQ(Take("P", 0), "null");
}

TEST_F(PoolTest, TwoFrameSteppedRequestsInOneFrameShareOnePool) {
  std::vector<std::string> got;
  auto cb = [&](engine::SceneObject* o) { got.push_back(o ? o->name : "null"); };
  rm().StartRoutine(rm().GetPoolObjctAsync("P", kObject, false, cb));
  // The second request finds the first one still reading. It has to wait for that pool, since
  // creating another under the same name would fail.
  rm().StartRoutine(rm().GetPoolObjctAsync("P", kObject, false, cb));
  EXPECT_TRUE(rm().IsReading("P"));
  rt().RunFrames(4);
  ASSERT_EQ(got.size(), 2u);
  // One pool serves both callbacks, but each gets a copy of its own.
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(rm().PoolCount(), 1u);
  EXPECT_FALSE(rm().IsReading("P"));
  // Kind 0: the pool name is also the package file name.
  resfix::WritePackage(env.streaming, "z.kpak", {resfix::TemplateAsset("z.kpak")});
  rm().StartRoutine(rm().GetPoolObjctAsync("z.kpak", 0, false, cb));
  rt().RunFrames(4);
  EXPECT_EQ(got.back(), "z.kpak@0");
}

TEST_F(PoolTest, FrameSteppedRequestWithoutCallbackIsSkipped) {
  rm().StartRoutine(rm().GetPoolObjctAsync("P", kObject, false, nullptr));
  rt().RunFrames(4);
  ASSERT_NE(rm().GetPool("P"), nullptr);
  // The single idle copy is the one made along with the pool; with no callback to receive it, it
  // stays there.
  EXPECT_EQ(rm().GetPool("P")->freeObjs.size(), 1u);  // no copy taken
}

TEST_F(PoolTest, FailedFrameSteppedCreationWaitsForALaterOne) {
  std::vector<std::string> got;
  auto h = rm().StartRoutine(rm().GetPoolObjctAsync("Later", kObject, false,
                                                    [&](engine::SceneObject* o) { got.push_back(o->name); }));
  rt().RunFrames(4);
  EXPECT_TRUE(got.empty());
  // No package exists for this name. The callback is not called with null; the routine keeps
  // waiting until a pool of that name appears, even one made by other means.
  EXPECT_TRUE(rm().IsRoutineRunning(h));
  ASSERT_TRUE(rm().CreatePool("Later", engine::SceneObject::Create("L").Get(), 1, false));
  rt().RunFrames(2);
  EXPECT_EQ(got, (std::vector<std::string>{"Later@0"}));
}

}  // namespace

namespace {

// Runs the same pool calls from Lua. As elsewhere, the binders are registered before RunBinders
// puts them into the state.
TEST_F(PoolTest, ScriptsReachThePools) {
  auto lua = engine::lua::LuaState::Create();
  engine::lua::RegisterEngineBinders();
  VelGame::RegisterFrameBindings();
  VelGame::RegisterResourceBindings();
  engine::lua::RunBinders(lua->L());
  lua->DoString(R"(
    local rm = VelGame.Manager.ResMgr
    local a = rm:GetPoolObjct("P", 3, false)
    local b = rm:GetPoolObjct("P", 3, false)
    rm:BackPool("P", a)
    names = a.name .. "," .. b.name .. "," .. rm:GetPoolObjct("P", 3, false).name
    created = rm:CreatePool("Q", GameObject.New("q"), 2, true)
    got = ""
    rm:GetPoolObjctAsync("Q", 3, true, function(o) got = o.name end)
    rm:OnChangeScene()
  )");
  lua_State* L = lua->L();
  lua_getglobal(L, "names");
  // P@0 was given back before the third request, so it is handed out again instead of a P@2.
  EXPECT_STREQ(lua_tostring(L, -1), "P@0,P@1,P@0");
  lua_getglobal(L, "created");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_getglobal(L, "got");
  // No frame has run since the script started, so a request on an existing pool must call back
  // within the call itself.
  EXPECT_STREQ(lua_tostring(L, -1), "Q@0");
  lua_pop(L, 3);
  // Q was created as temporary, so the scene change at the end of the script removed it.
  EXPECT_EQ(rm().GetPool("Q"), nullptr);
}

}  // namespace
