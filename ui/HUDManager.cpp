/*
 * Turns the children of one "HUDInfo" instance into named floating-text types and recycles the
 * objects that show them. Init creates the instance and InitData fills hud_configs from it; until
 * then every type lookup fails. Curve sampling, GetObj and PoolBack all go through GetHudRes, then
 * work on the HUDResInfo found. An entry travels from the pool or template to the caller and back
 * through PoolBack.
 */
#include "ui/HUDManager.h"

#include <algorithm>

#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Template.h"
#include "ui/MyHUD.h"

namespace VelGame {

using engine::Ref;
using engine::SceneObject;
using engine::Transform;

namespace {
constexpr const char* kPoolName = "Pool";

// An empty curve counts as lasting 0 seconds, because back() must not be called on an empty key
// list.
float LastKeyTime(const engine::tween::AnimationCurve& c) { return c.length() > 0 ? c.keys().back().time : 0.0f; }
}  // namespace

// ---- HUDResInfo -----------------------------------------------------------------------------

void HUDResInfo::Init(const std::string& typeName) {
  type = typeName;
  Transform* self = transform();
  Transform* first = self->childCount() > 0 ? self->GetChild(0) : nullptr;
  // A type read again keeps its pool (and what it holds); its template stays the first child.
  Transform* pool = self->Find(kPoolName);
  // A type without a template gets "Pool" as its only child on the first read, so on the next read
  // the pool is the first child. Without this test it would be hidden and copied as if it were the
  // entry template.
  if (first && first == pool) first = nullptr;
  go_original = Ref<SceneObject>(first ? first->gameObject() : nullptr);
  if (SceneObject* t = go_original.Get()) t->SetActive(false);
  if (!pool) {
    Ref<SceneObject> p = SceneObject::Create(kPoolName);
    p->transform()->SetParent(self, false);
    pool = p->transform();
  }
  pool_root = Ref<Transform>(pool);
}

// A pooled object is returned still inactive and still under the pool. The caller must move it to
// another parent, or the next call returns the same object.
SceneObject* HUDResInfo::GetObj() {
  if (Transform* pool = pool_root.Get(); pool && pool->childCount() > 0) return pool->GetChild(0)->gameObject();
  SceneObject* original = go_original.Get();
  if (!original) return nullptr;
  return engine::Instantiate(original).Get();
}

// The active state marks an entry as in use. Returning one twice therefore destroys it on the
// second call, since the first left it inactive; an entry that was never activated is destroyed
// too.
void HUDResInfo::PoolBack(SceneObject* obj) {
  if (!obj) return;
  Transform* pool = pool_root.Get();
  if (!obj->activeSelf() || !pool) {
    engine::Destroy(obj);
    return;
  }
  obj->transform()->SetParent(pool, true);
  obj->SetActive(false);
}

float HUDResInfo::TotalTime() const {
  // The offset-X curve does not count. With the default curves the last keys are at 3, 3 and 0.25
  // seconds, so the result is 3.
  return std::max({LastKeyTime(offsetYCurve), LastKeyTime(alphaCurve), LastKeyTime(scaleCurve)});
}

// ---- HUDManager -----------------------------------------------------------------------------

void HUDManager::Init() {
  // The types are read once per process; a later game start reads the same instance again.
  if (!go) {
    ResourceManager* res = Manager::ResMgr();
    // A missing resource manager and a failed load end the same way: go stays empty, so a later
    // Init tries again.
    SceneObject* obj = res ? res->InstantiateObject("HUDInfo") : nullptr;
    if (!obj) {
      VelHelper::LOG::LogError("HUDInfo could not be loaded: no floating-text types");
      return;
    }
    obj->name = "HUDInfo";
    engine::DontDestroyOnLoad(obj);
    go = Ref<SceneObject>(obj);
  }
  InitData();
}

void HUDManager::InitData() {
  // Clearing comes before the root check, so a destroyed instance leaves no types behind.
  hud_configs.clear();
  SceneObject* root = go.Get();
  if (!root) return;
  Transform* t = root->transform();
  // The children are collected first: each type gains a "Pool" child of its own, not of the root.
  std::vector<Transform*> children;
  for (int i = 0; i < t->childCount(); ++i) children.push_back(t->GetChild(i));
  for (Transform* child : children) {
    HUDResInfo* info = child->gameObject()->GetComponent<HUDResInfo>();
    if (!info) continue;
    info->Init(child->gameObject()->name);
    // When two children share a name, the later one replaces the earlier.
    hud_configs[child->gameObject()->name] = Ref<HUDResInfo>(info);
  }
}

HUDResInfo* HUDManager::GetHudRes(const std::string& type) const {
  auto it = hud_configs.find(type);
  return it == hud_configs.end() ? nullptr : it->second.Get();
}

std::vector<float> HUDManager::GetCurve(const std::string& type, float time) const {
  std::vector<float> f4(4, 0.0f);
  if (HUDResInfo* info = GetHudRes(type)) {
    f4[0] = info->offsetYCurve.Evaluate(time);
    f4[1] = info->offsetXCurve.Evaluate(time);
    f4[2] = info->alphaCurve.Evaluate(time);
    f4[3] = info->scaleCurve.Evaluate(time);
  }
  return f4;
}

SceneObject* HUDManager::GetObj(const std::string& type) {
  if (HUDResInfo* info = GetHudRes(type))
    if (SceneObject* obj = info->GetObj()) return obj;
  // Also reached for a known type that has no template.
  return SceneObject::Create("ErrorType:" + type).Get();
}

void HUDManager::PoolBack(const std::string& type, SceneObject* obj) {
  if (HUDResInfo* info = GetHudRes(type)) info->PoolBack(obj);
}

VelHelper::MyHUD* HUDManager::NewHUD(int maxCount, int showCount, bool NeedUpdate, Transform* tran, bool ReSetPos,
                                     uint8_t type) {
  if (!tran) return nullptr;
  VelHelper::MyHUD* hud = VelHelper::Helper::TryGetComponent<VelHelper::MyHUD>(tran->gameObject());
  // Runs for an existing MyHUD as well, so calling NewHUD again on the same object reinitialises
  // it with the new limits.
  if (hud) hud->Init(maxCount, showCount, NeedUpdate, ReSetPos, type);
  return hud;
}

// TestInit is a one-shot request: it is cleared before the read, and the existing instance is
// reused.
void HUDManager::Update() {
  if (!TestInit) return;
  TestInit = false;
  InitData();
}

}  // namespace VelGame
