// The model behaviour of BaseObject: the model by graphics id (from its pool at once, or
// frame-stepped with a script function called when it is ready), the completion that places it
// and hands it to the animation controller, attachments in numbered slots, the material effects
// of both skinned renderers, statues, the idle effect and the removal of the model or the whole
// object. Also the animation and ride forwards to the controller.
#include <cmath>
#include <string>
#include <vector>

#include "content/AssetUpdateState.h"
#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/SceneObject.h"
#include "engine/anim/Animator.h"
#include "engine/render/Renderer.h"
#include "world/BaseObject.h"
#include "world/ModelPlacement.h"

namespace VelGame {

namespace {

using engine::Ref;
using engine::SceneObject;
using engine::Transform;

constexpr int kKindObject = 3;  // AssetType::Object
constexpr int kKindEffect = 6;  // AssetType::Effect

std::string ResName(int id) {
  DataManager* dm = Manager::DataMgr();
  return dm ? dm->GetResName(id) : std::string();
}

// Back to the pool of that name, or destroyed when there is none.
void GiveBack(const std::string& pool, SceneObject* obj) {
  if (!obj) return;
  if (ResourceManager* res = Manager::ResMgr()) res->BackPool(pool, obj);
  else engine::Destroy(obj);
}

// The pool of an instance named pool + "@" + number: the part before the only "@", else the
// whole name.
std::string PoolOfInstance(const std::string& name) {
  const size_t at = name.find('@');
  if (at != std::string::npos && name.find('@', at + 1) == std::string::npos) return name.substr(0, at);
  return name;
}

bool HasPoolForm(const std::string& name) {
  const size_t at = name.find('@');
  if (at == std::string::npos || at == 0 || name.find('@', at + 1) != std::string::npos) return false;
  if (at + 1 >= name.size()) return false;
  for (size_t i = at + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

// ---- Creating and completing the model.

void BaseObject::CreateModelWithLuaFun(engine::lua::LuaFunction myFun) {
  if (myFun) funcA = std::move(myFun);
  _CreateModel();
}

void BaseObject::_CreateModel() {
  if (mState == ModelState::Normal || mState == ModelState::Creating) return;
  mState = ModelState::Creating;
  if (Transform* temp = transform()->Find("Temp")) {
    objTemp = Ref<SceneObject>(temp->gameObject());
    objTemp->SetActive(true);
  }
  ResourceManager* res = Manager::ResMgr();
  if (GraphicsID <= 0) {
    if (IsTypePlayer()) {
      if (basemode.empty()) {
        VelHelper::LOG::LogError("Not Set The BaeModel For Player");
        return;
      }
      objMainModel = Ref<SceneObject>(res ? res->GetPoolObjct(basemode, kKindObject, false) : nullptr);
      roleModeState = ERoleModeState::Equip_First;
      LoadEquip();
    } else if (type_ == ObjectType::NTYPE_MONSTER || type_ == ObjectType::NTYPE_BUILD ||
               type_ == ObjectType::TYPE_SUMMON) {
      VelHelper::LOG::LogError("This Monster Not Have Model");
    }
    return;
  }
  bDestroyMain = true;
  ModelAssetName = ResName(GraphicsID);
  if (ModelAssetName.empty()) {
    VelHelper::LOG::LogError("Not Found Modle By ID：" + std::to_string(GraphicsID));
    return;
  }
  if (ModelAssetName[0] == '@' || !res) return;
  if (!funcA) {
    objMainModel = Ref<SceneObject>(res->GetPoolObjct(ModelAssetName, kKindObject, true));
    OnModelCraeteEnd(nullptr);
    return;
  }
  // The completion holds the object by handle: a model that arrives for an object destroyed
  // meanwhile goes straight back to its pool.
  Ref<BaseObject> self(this);
  const std::string pool = ModelAssetName;
  const engine::RoutineHandle load =
      res->StartRoutine(res->GetPoolObjctAsync(pool, kKindObject, true, [self, pool](SceneObject* obj) {
        if (BaseObject* b = self.Get()) b->OnModelCraeteEnd(obj);
        else GiveBack(pool, obj);
      }));
  // A pool that exists already completes the model inside the routine's first step, and the
  // completion's script call may have destroyed this object at once.
  if (!self.Get()) return;
  if (mState == ModelState::Creating) coroLoadModel = load;
}

void BaseObject::OnModelCraeteEnd(SceneObject* obj) {
  if (obj) objMainModel = Ref<SceneObject>(obj);
  SceneObject* model = objMainModel.Get();
  if (model) {
    PlaceUnder(model, transform(), std::isfinite(fScale) ? fScale : 1.0f);
    AnimationController* ac = GetComponent<AnimationController>();
    if (!ac) ac = gameObject()->AddComponent<AnimationController>();
    animator = Ref<AnimationController>(ac);
    if (TempFlyState != 0) {
      ac->FlyState = TempFlyState;
      TempFlyState = 0;
    }
    ac->Init(model);
  }
  mState = ModelState::Normal;
  if (SceneObject* temp = objTemp.Get()) temp->SetActive(false);
  if (model) {
    model->name = "ModelPos";
    model->SetActive(true);
    if (type_ == ObjectType::NTYPE_MONSTER) {
      myRender1->InitRenderer(model->transform()->Find(ModelAssetName));
      myRender2->InitRenderer(model->transform()->Find(ModelAssetName + "_1"));
    }
    if (isStatue) {
      engine::anim::Animator* a = model->GetComponent<engine::anim::Animator>();
      if (!a) a = model->GetComponentInChildren<engine::anim::Animator>(true);
      DataManager* dm = Manager::DataMgr();
      if (a && dm) {
        a->speed = 1.0f;
        a->Play(dm->GetActionHash(statueAction), 0, statueActionTime);
      }
    }
  }
  // Called from inside the load routine: stopping it takes effect at its next wait, after this.
  const engine::RoutineHandle load = coroLoadModel;
  coroLoadModel = {};
  if (funcA) funcA.Call();
  if (load)
    if (ResourceManager* res = Manager::ResMgr()) res->StopRoutine(load);
}

// ---- State and visibility.

void BaseObject::SetModelStateLua(int state) { mState = static_cast<ModelState>(state); }

bool BaseObject::MianModelIsShow() const {
  const SceneObject* m = objMainModel.Get();
  return m && m->activeSelf();
}

void BaseObject::SetMyModelShow(bool bShow) {
  if (SceneObject* m = objMainModel.Get()) m->SetActive(bShow);
}

void BaseObject::SetModelSkinMeshOutScreen(bool bSet) {
  SceneObject* m = objMainModel.Get();
  if (!m) return;
  for (auto* r : m->GetComponentsInChildren<engine::render::SkinnedMeshRenderer>(true)) r->updateWhenOffscreen = bSet;
}

// ---- Removing the model or the object.

void BaseObject::SetPlayerMonsterModel() {
  if (mState == ModelState::Creating) return;
  DestroyMainModel();
}

void BaseObject::DestroyMainModel() {
  if (SceneObject* m = objMainModel.Get()) {
    if (bDestroyMain) engine::Destroy(m);
    else GiveBack(ModelAssetName, m);
  }
  objMainModel = {};
  mState = ModelState::None;
  ModelAssetName.clear();
  animator = {};
}

void BaseObject::DestroyMainImmediate() {
  if (SceneObject* m = objMainModel.Get()) engine::DestroyImmediate(m);
  objMainModel = {};
  mState = ModelState::None;
  ModelAssetName.clear();
  animator = {};
}

void BaseObject::ClearModel() {
  // Attachments hang under the model's bind points: they go back to their own pools first.
  std::vector<int> slots;
  for (const auto& [slot, obj] : SpecialObject) slots.push_back(slot);
  for (int slot : slots) DelSpeicalObj(slot);
  if (GraphicsID > 0)
    if (SceneObject* m = objMainModel.Get()) {
      GiveBack(ModelAssetName, m);
      objMainModel = {};
    }
  if (coroLoadModel) {
    if (ResourceManager* res = Manager::ResMgr()) res->StopRoutine(coroLoadModel);
    coroLoadModel = {};
  }
  engine::Destroy(gameObject(), mState == ModelState::Creating ? 1.0 : 0.0);
}

void BaseObject::DestoyAllObject(int specialMax) {
  DestroyEffect();
  for (auto it = SpecialObject.begin(); it != SpecialObject.end();) {
    SceneObject* o = it->second.Get();
    if (it->first >= 1 && it->first <= specialMax && o && HasPoolForm(o->name)) {
      GiveBack(PoolOfInstance(o->name), o);
      it = SpecialObject.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Attachments.

void BaseObject::CreateSpecialModelWithPos(int modelID, int objPos, int setPos) {
  DelSpeicalObj(objPos);
  if (modelID == 0) return;
  std::string name = ResName(modelID);
  if (name.empty()) return;
  const std::string file = VelHelper::Helper::GetAssetName(VelHelper::AssetType::Object, name);
  std::string substitute;
  IAssetUpdateState& update = AssetUpdateState::Get();
  if (update.IsBGDownload(file, substitute)) {
    const std::string def = update.GetDefaultAssetsOrginName(file);
    if (!def.empty()) name = def;
  }
  ResourceManager* res = Manager::ResMgr();
  SceneObject* obj = res ? res->GetPoolObjct(name, kKindObject, false) : nullptr;
  if (!obj) return;
  SetSpecialObj(objPos, obj);
  auto bind = MyGameObjectList.find(setPos);
  if (bind != MyGameObjectList.end() && bind->second) {
    PlaceUnder(obj, bind->second->transform(), 1.0f);
    obj->SetActive(true);
  }
  if (specialType == static_cast<int>(ModelSpecialType::Type_UIRole))
    VelHelper::Helper::SetGameObjectLayerWithChildrens(obj, "UI");
}

SceneObject* BaseObject::GetSpecialObj(int pos) const {
  auto it = SpecialObject.find(pos);
  return it == SpecialObject.end() ? nullptr : it->second.Get();
}

void BaseObject::SetSpecialObj(int slot, SceneObject* obj) { SpecialObject[slot] = Ref<SceneObject>(obj); }

void BaseObject::DelSpeicalObj(int pos) {
  auto it = SpecialObject.find(pos);
  if (it == SpecialObject.end()) return;
  if (SceneObject* o = it->second.Get()) {
    VelHelper::Helper::SetGameObjectLayerWithChildrens(o, "Default");
    GiveBack(PoolOfInstance(o->name), o);
  }
  SpecialObject.erase(it);
}

// ---- Materials, statues and the idle effect.

void BaseObject::SetRenderersDefault() {
  myRender1->SetDefault();
  myRender2->SetDefault();
}

void BaseObject::SetMatFloat(const std::string& str) {
  myRender1->SetInfo(str);
  myRender2->SetInfo(str);
}

void BaseObject::SetMatHurtEffect() {
  if (!gameObject()->activeInHierarchy()) return;
  myRender1->TrySetHurt();
  myRender2->TrySetHurt();
}

void BaseObject::SetMatDeathEffect(float speed) {
  if (!(speed > 0.0f) || !gameObject()->activeInHierarchy()) return;
  myRender1->SetDeathEffect(speed);
  myRender2->SetDeathEffect(speed);
}

void BaseObject::SetStatueInfo(int sAction, float sActionTime) {
  isStatue = true;
  statueAction = sAction;
  statueActionTime = std::isfinite(sActionTime) ? sActionTime : 0.0f;
}

void BaseObject::TryPlayIdelEffect(bool show) {
  SceneObject* model = objMainModel.Get();
  if (!model) return;
  if (SceneObject* fx = obj_effect.Get()) {
    fx->SetActive(show);
    return;
  }
  if (!show) return;
  Transform* down = model->transform()->Find("Down");
  ResourceManager* res = Manager::ResMgr();
  if (!down || !res) return;
  SceneObject* fx = res->GetPoolObjct(ResName(_idel_effect), kKindEffect, false);
  if (!fx) return;
  PlaceUnder(fx, down, 1.0f);
  fx->SetActive(true);
  obj_effect = Ref<SceneObject>(fx);
}

void BaseObject::OnDestroy() {
  if (IsTypePlayer()) myRender1->ClearSkinnedMeshRenderer(true);
}

// ---- Animation and ride forwards.

void BaseObject::SetActionSpeed(float speed) {
  actionSpeed = speed;
  if (AnimationController* ac = animator.Get()) ac->SetActionSpeed(speed);
}

void BaseObject::InitRide(SceneObject* ride) {
  if (AnimationController* ac = animator.Get()) ac->InitRide(ride);
}

void BaseObject::SetRoleOnRide(bool onRide) {
  if (AnimationController* ac = animator.Get()) ac->SetRoleOnRide(onRide);
}

void BaseObject::SetRideAction(int sID, int rID) {
  RideStandActionID = sID;
  RideRunActionID = rID;
}

}  // namespace VelGame
