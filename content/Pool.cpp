#include "content/Pool.h"

#include "content/ResourceManager.h"
#include "core/LOG.h"
#include "engine/Object.h"
#include "engine/Time.h"
#include "engine/Transform.h"

namespace VelGame {

using engine::Ref;
using engine::SceneObject;
using VelHelper::LOG;

namespace {
// Runs `fn` with `obj` inactive, so objects made under it do not wake before they are parked.
template <class F>
void WhileInactive(SceneObject* obj, F&& fn) {
  bool was = obj->activeSelf();
  if (was) obj->SetActive(false);
  fn();
  if (was) obj->SetActive(true);
}
}  // namespace

void Pool::Init(const std::string& name, SceneObject* o, int count, bool bDestroyOnLoad) {
  DestroyOnLoad = bDestroyOnLoad;
  template_.reset();
  WhileInactive(gameObject(), [&] {
    if (SceneObject* old = templateCopy_.Get()) engine::DestroyImmediate(old);
    templateCopy_ = o ? engine::Instantiate(o, transform()) : Ref<SceneObject>();
    if (SceneObject* t = templateCopy_.Get()) t->SetActive(false);
  });
  Fill(name, count);
}

void Pool::Init(const std::string& name, std::shared_ptr<engine::Template> tmpl, int count, bool bDestroyOnLoad) {
  DestroyOnLoad = bDestroyOnLoad;
  template_ = std::move(tmpl);
  WhileInactive(gameObject(), [&] {
    if (SceneObject* old = templateCopy_.Get()) engine::DestroyImmediate(old);
    templateCopy_ = template_ ? template_->Instantiate(transform()) : Ref<SceneObject>();
    if (SceneObject* t = templateCopy_.Get()) t->SetActive(false);
  });
  Fill(name, count);
}

void Pool::Fill(const std::string& name, int count) {
  parent_ = transform();
  pName = name;
  totalCount = count < 0 ? 0 : count;
  freeObjs.clear();
  for (int i = 0; i < totalCount; ++i) {
    Ref<SceneObject> c = MakeCopy(i);
    if (c) freeObjs.push_back(c);
  }
}

Ref<SceneObject> Pool::MakeCopy(int number) {
  SceneObject* tc = templateCopy_.Get();
  engine::Transform* parent = parent_.Get();
  if (!tc || !parent) return {};
  // The template copy is inactive, so copies made from it (or under it) do not wake.
  Ref<SceneObject> c = template_ ? template_->Instantiate(tc->transform()) : engine::Instantiate(tc, parent);
  if (!c) return {};
  c->name = pName + "@" + std::to_string(number);
  c->SetActive(false);
  c->transform()->SetParent(parent, false);
  return c;
}

SceneObject* Pool::GetObject() {
  lastTime = maxLastTime;
  if (destroyed_) return nullptr;
  for (;;) {
    if (freeObjs.empty()) {
      Ref<SceneObject> c = MakeCopy(totalCount);
      if (!c) return nullptr;  // no template copy left to copy from
      freeObjs.push_back(c);
      ++totalCount;
    }
    Ref<SceneObject> first = freeObjs.front();
    freeObjs.erase(freeObjs.begin());
    if (SceneObject* o = first.Get(); o && !o->IsDestroyRequested()) return o;
  }
}

void Pool::BackPool(SceneObject* obj) {
  if (!obj) return;
  // A copy handed back twice would be lent out twice; the second return is ignored.
  for (const Ref<SceneObject>& idle : freeObjs)
    if (idle.Get() == obj) return;
  engine::Transform* parent = parent_.Get();
  if (!parent) {
    if (LOG::UseError()) LOG::LogError("this pool is error: " + obj->name);
  } else {
    obj->transform()->SetParent(parent);
  }
  obj->transform()->SetLocalScale(engine::Vector3(1.0f, 1.0f, 1.0f));
  obj->SetActive(false);
  freeObjs.insert(freeObjs.begin(), Ref<SceneObject>(obj));
}

void Pool::TryClear() {
  if (DestroyOnLoad) DestroyMe();
}

void Pool::DestroyMe() {
  freeObjs.clear();
  if (destroyed_) return;
  destroyed_ = true;
  // Leave the registry now, so the name is free for a new pool within this frame already.
  if (auto* rm = Manager::ResMgr()) rm->ForgetPool(pName, this);
  engine::Destroy(gameObject());
}

void Pool::LateUpdate() {
  if (!DestroyOnLoad || destroyed_) return;
  lastTime -= engine::Time::deltaTime();
  if (lastTime < 0.0f) {
    lastTime = maxLastTime;
    DestroyMe();
  }
}

void Pool::OnDestroy() {
  destroyed_ = true;
  freeObjs.clear();
  if (auto* rm = Manager::ResMgr()) rm->ForgetPool(pName, this);
}

}  // namespace VelGame
