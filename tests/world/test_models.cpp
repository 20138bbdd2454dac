// World-object models on the manual clock: models by graphics id from a pool at once or
// frame-stepped with a script function, the failed creations, the completion (placement, the
// animation controller, the monster's renderers, statues), attachments and their pools, the
// material effects of MySMRenderer, the idle effect and the removal of the model or the object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "content/Pool.h"
#include "content/resource_fixtures.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/LayerMask.h"
#include "engine/anim/AnimComponents.h"
#include "engine/anim/Animator.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "model_test_util.h"
#include "world/ModelBindings.h"
#include "world/PlayerAnimators.h"

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::render::Material;
using engine::render::Shader;
using engine::render::SkinnedMeshRenderer;
using VelGame::BaseObject;
using VelGame::ModelState;
using VelGame::ObjectType;

class ModelTest : public model_test::ModelFixture {
 protected:
  // The action tables are filled in both directions, from id to state hash and from hash back to
  // id, so the two must stay in step. The base SetUp runs first because the loop writes into its
  // data.
  void SetUp() override {
    ModelFixture::SetUp();
    for (const auto& s : VelGame::PlayerActionStates()) {
      const int h = engine::anim::Animator::StringToHash(s.name);
      data->actions[s.id] = VelGame::MyActionInfo(s.id, h, s.loop ? 1 : 0);
      data->actions_hash_id[h] = s.id;
    }
  }

  // A model object named `name`: an animator on the warrior's controller, skinned parts `name`
  // and `name` + "_1" with the material "m_" + name, a child "Down".
  SceneObject* ModelObject(const std::string& name) {
    SceneObject* m = SceneObject::Create(name).Get();
    m->AddComponent<engine::anim::Animator>()->SetController(
        engine::anim::AnimatorController::LoadBuiltIn("AnimatorPlayer/P_war"));
    // Each part gets its own Material object, though both share one name. The name of the first
    // part equals the model's name and the second adds "_1", which is how the tests tell the
    // monster's two renderers apart.
    for (const std::string& part : {name, name + "_1"}) {
      SceneObject* p = SceneObject::Create(part, m).Get();
      p->AddComponent<SkinnedMeshRenderer>()->SetSharedMaterial(
          std::make_shared<Material>(Shader::Register("Test/Model"), "m_" + name));
    }
    SceneObject::Create("Down", m);
    return m;
  }
  // A pool of that name (pool flag as the model creation asks) filled from ModelObject or `obj`.
  void MakePool(const std::string& name, SceneObject* obj = nullptr) {
    SceneObject* o = obj ? obj : ModelObject(name);
    // The pool has to make its own copies, since the source object is destroyed right after. That
    // also ends an object the caller passed in, so its pointer must not be used afterwards. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(res->CreatePool(name, o, 1, true));
    engine::DestroyImmediate(o);
  }
  // The id defaults to 5, which the script lookup in the material test relies on. A second monster
  // in the same test needs another id.
  BaseObject* Monster(int graphicsId, uint32_t id = 5) {
    BaseObject* b = Make(ObjectType::NTYPE_MONSTER, id);
    b->GraphicsID = graphicsId;
    return b;
  }
  static SceneObject* Temp(BaseObject* b) { return b->transform()->Find("Temp")->gameObject(); }
  // Idle instances of a pool (inactive children named like the pool's copies).
  int Idle(const std::string& pool) {
    // A missing pool gives -1, not 0, so a loop that waits for an idle copy also works before the
    // pool exists.
    VelGame::Pool* p = res->GetPool(pool);
    return p ? static_cast<int>(p->freeObjs.size()) : -1;
  }
  std::shared_ptr<Material> Mat(VelGame::MySMRenderer& r) { return r.skr ? r.skr->sharedMaterial() : nullptr; }
};

TEST_F(ModelTest, ModelFromPoolIsPlacedAndDriven) {
  // The pool exists before the creation starts, so the model is complete when _CreateModel returns
  // and no frames have to pass.
  MakePool("boss");
  data->resIdDic[5001] = "boss";
  BaseObject* b = Monster(5001);
  b->fScale = 2.0f;
  // The fly state is set before there is a controller to hold it. Completion hands the 1 to the
  // controller's FlyState and resets this field to 0.
  b->TempFlyState = 1;
  b->_CreateModel();
  ASSERT_TRUE(b->_IsModelState(ModelState::Normal));
  SceneObject* model = b->GetMyMainModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->transform()->parent(), b->transform());
  // The instance is renamed when it is attached, so its own name no longer tells its pool.
  // ModelAssetName keeps "boss" for that.
  EXPECT_EQ(model->name, "ModelPos");
  EXPECT_TRUE(b->MianModelIsShow());
  EXPECT_EQ(model->transform()->localScale(), engine::Vector3(2, 2, 2));
  EXPECT_FALSE(Temp(b)->activeSelf());
  EXPECT_TRUE(b->bDestroyMain);
  EXPECT_EQ(b->ModelAssetName, "boss");
  VelGame::AnimationController* ac = b->GetComponent<VelGame::AnimationController>();
  ASSERT_NE(ac, nullptr);
  EXPECT_EQ(b->animator.Get(), ac);
  // The controller sits on the world object and the engine animator on the model, so the link
  // between them has to be made anew for each model.
  EXPECT_EQ(ac->animator.Get(), model->GetComponent<engine::anim::Animator>());
  EXPECT_EQ(ac->FlyState, 1);
  EXPECT_EQ(b->TempFlyState, 0);
  // The monster's two skinned parts, each with its own copy of its material and the defaults.
  ASSERT_TRUE(Mat(*b->myRender1) && Mat(*b->myRender2));
  EXPECT_EQ(b->myRender1->skr->gameObject()->name, "boss");
  EXPECT_EQ(b->myRender2->skr->gameObject()->name, "boss_1");
  // The "@" in front marks the renderer's own copy. Effects written to it leave the shared
  // "m_boss" alone.
  EXPECT_EQ(Mat(*b->myRender1)->name, "@m_boss");
  EXPECT_FLOAT_EQ(Mat(*b->myRender1)->GetFloat("_UseAmbient"), 1.0f);
  EXPECT_FLOAT_EQ(Mat(*b->myRender1)->GetFloat("_Hurt"), 0.0f);
  // Creating again while ready does nothing.
  b->_CreateModel();
  EXPECT_EQ(b->GetMyMainModel(), model);
  // The model goes back (destroyed: it came from a resource id) and the state is None.
  b->SetPlayerMonsterModel();
  EXPECT_TRUE(b->_IsModelState(ModelState::None));
  EXPECT_EQ(b->GetMyMainModel(), nullptr);
  EXPECT_EQ(b->ModelAssetName, "");
  EXPECT_EQ(b->animator.Get(), nullptr);
}

TEST_F(ModelTest, FailedCreationsStayCreatingWithThePlaceholder) {
  data->resIdDic[7001] = "@later";
  struct Case {
    ObjectType type;
    int graphics;
    const char* log;  // "" for a silent failure
  };
  uint32_t id = 30;
  // A graphics id of 0 or below counts as no model, 9 has no entry in resIdDic, and 7001 has an
  // entry but stops without a log line. The colon in the "Not Found" text is the full-width
  // character and must match exactly.
  for (const Case& c : std::vector<Case>{{ObjectType::NTYPE_MONSTER, 0, "This Monster Not Have Model"},
                                         {ObjectType::NTYPE_BUILD, 0, "This Monster Not Have Model"},
                                         {ObjectType::TYPE_SUMMON, -3, "This Monster Not Have Model"},
                                         {ObjectType::NTYPE_MONSTER, 9, "Not Found Modle By ID：9"},
                                         {ObjectType::NTYPE_MONSTER, 7001, ""},
                                         {ObjectType::NTYPE_PLAYER, 0, "Not Set The BaeModel For Player"}}) {
    engine::LogCapture log;
    // The id counts up from 30 because the objects of earlier cases still exist.
    BaseObject* b = Make(c.type, id++);
    b->GraphicsID = c.graphics;
    b->_CreateModel();
    EXPECT_TRUE(b->_IsModelState(ModelState::Creating)) << c.graphics;
    EXPECT_TRUE(Temp(b)->activeSelf());
    EXPECT_EQ(b->GetMyMainModel(), nullptr);
    if (*c.log) {
      EXPECT_TRUE(log.Contains(c.log, engine::LogLevel::Error)) << c.log;
    } else {
      EXPECT_TRUE(log.Entries().empty());
    }
    // Creating blocks a second try until the scripts reset the state.
    b->GraphicsID = 0;
    // With the graphics id at 0 a real second attempt would log an error, so an empty log proves
    // that the state check stopped it first.
    log.Clear();
    b->_CreateModel();
    EXPECT_TRUE(log.Entries().empty());
  }
}

TEST_F(ModelTest, AsyncModelCallsTheScriptEachTime) {
  nlohmann::json tmpl = {{"name", "wolf"}, {"children", {{{"name", "wolf"}}, {{"name", "Down"}}}}};
  // No pool is made here: the model comes from a package on disk, so the creation needs frames to
  // finish.
  resfix::WritePackage(stream, "ob.wolf.kpak", {{"wolf", "template", tmpl.dump()}});
  data->resIdDic[5002] = "wolf";
  BaseObject* b = Monster(5002);
  Run("calls = 0; function onModel() calls = calls + 1 end");
  b->CreateModelWithLuaFun(lua->lua->GetFunction("onModel"));
  // The wait is limited to 50 frames, so a load that never completes fails the next assertion
  // instead of hanging the test.
  for (int i = 0; i < 50 && !b->_IsModelState(ModelState::Normal); ++i) Frames(1);
  ASSERT_TRUE(b->_IsModelState(ModelState::Normal));
  Run("assert(calls == 1, 'calls ' .. calls)");
  // The loading flag must be clear once the model is ready.
  EXPECT_FALSE(b->coroLoadModel);
  // Reset and create again: the same function is called again.
  b->SetPlayerMonsterModel();
  // No function is passed this time. The object still holds the one from the first creation, so
  // the count must rise to 2.
  b->_CreateModel();
  for (int i = 0; i < 50 && !b->_IsModelState(ModelState::Normal); ++i) Frames(1);
  Run("assert(calls == 2, 'calls ' .. calls)");
  EXPECT_FALSE(b->coroLoadModel);
  EXPECT_NE(b->GetMyMainModel(), nullptr);
}

TEST_F(ModelTest, ModelArrivingForADestroyedObjectGoesBackToItsPool) {
  nlohmann::json tmpl = {{"name", "bat"}};
  resfix::WritePackage(stream, "ob.bat.kpak", {{"bat", "template", tmpl.dump()}});
  data->resIdDic[5003] = "bat";
  BaseObject* b = Monster(5003);
  // The function raises an error if it is called, since there is no object left to report the
  // model for.
  Run("function onBat() error('must not be called') end");
  b->CreateModelWithLuaFun(lua->lua->GetFunction("onBat"));
  ASSERT_TRUE(b->_IsModelState(ModelState::Creating));
  // The object goes while its load is still running, which the Creating check above makes certain.
  // From here b is dangling, and only the pool is looked at, by name.
  engine::DestroyImmediate(b->gameObject());
  for (int i = 0; i < 50 && Idle("bat") < 1; ++i) Frames(1);
  EXPECT_EQ(Idle("bat"), 1);
}

TEST_F(ModelTest, ClearModelStopsTheLoadAndEndsTheObjectLater) {
  nlohmann::json tmpl = {{"name", "crow"}};
  resfix::WritePackage(stream, "ob.crow.kpak", {{"crow", "template", tmpl.dump()}});
  data->resIdDic[5004] = "crow";
  BaseObject* b = Monster(5004);
  // The Ref turns false when the object is destroyed, whereas b cannot be asked any more.
  Ref<SceneObject> root(b->gameObject());
  Run("crowCalls = 0; function onCrow() crowCalls = crowCalls + 1 end");
  b->CreateModelWithLuaFun(lua->lua->GetFunction("onCrow"));
  b->ClearModel();
  Frames(10);
  EXPECT_TRUE(root);  // still creating: the root goes after one second
  // Ten frames fall inside the one-second delay and sixty in total go past it. An object whose
  // model is ready does not wait like this and goes within one frame.
  Frames(50);
  EXPECT_FALSE(root);
  Run("assert(crowCalls == 0)");
}

TEST_F(ModelTest, StatueIsPosedAndItsControllerKeepsNoAnimator) {
  MakePool("stone");
  data->resIdDic[5005] = "stone";
  BaseObject* b = Monster(5005);
  // The pose is stored before the model exists and applied on completion: action 1200 selects the
  // "death" state and 0.5 stops it halfway through.
  b->SetStatueInfo(1200, 0.5f);
  b->_CreateModel();
  auto* a = b->GetMyMainModel()->GetComponent<engine::anim::Animator>();
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("death"));
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);
  // The controller itself exists, but without an animator it cannot play another action over the
  // pose.
  EXPECT_EQ(b->animator->animator.Get(), nullptr);
}

TEST_F(ModelTest, AttachmentsGoBackToThePoolOfTheirName) {
  struct Case {
    const char* name;
    const char* pool;  // "" when it is destroyed
  };
  // The pool name is the part before a single "@": "sword@3" goes to "sword", and "shield" is used
  // as it stands. A name with two "@" signs fits no pool and the object is destroyed.
  for (const Case& c : std::vector<Case>{{"sword@3", "sword"}, {"shield", "shield"}, {"bow@x@1", ""}}) {
    SCOPED_TRACE(c.name);
    BaseObject* b = Make(ObjectType::NTYPE_PLAYER, 40);
    if (*c.pool && !res->GetPool(c.pool)) MakePool(c.pool, SceneObject::Create(c.pool).Get());
    // The count is compared with its earlier value because a new pool already holds idle copies.
    const int before = *c.pool ? Idle(c.pool) : 0;
    Ref<SceneObject> obj = SceneObject::Create(c.name);
    b->SetSpecialObj(2, obj.Get());
    b->DelSpeicalObj(2);
    EXPECT_EQ(b->GetSpecialObj(2), nullptr);
    // The slot entry itself is erased, not left in the map with a null object.
    EXPECT_TRUE(b->SpecialObject.empty());
    if (*c.pool) {
      EXPECT_EQ(Idle(c.pool), before + 1);
    }
    // Destruction takes effect at the end of a frame, so the reference is only checked after one
    // has passed.
    Frames(1);
    EXPECT_EQ(static_cast<bool>(obj), *c.pool != '\0');
    // The next case makes an object with id 40 again, so this one has to be gone by then.
    engine::DestroyImmediate(b->gameObject());
  }
}

TEST_F(ModelTest, InterfaceModelAttachmentIsOnUiUntilReleased) {
  SceneObject* wing = SceneObject::Create("wing").Get();
  // The child is there to show that the layer change reaches the whole hierarchy and not just the
  // root.
  SceneObject::Create("feather", wing);
  MakePool("wing", wing);
  data->resIdDic[6001] = "wing";
  BaseObject* b = Make(ObjectType::NTYPE_PLAYER, 41);
  b->specialType = 1;
  SceneObject* back = SceneObject::Create("back", b->gameObject()).Get();
  // This registers the child "back" as position 3, which must happen before an attachment can ask
  // for that position.
  b->SetMyGameObjectWithOther(b->gameObject(), 3, "back");
  ASSERT_EQ(b->GetMyObjByPos(3), back->transform());
  // The arguments are the resource id 6001, the slot 1 and the position 3.
  b->CreateSpecialModelWithPos(6001, 1, 3);
  SceneObject* a = b->GetSpecialObj(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->transform()->parent(), back->transform());
  EXPECT_TRUE(a->activeSelf());
  EXPECT_EQ(a->layer, engine::LayerMask::NameToLayer("UI"));
  EXPECT_EQ(a->transform()->GetChild(0)->gameObject()->layer, engine::LayerMask::NameToLayer("UI"));
  // A new model in the slot releases the old one; model 0 only empties the slot.
  b->CreateSpecialModelWithPos(0, 1, 3);
  EXPECT_EQ(b->GetSpecialObj(1), nullptr);
  // The released instance is still alive in its pool, so it can be read here. Its layers must be
  // back at 0, or the next user of the copy would get one that is still on the UI layer.
  EXPECT_EQ(a->layer, 0);
  EXPECT_EQ(a->transform()->GetChild(0)->gameObject()->layer, 0);
  EXPECT_EQ(Idle("wing"), 1);
}

TEST_F(ModelTest, DestroyAllObjectsReturnsPooledSlotsAndEmptiesThem) {
  MakePool("axe", SceneObject::Create("axe").Get());
  BaseObject* b = Make(ObjectType::NTYPE_PLAYER, 42);
  // The pool was filled with one copy, so asking for two also makes it grow.
  SceneObject* a1 = res->GetPoolObjct("axe", 3, false);
  SceneObject* a3 = res->GetPoolObjct("axe", 3, false);
  SceneObject* plain = SceneObject::Create("plain").Get();
  b->SetSpecialObj(1, a1);
  b->SetSpecialObj(2, plain);
  b->SetSpecialObj(3, a3);
  b->DestoyAllObject(2);
  EXPECT_EQ(b->GetSpecialObj(1), nullptr);
  EXPECT_EQ(b->GetSpecialObj(2), plain);  // not a pool instance: kept
  EXPECT_EQ(b->GetSpecialObj(3), a3);     // beyond the limit: kept
  // GetSpecialObj gives null for an erased entry and for an empty one alike, so the count is what
  // shows that the entry is gone.
  EXPECT_EQ(b->SpecialObject.count(1), 0u);
}

TEST_F(ModelTest, ClearModelReleasesAttachmentsBeforeTheModel) {
  MakePool("boss");
  MakePool("axe", SceneObject::Create("axe").Get());
  data->resIdDic[5001] = "boss";
  data->resIdDic[6002] = "axe";
  BaseObject* b = Monster(5001);
  b->_CreateModel();
  // The attachment hangs on a child of the model itself. If the model were released first, the axe
  // would go along with it and never reach its own pool.
  SceneObject* hand = SceneObject::Create("hand", b->GetMyMainModel()).Get();
  b->SetMyGameObject(2, "hand");
  b->CreateSpecialModelWithPos(6002, 1, 2);
  ASSERT_EQ(b->GetSpecialObj(1)->transform()->parent(), hand->transform());
  Ref<SceneObject> root(b->gameObject());
  b->ClearModel();
  EXPECT_EQ(Idle("axe"), 1);
  EXPECT_EQ(Idle("boss"), 1);
  Frames(1);
  EXPECT_FALSE(root);
}

TEST_F(ModelTest, MaterialListsParseBeforeTheyApply) {
  MakePool("boss");
  data->resIdDic[5001] = "boss";
  BaseObject* b = Monster(5001);
  b->_CreateModel();
  auto mat = Mat(*b->myRender1);
  // The text is a list of name and value pairs, and a last name without a value is ignored.
  b->SetMatFloat("_A,1.5,_B");
  EXPECT_FLOAT_EQ(mat->GetFloat("_A"), 1.5f);
  EXPECT_FALSE(mat->HasProperty("_B"));
  b->SetMatFloat("");
  // From a script: one bad value is an error and changes nothing.
  Run(R"(b = VelGame.Manager.ObjectMgr:GetRole(300, 5))");
  // "_A,2" is valid and comes before the bad pair. Applying pairs while parsing would leave _A at
  // 2, so the 1.5 below shows that the whole list is read first.
  EXPECT_THROW(Run(R"(b:SetMatFloat("_A,2,_C,oops"))"), engine::lua::LuaException);
  EXPECT_FLOAT_EQ(mat->GetFloat("_A"), 1.5f);
  EXPECT_FALSE(mat->HasProperty("_C"));
  EXPECT_FLOAT_EQ(Mat(*b->myRender2)->GetFloat("_A"), 1.5f);
  // The keyword is read through the material fetched before the writes, so a call that made a
  // fresh copy would fail the next check.
  b->myRender1->SetMaterialKey("_RIM_ON", true);
  EXPECT_TRUE(mat->IsKeywordEnabled("_RIM_ON"));
  // Each renderer has made one copy only.
  EXPECT_EQ(b->myRender1->skr->sharedMaterials().size(), 1u);
  EXPECT_EQ(mat->name, "@m_boss");
}

TEST_F(ModelTest, HurtFlashesOverlapAndDeathDissolves) {
  MakePool("boss");
  data->resIdDic[5001] = "boss";
  BaseObject* b = Monster(5001);
  b->_CreateModel();
  auto mat = Mat(*b->myRender1);
  b->SetMatHurtEffect();
  EXPECT_FLOAT_EQ(mat->GetFloat("_Hurt"), 1.0f);
  Frames(4);
  // The second flash starts at frame 4, while the first is running. At frame 9 the first is over,
  // and at frame 14 the second is ten frames old and the value must be 0.
  b->SetMatHurtEffect();
  Frames(5);  // the first flash ends: the second still sets it back to 0 later
  Frames(5);
  EXPECT_FLOAT_EQ(mat->GetFloat("_Hurt"), 0.0f);
  // A flash running when the object goes away ends without touching it.
  b->SetMatHurtEffect();
  // Only the model is destroyed. The object lives on, so its running flash still comes to an end
  // and must cope with the missing renderer.
  engine::DestroyImmediate(b->GetMyMainModel());
  Frames(10);
  // Death: only a speed above 0 and an active object.
  BaseObject* c = Monster(5001, 6);
  c->_CreateModel();
  auto cm = Mat(*c->myRender1);
  // NaN is neither above 0 nor at or below it, so the guard has to ask whether the speed is above
  // 0 and refuse everything else.
  for (float bad : {0.0f, -1.0f, NAN}) c->SetMatDeathEffect(bad);
  EXPECT_FLOAT_EQ(cm->GetFloat("_DissolveSpeed"), 0.0f);
  // A speed of 0 could also be the default. The absent _StartTime is the clearer sign that nothing
  // was written.
  EXPECT_FALSE(cm->HasProperty("_StartTime"));
  c->SetMatDeathEffect(2.0f);
  EXPECT_FLOAT_EQ(cm->GetFloat("_DissolveSpeed"), 2.0f);
  EXPECT_TRUE(cm->HasProperty("_StartTime"));
}

TEST_F(ModelTest, IdleEffectHangsUnderDown) {
  MakePool("boss");
  MakePool("sparkle", SceneObject::Create("sparkle").Get());
  data->resIdDic[5001] = "boss";
  data->resIdDic[8001] = "sparkle";
  BaseObject* b = Monster(5001);
  b->TryPlayIdelEffect(true);  // no model yet: nothing
  EXPECT_FALSE(b->obj_effect);
  // The effect is named by a resource id too, and resIdDic turns 8001 into the pool "sparkle".
  b->_idel_effect = 8001;
  b->_CreateModel();
  b->TryPlayIdelEffect(false);
  EXPECT_FALSE(b->obj_effect);
  b->TryPlayIdelEffect(true);
  ASSERT_TRUE(b->obj_effect);
  EXPECT_EQ(b->obj_effect->transform()->parent()->gameObject()->name, "Down");
  EXPECT_TRUE(b->obj_effect->activeSelf());
  b->TryPlayIdelEffect(false);
  // Switching the effect off hides it and keeps the object, so obj_effect stays set.
  EXPECT_FALSE(b->obj_effect->activeSelf());
}

}  // namespace
