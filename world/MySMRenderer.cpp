/*
 * Changes shader values and keywords on one skinned mesh while leaving the material that other
 * objects share untouched. InitRenderer fills the renderer handle, and the setters return early
 * when that handle no longer resolves. Each setter goes through TryNew first, so the write lands
 * on a private copy. The hurt flash is the one part that outlives its call, because it runs as a
 * routine of the data manager.
 */
#include "world/MySMRenderer.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "content/DataManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"

namespace VelGame {

namespace {

using engine::render::Material;
using engine::render::SkinnedMeshRenderer;

// Both arguments are taken by value because the routine goes on after TrySetHurt has returned;
// references could dangle across the wait.
engine::Routine HurtFlash(engine::Ref<SkinnedMeshRenderer> r, std::string prop) {
  if (SkinnedMeshRenderer* s = r.Get())
    if (auto m = s->sharedMaterial()) m->SetFloat(prop, 1.0f);
  co_await engine::WaitSeconds(MySMRenderer::kHurtSeconds);
  // Renderer and material are looked up again, since either may have been destroyed or replaced
  // during the wait.
  if (SkinnedMeshRenderer* s = r.Get())
    if (auto m = s->sharedMaterial()) m->SetFloat(prop, 0.0f);
}

// Empty pieces are kept, so names stay at even indexes and values at odd ones: "a,,b" gives "a",
// "" and "b".
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(',', start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace

void MySMRenderer::InitRenderer(engine::Transform* tran) {
  if (!tran || !tran->gameObject()) return;
  skr = engine::Ref<SkinnedMeshRenderer>(tran->gameObject()->GetComponent<SkinnedMeshRenderer>());
  SetDefault();
}

void MySMRenderer::SetDefault() {
  SkinnedMeshRenderer* s = skr.Get();
  if (!s) return;
  if (!s->sharedMaterial()) {
    const std::string name = s->gameObject() ? s->gameObject()->name : std::string();
    VelHelper::LOG::LogError("材质球丢失 " + name, name);
    return;
  }
  SetMaterialFloat(dissolve_speed, 0.0f);
  SetMaterialFloat(hurt, 0.0f);
  SetMaterialFloat(use_ambient, 1.0f);
}

void MySMRenderer::TryNew() {
  SkinnedMeshRenderer* s = skr.Get();
  if (!s) return;
  std::shared_ptr<Material> current = s->sharedMaterial();
  std::shared_ptr<Material> copy;
  if (!VelHelper::Helper::TryGetMat(current, copy)) return;
  // The outgoing material is destroyed only if slot 0 holds a private instance; a shared one may
  // still serve other objects.
  if (s->IsInstance(0) && current) current->Destroy();
  s->SetMaterial(std::move(copy));
}

void MySMRenderer::SetMaterialFloat(const std::string& name, float value) {
  if (!skr) return;
  TryNew();
  if (auto m = skr->sharedMaterial()) m->SetFloat(name, value);
}

void MySMRenderer::SetMaterialKey(const std::string& name, bool enable) {
  if (!skr) return;
  TryNew();
  if (auto m = skr->sharedMaterial()) {
    if (enable) m->EnableKeyword(name);
    else m->DisableKeyword(name);
  }
}

void MySMRenderer::SetInfo(const std::string& str) {
  if (str.empty()) return;
  const std::vector<std::string> parts = SplitComma(str);
  std::vector<std::pair<std::string, float>> values;
  // With "a,1,b" the loop reads part 1 as the value of part 0 and then stops, so "b" is never
  // looked at.
  for (size_t i = 1; i < parts.size(); i += 2) {
    const std::string& num = parts[i];
    char* end = nullptr;
    const float v = std::strtof(num.c_str(), &end);
    // strtof stops at the first character it cannot use, so "1.5x" is caught by the check on *end.
    // Empty text needs its own test, because there end already points at the terminator.
    if (num.empty() || !end || *end != '\0' || !std::isfinite(v))
      throw std::invalid_argument("SetInfo: value of " + parts[i - 1] + " is not a number: \"" + num + "\"");
    values.emplace_back(parts[i - 1], v);
  }
  for (const auto& [name, v] : values) SetMaterialFloat(name, v);
}

void MySMRenderer::TrySetHurt() {
  if (!skr) return;
  TryNew();
  // This class is not a component and cannot run routines itself; without a data manager no flash
  // starts.
  if (DataManager* dm = Manager::DataMgr()) dm->StartRoutine(HurtFlash(skr, hurt));
}

void MySMRenderer::SetDeathEffect(float speed) {
  if (!skr) return;
  SetMaterialFloat(hurt, 0.0f);
  SetMaterialFloat("_StartTime", engine::Time::timeSinceLevelLoad());
  SetMaterialFloat(dissolve_speed, speed);
}

void MySMRenderer::ClearSkinnedMeshRenderer(bool setNull) {
  SkinnedMeshRenderer* s = skr.Get();
  if (!s) return;
  const auto& mats = s->sharedMaterials();
  // Private copies are recognised by the instance flag or by the leading "@" of their name; shared
  // materials are left alone.
  for (size_t i = 0; i < mats.size(); ++i)
    if (mats[i] && (s->IsInstance(i) || (!mats[i]->name.empty() && mats[i]->name[0] == '@'))) mats[i]->Destroy();
  if (setNull) {
    engine::Destroy(s);
    // The emptied handle turns later setter calls into no-ops.
    skr = {};
  }
}

void BindMySMRenderer(lua_State* L) {
  using R = MySMRenderer;
  engine::lua::Class<R>(L, "MySMRenderer", "VelGame")
      .Ctor<>()
      .Property("skr", &R::skr)
      .Property("isNew", &R::isNew)
      .Property("hurt", &R::hurt)
      .Property("dissolve_speed", &R::dissolve_speed)
      .Property("use_ambient", &R::use_ambient)
      .Method("InitRenderer", &R::InitRenderer)
      .Method("SetDefault", &R::SetDefault)
      .Method("SetMaterialFloat", &R::SetMaterialFloat)
      .Method("SetInfo", &R::SetInfo)
      .Method("TrySetHurt", &R::TrySetHurt)
      .Method("SetDeathEffect", &R::SetDeathEffect)
      .Method("TryNew", &R::TryNew)
      .Method("SetMaterialKey", &R::SetMaterialKey)
      .Method("ClearSkinnedMeshRenderer", &R::ClearSkinnedMeshRenderer);
}

}  // namespace VelGame
