/*
 * Keeps the process-wide data source in one shared pointer and implements the source that serves
 * packages from memory. Its load calls raise the package's counter before looking anything up, so
 * a load of an unknown package counts as well; texture lookups are not counted. Lookups go through
 * find and so never create a package, while adding data does. A reset hook at the end clears the
 * installed source.
 */
#include "content/DataSource.h"

#include "engine/ResetHooks.h"
#include "engine/Runtime.h"

namespace VelGame {

namespace {
// Being local to the function, the pointer is built on first use, whatever order other files
// initialise their statics in.
std::shared_ptr<IDataSource>& TheSource() {
  static std::shared_ptr<IDataSource> s;
  return s;
}
}  // namespace

std::shared_ptr<engine::ui::Sprite> SpriteAtlas::GetSprite(const std::string& spriteName) const {
  for (const auto& s : sprites)
    if (s && s->name == spriteName) return s;
  return nullptr;
}

std::shared_ptr<DataPackageLoad> IDataSource::LoadDataAssetsAsync(const std::string& packageName) {
  auto op = std::make_shared<DataPackageLoad>();
  // The assets go in before Complete, so whoever waits on the operation finds them. A package that
  // does not load still completes, with empty assets.
  op->assets = LoadDataAssets(packageName, true);
  op->Complete();
  return op;
}

// Replacing the source drops this holder's share of the old one. A pointer from Get is borrowed,
// so do not keep it across a Set.
void DataSources::Set(std::shared_ptr<IDataSource> source) { TheSource() = std::move(source); }
IDataSource* DataSources::Get() { return TheSource().get(); }

void MemoryDataSource::AddData(const std::string& packageName, std::string assetName, std::string type, std::string text) {
  // Creates the package on first use and appends: adding the same asset name twice keeps both
  // entries.
  packages[packageName].assets.push_back({std::move(assetName), std::move(type), std::move(text)});
}

int MemoryDataSource::Loads(const std::string& packageName) const {
  auto it = loadCount.find(packageName);
  return it == loadCount.end() ? 0 : it->second;
}

std::optional<std::vector<DataAsset>> MemoryDataSource::LoadDataAssets(const std::string& packageName, bool) {
  ++loadCount[packageName];
  auto it = packages.find(packageName);
  if (it == packages.end()) return std::nullopt;
  // Hands out a copy, so callers can change their list without touching the package.
  return it->second.assets;
}

std::shared_ptr<DataPackageLoad> MemoryDataSource::LoadDataAssetsAsync(const std::string& packageName) {
  // One asynchronous load raises both counters: asyncLoads here and loadCount inside
  // LoadDataAssets.
  ++asyncLoads[packageName];
  auto op = std::make_shared<DataPackageLoad>();
  // The content is taken at call time even when completion is deferred, so data added in between
  // does not show up.
  op->assets = LoadDataAssets(packageName, true);
  if (asyncImmediate) {
    op->Complete();
  } else {
    // Completes at the start of the next frame.
    auto& rt = engine::Runtime::Instance();
    // The id is known only after AddFrameHook returns, yet the hook needs it to remove itself.
    // Sharing it lets the hook see the final value; a plain copy would stay 0.
    auto id = std::make_shared<engine::Runtime::HookId>(0);
    // The hook does not keep the load alive. If the caller drops it, Complete is skipped but the
    // hook still removes itself.
    std::weak_ptr<DataPackageLoad> weak = op;
    *id = rt.AddFrameHook(engine::FramePhase::BeginFrame, [weak, id] {
      if (auto o = weak.lock()) o->Complete();
      engine::Runtime::Instance().RemoveFrameHook(*id);
    });
  }
  return op;
}

std::shared_ptr<SpriteAtlas> MemoryDataSource::LoadSpriteAtlas(const std::string& packageName, const std::string& atlasName) {
  ++loadCount[packageName];
  auto it = packages.find(packageName);
  if (it == packages.end()) return nullptr;
  auto a = it->second.atlases.find(atlasName);
  return a == it->second.atlases.end() ? nullptr : a->second;
}

// Only notes the package name; the package stays in the map and can be loaded again.
void MemoryDataSource::UnloadAtlas(const std::string& packageName, const std::shared_ptr<SpriteAtlas>&) {
  unloaded.push_back(packageName);
}

std::shared_ptr<TextSpriteAsset> MemoryDataSource::LoadTextSpriteAsset(const std::string& packageName, const std::string& name) {
  ++loadCount[packageName];
  auto it = packages.find(packageName);
  if (it == packages.end()) return nullptr;
  auto a = it->second.textSprites.find(name);
  return a == it->second.textSprites.end() ? nullptr : a->second;
}

std::shared_ptr<MaterialAsset> MemoryDataSource::LoadMaterial(const std::string& packageName, const std::string& name) {
  ++loadCount[packageName];
  auto it = packages.find(packageName);
  if (it == packages.end()) return nullptr;
  auto a = it->second.materials.find(name);
  return a == it->second.materials.end() ? nullptr : a->second;
}

void MemoryDataSource::UnloadPackage(const std::string& packageName, bool) { unloaded.push_back(packageName); }

std::shared_ptr<engine::ui::Texture> MemoryDataSource::GetTexture(const std::string& packageName, const std::string& name) {
  auto it = packages.find(packageName);
  if (it == packages.end()) return nullptr;
  auto a = it->second.textures.find(name);
  return a == it->second.textures.end() ? nullptr : a->second;
}

}  // namespace VelGame

namespace {
// No data source installed.
const engine::ResetHook kResetContentDataSource(engine::ResetLayer::Services, "content.data-source", [] {
  VelGame::DataSources::Set(nullptr);
});
}  // namespace
