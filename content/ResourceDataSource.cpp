/*
 * Serves data assets, atlases, label sprites, materials and textures out of packages that the
 * resource manager opens and caches. The loads go through OpenPackage, which turns a missing
 * manager or a thrown load error into a null package, so callers test only for null. Results are
 * newly built records; atlases, label sprites and materials also keep the package asset they came
 * from in source. The asynchronous load runs a routine on the manager and then reuses the blocking
 * load to collect its result. GetTexture stands apart, since it looks only at packages already
 * cached.
 */
#include "content/ResourceDataSource.h"

#include "content/ResourceManager.h"
#include "core/LOG.h"
#include "engine/Package.h"
#include "engine/render/Texture.h"
#include "engine/ui/Text.h"

namespace VelGame {

namespace {

using Json = nlohmann::ordered_json;

// Type 0 makes the manager take packageName as the file name, unchanged. LoadBundle throws when it
// ends up with an empty file name; the catch logs that and reports it as null like other failures.
std::shared_ptr<engine::Package> OpenPackage(const std::string& packageName, bool withDependencies) {
  ResourceManager* rm = Manager::ResMgr();
  if (!rm) return nullptr;
  try {
    ResourceManager::BundlePtr b = rm->LoadBundle(0, packageName, withDependencies);
    return b ? b->ABundle() : nullptr;
  } catch (const std::exception& e) {
    VelHelper::LOG::LogError(std::string("load ") + packageName + ": " + e.what());
    return nullptr;
  }
}

// Entries of other kinds, and data entries that fail to load, are left out, so the list can be
// shorter than the package's entry list. The optional is filled even when the list is empty.
std::optional<std::vector<DataAsset>> DataOf(engine::Package& pkg) {
  std::vector<DataAsset> out;
  for (const engine::PackageEntry& e : pkg.entries()) {
    if (e.kind != engine::AssetKind::Data) continue;
    if (auto a = pkg.Load<engine::DataAsset>(e.name)) out.push_back({e.name, "", a->json().dump()});
  }
  return out;
}

std::shared_ptr<engine::ui::Texture> TextureOf(engine::Package* pkg, const std::string& name) {
  if (!pkg || name.empty()) return nullptr;
  auto asset = pkg->Load<engine::TextureAsset>(name);
  return asset ? ResourceDataSource::TextureOfAsset(*asset) : nullptr;
}

// A missing key or a non-number value counts as 0.
float Num(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<float>() : 0.0f;
}

// The name and op are taken by value because the routine can outlive the caller's arguments. rm
// and self are plain pointers, so both must stay alive until it ends. After the wait the package
// is normally cached, and the blocking call only collects the data.
engine::Routine LoadAsync(ResourceManager* rm, std::string packageName, std::shared_ptr<DataPackageLoad> op,
                          ResourceDataSource* self) {
  co_await rm->TryLoadBundleAsync(0, packageName, true);
  op->assets = self->LoadDataAssets(packageName, true);
  op->Complete();
}

}  // namespace

// Two results must be told apart: nullopt means the package could not be opened, an empty vector
// means it opened but gave no data assets.
std::optional<std::vector<DataAsset>> ResourceDataSource::LoadDataAssets(const std::string& packageName, bool withDependencies) {
  auto pkg = OpenPackage(packageName, withDependencies);
  if (!pkg) return std::nullopt;
  return DataOf(*pkg);
}

std::shared_ptr<DataPackageLoad> ResourceDataSource::LoadDataAssetsAsync(const std::string& packageName) {
  auto op = std::make_shared<DataPackageLoad>();
  ResourceManager* rm = Manager::ResMgr();
  // Without a manager or a started routine, the work is done here before returning. The isDone
  // test keeps an operation that is already complete from being loaded and completed twice. With
  // no manager at all, assets stays nullopt but the operation still completes, so a caller waiting
  // on it is released.
  if (!rm || !rm->StartRoutine(LoadAsync(rm, packageName, op, this))) {
    if (!op->isDone()) {
      op->assets = LoadDataAssets(packageName, true);
      op->Complete();
    }
  }
  return op;
}

std::shared_ptr<SpriteAtlas> ResourceDataSource::MakeAtlas(const std::string& atlasName, const engine::SpriteAtlasAsset& desc,
                                                           engine::Package* pkg) {
  auto atlas = std::make_shared<SpriteAtlas>(atlasName);
  const Json& j = desc.json();
  // Without a string "texture" field, the texture is looked up under the atlas's own name.
  std::string texName = j.contains("texture") && j["texture"].is_string() ? j["texture"].get<std::string>() : atlasName;
  std::shared_ptr<engine::ui::Texture> tex = TextureOf(pkg, texName);
  if (!tex) {
    tex = std::make_shared<engine::ui::Texture>();
    tex->name = texName;
  }
  if (j.contains("sprites") && j["sprites"].is_array()) {
    for (const Json& s : j["sprites"]) {
      // An entry that is not an object or has no string name is skipped without failing the atlas.
      if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) continue;
      auto sp = std::make_shared<engine::ui::Sprite>();
      sp->name = s["name"].get<std::string>();
      sp->texture = tex;
      // Absent coordinates become 0: {"name":"a","x":4,"w":16} gives the rectangle 4, 0, 16, 0.
      // The sprites of one atlas share a single texture object.
      sp->rect = engine::ui::Rect{Num(s, "x"), Num(s, "y"), Num(s, "w"), Num(s, "h")};
      atlas->sprites.push_back(std::move(sp));
    }
  }
  return atlas;
}

std::shared_ptr<SpriteAtlas> ResourceDataSource::LoadSpriteAtlas(const std::string& packageName, const std::string& atlasName) {
  auto pkg = OpenPackage(packageName, false);
  if (!pkg) return nullptr;
  auto desc = pkg->Load<engine::SpriteAtlasAsset>(atlasName);
  if (!desc) return nullptr;
  auto atlas = MakeAtlas(atlasName, *desc, pkg.get());
  // Kept so that UnloadAtlas can release the description later; MakeAtlas itself leaves it unset.
  atlas->source = desc;
  return atlas;
}

// The description is released before its package is unloaded. A null atlas, or one without a
// source, skips only the release; the package is still unloaded.
void ResourceDataSource::UnloadAtlas(const std::string& packageName, const std::shared_ptr<SpriteAtlas>& atlas) {
  if (atlas && atlas->source) atlas->source->Release();
  if (ResourceManager* rm = Manager::ResMgr()) rm->UnloadAssestBundle(packageName, true);
}

// The asset is loaded without a fixed type and then tested. If it is not a sprite sheet, the
// result still carries name and source, but sprites stays unset.
std::shared_ptr<TextSpriteAsset> ResourceDataSource::LoadTextSpriteAsset(const std::string& packageName, const std::string& name) {
  auto pkg = OpenPackage(packageName, true);
  if (!pkg) return nullptr;
  auto a = pkg->LoadAsset(name);
  if (!a) return nullptr;
  auto t = std::make_shared<TextSpriteAsset>();
  t->name = name;
  t->source = a;
  // A sprite sheet ({"texture", "sprites"}): its sprites, in order, are the label sprites
  // <sprite=N> and <sprite name="x"> find; the texture is taken while the package is open.
  if (auto sheet = std::dynamic_pointer_cast<engine::SpriteAtlasAsset>(a)) {
    t->sprites = std::make_shared<engine::ui::TextSpriteAsset>();
    t->sprites->name = name;
    t->sprites->sprites = MakeAtlas(name, *sheet, pkg.get())->sprites;
  }
  return t;
}

std::shared_ptr<MaterialAsset> ResourceDataSource::LoadMaterial(const std::string& packageName, const std::string& name) {
  auto pkg = OpenPackage(packageName, true);
  if (!pkg) return nullptr;
  auto a = pkg->Load<engine::MaterialAsset>(name);
  if (!a) return nullptr;
  auto m = std::make_shared<MaterialAsset>();
  m->name = name;
  m->source = a;
  return m;
}

std::shared_ptr<engine::ui::Texture> ResourceDataSource::TextureOfAsset(const engine::TextureAsset& asset) {
  auto tex = std::make_shared<engine::render::Texture2D>();
  if (!tex->LoadImage(asset.bytes())) {
    tex->width = asset.width();
    tex->height = asset.height();
  }
  tex->name = asset.name();
  return tex;
}

// The flag is ignored: the manager is told to force the unload whatever the caller passes.
void ResourceDataSource::UnloadPackage(const std::string& packageName, bool) {
  // Assets already taken from the package stay usable after the unload.
  if (ResourceManager* rm = Manager::ResMgr()) rm->UnloadAssestBundle(packageName, true);
}

// Opens nothing: a package that is not cached yields null, so it has to be loaded beforehand.
std::shared_ptr<engine::ui::Texture> ResourceDataSource::GetTexture(const std::string& packageName, const std::string& name) {
  ResourceManager* rm = Manager::ResMgr();
  if (!rm) return nullptr;
  MyAssetBundle* b = rm->CachedBundle(packageName);
  if (!b || !b->Peek()) return nullptr;
  return TextureOf(b->Peek().get(), name);
}

}  // namespace VelGame
