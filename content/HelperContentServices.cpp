#include "content/HelperContentServices.h"

#include "content/DataManager.h"
#include "content/ResourceDataSource.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "engine/render/Material.h"
#include "engine/render/RenderComponents.h"

namespace VelGame {

namespace {

// ResourceManager.LoadTexture as a texture graphics show; null when there is none. A package
// that waits for its background download raises, as the blocking load does for the scripts.
std::shared_ptr<engine::ui::Texture> LoadTexture(const std::string& name) {
  ResourceManager* rm = Manager::ResMgr();
  if (!rm) return nullptr;
  std::shared_ptr<engine::TextureAsset> asset = rm->LoadTexture(name);
  return asset ? ResourceDataSource::TextureOfAsset(*asset) : nullptr;
}

// The render material of a data-manager material, made once from its asset and shared by every
// user: an asset without a material description gives a plain material of its name.
std::shared_ptr<engine::render::Material> RenderMaterial(MaterialAsset& m) {
  if (m.material) return m.material;
  if (auto desc = std::dynamic_pointer_cast<engine::MaterialAsset>(m.source))
    m.material = engine::render::Material::FromJson(m.name, desc->json(), LoadTexture);
  if (!m.material) m.material = std::make_shared<engine::render::Material>(nullptr, m.name);
  return m.material;
}

}  // namespace

void InstallHelperContentServices() {
  VelHelper::HelperServices& s = VelHelper::Services();
  s.formattedString = [](int id, const std::string& para) {
    DataManager* dm = Manager::DataMgr();
    return dm ? dm->GetString(id, para) : std::string();
  };
  s.sprite = [](int id) -> std::shared_ptr<engine::ui::Sprite> {
    DataManager* dm = Manager::DataMgr();
    return dm ? dm->GetSprite(id) : nullptr;
  };
  s.spriteByName = [](const std::string& name) -> std::shared_ptr<engine::ui::Sprite> {
    DataManager* dm = Manager::DataMgr();
    return dm ? dm->GetSpriteByName(name) : nullptr;
  };
  s.resName = [](int id) {
    DataManager* dm = Manager::DataMgr();
    return dm ? dm->GetResName(id) : std::string();
  };
  s.material = [](const std::string& name) -> std::shared_ptr<engine::render::Material> {
    DataManager* dm = Manager::DataMgr();
    std::shared_ptr<MaterialAsset> m = dm ? dm->GetMaterial(name) : nullptr;
    return m ? RenderMaterial(*m) : nullptr;
  };
  s.texture = LoadTexture;
  // Material names in templates and scenes resolve to the same shared materials.
  engine::render::SetMaterialResolver([](const std::string& name) -> std::shared_ptr<engine::render::Material> {
    auto& material = VelHelper::Services().material;
    return material ? material(name) : nullptr;
  });
  s.textureAsync = [](const std::string& name, engine::lua::LuaFunction f) {
    ResourceManager* rm = Manager::ResMgr();
    if (!rm) return;
    rm->StartRoutine(rm->LoadTextureAsync(name, [f = std::move(f)](std::shared_ptr<engine::TextureAsset> t) {
      f.Call(std::move(t));
    }));
  };
  s.backPool = [](const std::string& pool, engine::SceneObject* obj) {
    ResourceManager* rm = Manager::ResMgr();
    return rm && rm->BackPool(pool, obj);
  };
  s.poolObject = [](const std::string& name, int type, bool bDestroy) -> engine::SceneObject* {
    ResourceManager* rm = Manager::ResMgr();
    return rm ? rm->GetPoolObjct(name, type, bDestroy) : nullptr;
  };
  // `effectPlayImmediate` stays empty until effects exist: the world library installs it with
  // its effect component (EffectSystem). Until then EffectSystemPlayPlayImmediate does nothing.
}

}  // namespace VelGame
