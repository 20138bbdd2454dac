/*
 * Opens package files and keeps each one in bundles_ under its file name, so later requests share
 * the same bundle until it is unloaded. Blocking loads and frame-stepped routines fill the same
 * map, and nowReadList keeps two routines from opening one file at once. The manifest, read by
 * LoadPalfomBase, supplies the dependency lists, so it has to be read before loads that need
 * dependencies. On top of the bundles, templates are instantiated directly or through named pools
 * in pools_, which can be created only after InitPools. Script packages take the same blocking
 * path through the loader installed in LuaManager.
 */
#include "content/ResourceManager.h"

#include <algorithm>
#include <cstdlib>

#include "content/AppLocalization.h"
#include "content/AssetUpdateState.h"
#include "content/UpdateManager.h"
#include "content/DataManager.h"
#include "content/HelperContentServices.h"
#include "content/PackageScriptSource.h"
#include "content/Pool.h"
#include "core/AppFacade.h"
#include "core/AppSettings.h"
#include "core/Facade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Platform.h"
#include "core/script/LuaManager.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "engine/lua/FileLoader.h"

namespace VelGame {

using engine::Ref;
using engine::SceneObject;
using VelHelper::AssetType;
using VelHelper::Helper;
using VelHelper::LOG;

namespace {

constexpr const char* kNoManifest = "mAssetBundleManifest is null.";

void LogErr(const std::string& text) {
  if (LOG::UseError()) LOG::LogError(text);
}

int Kind(AssetType t) { return static_cast<int>(t); }

// The script package behind LuaManager.LoadLuaAssets: a blocking load with dependencies.
std::shared_ptr<engine::lua::ScriptPackage> LoadScriptPackage(const std::string& name) {
  ResourceManager* rm = Manager::ResMgr();
  if (!rm) return nullptr;
  ResourceManager::BundlePtr bundle = rm->LoadBundle(0, name, true);
  std::shared_ptr<engine::Package> pkg = bundle ? bundle->ABundle() : nullptr;
  if (!pkg) return nullptr;
  return std::make_shared<PackageScriptSource>(std::move(pkg));
}

// Called from several start-up paths, since any of them may run first. Repeating it only sets the
// same function again.
void InstallBundleLoader() { LuaManager::SetBundleLoader(&LoadScriptPackage); }

}  // namespace

// ---- Names and roots -------------------------------------------------------------------------

std::string ResourceManager::FileNameOf(int type, const std::string& name) {
  // Type 0 or below means the name already is a file name. Dependency names from the manifest are
  // passed this way, so they get no second prefix.
  if (type <= 0) return name;
  return Helper::GetAssetNameLua(type, name);
}

std::string ResourceManager::PBFileName(int msgID) { return "MSG_" + std::to_string(msgID) + ".pb.bytes"; }

std::string ResourceManager::PBFileName(int msgID, int subID) {
  // The sub id in decimal, at least three digits, the sign in front ("{1:D3}").
  long long v = subID;
  // The value is widened to long long first, so negating the smallest int cannot overflow. With
  // msgID 12, subID 7 gives MSG_12_007.pb.bytes and subID -5 gives MSG_12_-005.pb.bytes: the sign
  // is not counted among the three digits.
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "MSG_" + std::to_string(msgID) + "_" + (v < 0 ? "-" : "") + digits + ".pb.bytes";
}

// Only names marked through SetPersistenAsset are read from the persistent folder; others come
// from the streaming folder.
std::string ResourceManager::RootOf(const std::string& file) const {
  return PersistenAssets.count(file) ? VelHelper::Platform::AssetPersistenPath()
                                     : VelHelper::Platform::AssetStreamingPath();
}

// Package file names are flat names inside one of the two roots. Names come from scripts and
// from downloaded manifests, so anything that could leave the root is refused.
bool ResourceManager::IsSafeFileName(const std::string& file) {
  if (file.empty() || file == "." || file == "..") return false;
  // The explicit length 4 keeps the NUL character in the refused set; without it the string would
  // end before the NUL.
  return file.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// Only the key matters, as RootOf just tests for its presence. Mark a file before it is first
// loaded: a bundle already cached is returned as it is and not reopened from the other root.
void ResourceManager::SetPersistenAsset(const std::string& name) { PersistenAssets[name] = 0; }

MyAssetBundle* ResourceManager::CachedBundle(const std::string& fileName) const {
  auto it = bundles_.find(fileName);
  return it == bundles_.end() ? nullptr : it->second.get();
}

bool ResourceManager::Holds(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

void ResourceManager::RemoveFrom(std::vector<std::string>& list, const std::string& name) {
  auto it = std::find(list.begin(), list.end(), name);
  if (it != list.end()) list.erase(it);
}

// Covers both lists: files being opened, and pool names whose package is being loaded by
// CreatePoolAsync.
bool ResourceManager::IsReading(const std::string& name) const {
  return Holds(nowReadList, name) || Holds(nowPoolReadList, name);
}

// ---- Start-up --------------------------------------------------------------------------------

void ResourceManager::InitBase() {
  InstallBundleLoader();
  LoadPalfomBase(false);
  LoadBaseLua();
}

void ResourceManager::LoadPalfomBase(bool isReload) {
  const std::string file = VelHelper::Platform::AssetsFolder() + ".kpak";
  if (isReload) {
    auto it = bundles_.find(file);
    if (it != bundles_.end()) {
      // The cached bundle must go first, or LoadBundleByFile would hand back the old one and the
      // new manifest would never be read.
      it->second->Unload(false);
      bundles_.erase(it);
    }
  }
  // Dependencies are off because the manifest that would list them is inside this very package.
  BundlePtr bundle = LoadBundleByFile(file, false);
  std::shared_ptr<engine::Package> pkg = bundle->ABundle();
  std::shared_ptr<engine::ManifestAsset> manifest =
      pkg ? pkg->Load<engine::ManifestAsset>(engine::ManifestAsset::kAssetName) : nullptr;
  if (manifest) {
    manifest_ = std::move(manifest);
  } else {
    // A broken new manifest does not throw away the one read before.
    LogErr(kNoManifest);
  }
}

// Expects the manifest to be read already, as InitBase does: LoadBase asks for dependencies and
// InitManifest walks the package names. Pools come last and cannot be created before this point.
void ResourceManager::MyInitialize() {
  InstallBundleLoader();
  LoadBase();
  InitManifest(false);
  AppLocalization::InitBase();
  InitPools();
}

// Sorts the manifest's packages by first character: 'i' marks a script package, registered only
// when beUpdated is set, and '_' goes to the localization. Other names are passed over. InitLocal
// runs even when there is no manifest.
void ResourceManager::InitManifest(bool beUpdated) {
  AppLocalization::InitLocal();
  if (!manifest_) {
    LogErr(kNoManifest);
    return;
  }
  const std::vector<std::string> names = manifest_->GetAllPackages();
  for (const std::string& n : names) {
    if (n.empty()) continue;
    if (n[0] == 'i') {
      if (beUpdated) RegisterScriptPackage(n);
    } else if (n[0] == '_') {
      AppLocalization::SetLocal(n);
    }
  }
}

// The loader has to be in place before LoadLuaAssets, which obtains the package through it.
void ResourceManager::RegisterScriptPackage(const std::string& name) {
  InstallBundleLoader();
  if (LuaManager* lua = Manager::LuaMgr()) {
    lua->LoadLuaAssets(name);
    return;
  }
  // No script manager (tools, tests): register with the file loader directly, as it would.
  if (auto pkg = LoadScriptPackage(name)) engine::lua::FileLoader::Instance().AddBundle(name, std::move(pkg));
}

void ResourceManager::LoadBaseLua() {
  if (!VelHelper::AppSettings::LuaBundleMode) return;
  for (const char* name : kBaseLuaPackages) RegisterScriptPackage(name);
}

// These loads are made for their effect on the cache; the returned bundles are dropped and
// bundles_ keeps them.
void ResourceManager::LoadBase() {
  LoadBundle(Kind(AssetType::Shader), "shader", true);
  LoadBundle(Kind(AssetType::Shader), "effect", true);
  LoadBundle(Kind(AssetType::Base), "myfont", true);
}

// ---- Blocking loads --------------------------------------------------------------------------

ResourceManager::BundlePtr ResourceManager::LoadBundle(int type, const std::string& name, bool dependencies) {
  std::string file = FileNameOf(type, name);
  std::string substitute;
  // While a file is still waiting for its background download, a substitute may be named in its
  // place. The bundle is then cached under the substitute's name, not the requested one.
  if (AssetUpdateState::Get().IsBGDownload(file, substitute)) file = substitute;
  // An empty name is the one case that throws here. A package that fails to open comes back as a
  // bundle around a null package instead, so callers must check both ways.
  if (file.empty()) throw ResourceLoadError("资源加载异常" + name);
  return LoadBundleByFile(file, dependencies);
}

ResourceManager::BundlePtr ResourceManager::LoadBundleByFile(const std::string& file, bool dependencies) {
  // Recorded before the cache lookup, so requests answered from the cache are reported too.
  AssetUpdateState::Record(file);
  const std::string root = RootOf(file);
  if (auto it = bundles_.find(file); it != bundles_.end()) return it->second;
  if (dependencies) {
    if (!manifest_) {
      LogErr(kNoManifest);
    } else {
      const std::vector<std::string> deps = manifest_->GetAllDependencies(file);
      if (!deps.empty()) {
        // emplace keeps the list from the first load if the file is loaded again after an unload.
        mDependencies.emplace(file, deps);
        // The list is walked flat: each dependency is loaded with its own dependencies switched
        // off, which also prevents endless recursion when packages refer to each other.
        for (const std::string& d : deps) LoadBundle(0, d, false);
      }
    }
    // A manifest that lists a package among its own dependencies has loaded it already.
    if (auto it = bundles_.find(file); it != bundles_.end()) return it->second;
  }
  std::shared_ptr<engine::Package> pkg;
  // A refused name still gets a bundle, around a null package, so callers receive a non-null
  // pointer either way.
  if (IsSafeFileName(file)) {
    ++engineOpens_;
    pkg = engine::Package::Open(root + file, Helper::GetAssetOffsetByName(file));
  } else {
    LogErr("package file name refused: " + file);
  }
  auto bundle = std::make_shared<MyAssetBundle>(std::move(pkg));
  // Failed opens are cached as well; the same file is not tried again until its entry is unloaded.
  bundles_[file] = bundle;
  return bundle;
}

ResourceManager::BundlePtr ResourceManager::LoadData(const std::string& name) {
  return LoadBundle(Kind(AssetType::Data), name, false);
}
ResourceManager::BundlePtr ResourceManager::LoadXMLData(const std::string& name) {
  return LoadBundle(Kind(AssetType::Data), name, false);
}
ResourceManager::BundlePtr ResourceManager::LoadAtlas(const std::string& name) {
  return LoadBundle(Kind(AssetType::Atlas), name, false);
}
ResourceManager::BundlePtr ResourceManager::LoadSound(const std::string& name) {
  return LoadBundle(Kind(AssetType::Sound), name, false);
}
// Only the package is loaded, with its dependencies. The second and third arguments have no
// effect.
ResourceManager::BundlePtr ResourceManager::LoadLevel(const std::string& assetName, const std::string&, bool) {
  return LoadBundle(Kind(AssetType::Scene), assetName, true);
}

// The same name serves twice: with the type prefix it finds the package, and unprefixed it finds
// the asset inside. LoadTexture and InstantiateObject follow the same pattern.
std::shared_ptr<engine::DataAsset> ResourceManager::LoadEquip(const std::string& name) {
  BundlePtr b = LoadBundle(Kind(AssetType::Equip), name, true);
  std::shared_ptr<engine::Package> pkg = b->ABundle();
  return pkg ? pkg->Load<engine::DataAsset>(name) : nullptr;
}

std::shared_ptr<engine::TextureAsset> ResourceManager::LoadTexture(const std::string& textureName) {
  BundlePtr b = LoadBundle(Kind(AssetType::Texture), textureName, false);
  std::shared_ptr<engine::Package> pkg = b->ABundle();
  return pkg ? pkg->Load<engine::TextureAsset>(textureName) : nullptr;
}

// Folds the three possible gaps, no bundle, no package or no such template, into one null result
// for the callers.
std::shared_ptr<engine::Template> ResourceManager::TemplateOf(const BundlePtr& bundle, const std::string& name) {
  std::shared_ptr<engine::Package> pkg = bundle ? bundle->ABundle() : nullptr;
  if (!pkg) return nullptr;
  std::shared_ptr<engine::TemplateAsset> asset = pkg->Load<engine::TemplateAsset>(name);
  return asset ? asset->tmpl() : nullptr;
}

SceneObject* ResourceManager::InstantiateObject(const std::string& _name) {
  BundlePtr b = LoadBundle(Kind(AssetType::Object), _name, true);
  std::shared_ptr<engine::Template> tmpl = TemplateOf(b, _name);
  if (!tmpl) return nullptr;
  Ref<SceneObject> obj = tmpl->Instantiate();
  if (!obj) return nullptr;
  // The copy takes the template's requested name. AllBackPool recognises objects by exactly such a
  // name match.
  obj->name = _name;
  return obj.Get();
}

// ---- Frame-stepped loads ---------------------------------------------------------------------

engine::Routine ResourceManager::TryLoadBundleAsync(int type, std::string name, bool dependencies) {
  const std::string file = FileNameOf(type, name);
  if (IsCached(file)) co_return;
  AssetUpdateState::Record(file);
  const std::string path = RootOf(file) + file;
  // Dependencies are finished before the file itself is opened. This may take several frames, so
  // the checks below look at the state again instead of relying on the first one.
  if (dependencies) co_await LoadDependenciesAsync(file);
  if (Holds(nowReadList, file)) {
    // Another routine is loading it: wait for its entry (or for it to give up).
    for (;;) {
      co_await engine::WaitFrame();
      if (IsCached(file)) co_return;
      // The other routine stopped without leaving an entry, so this one takes over the load.
      if (!Holds(nowReadList, file)) break;
    }
  }
  // The file may have been cached during the waits above, by another routine, by a blocking load,
  // or because the manifest lists it among its own dependencies.
  if (IsCached(file)) co_return;
  // Nothing suspends between the last check and this line, so no second routine can slip in and
  // open the same file.
  nowReadList.push_back(file);
  std::shared_ptr<engine::Package> pkg;
  if (IsSafeFileName(file)) {
    ++engineOpens_;
    std::shared_ptr<engine::Package::OpenOperation> op =
        engine::Package::OpenAsync(path, Helper::GetAssetOffsetByName(file));
    co_await engine::WaitAsync(op);
    pkg = op->package();
  } else {
    LogErr("package file name refused: " + file);
  }
  // The entry is stored and the mark removed without a wait in between, so waiting routines see
  // the finished bundle on their next frame and never a half-done state.
  bundles_[file] = std::make_shared<MyAssetBundle>(std::move(pkg));
  RemoveFrom(nowReadList, file);
}

engine::Routine ResourceManager::LoadDependenciesAsync(std::string file) {
  if (!manifest_) {
    LogErr(kNoManifest);
    co_return;
  }
  const std::vector<std::string> deps = manifest_->GetAllDependencies(file);
  if (deps.empty()) co_return;
  mDependencies.emplace(file, deps);
  // One after another, not in parallel. The false argument keeps each step from walking its own
  // dependencies again.
  for (const std::string& d : deps) co_await TryLoadBundleAsync(0, d, false);
}

// Loads only the dependencies of the named package; the package itself is not opened here. A type
// below 1 means asName already is the file name.
engine::Routine ResourceManager::LoadAssetsByAsync(std::string asName, int asType) {
  std::string file = asType >= 1 ? FileNameOf(asType, asName) : asName;
  co_await LoadDependenciesAsync(std::move(file));
}

engine::Routine ResourceManager::LoadEquipAsync(int assetType, std::string name) {
  co_await TryLoadBundleAsync(assetType, std::move(name), true);
}

engine::Routine ResourceManager::LoadTextureAsync(std::string textureName, TextureCallback func) {
  co_await TryLoadBundleAsync(Kind(AssetType::Texture), textureName, false);
  // Normally a cache hit after the wait. If a download substitute is named for the file,
  // LoadBundle uses that one, opening it on the spot when it is not cached.
  BundlePtr b = LoadBundle(Kind(AssetType::Texture), textureName, false);
  std::shared_ptr<engine::Package> pkg = b->ABundle();
  // Called whenever the package is open, even if the texture was not found in it, so the callback
  // must cope with null.
  if (pkg && func) func(pkg->Load<engine::TextureAsset>(textureName));
}

engine::Routine ResourceManager::LoadUIAsync(int asType, std::string asName, UILoadCallback onLoad,
                                             engine::lua::LuaFunction func) {
  co_await TryLoadBundleAsync(asType, asName, true);
  BundlePtr b = LoadBundle(asType, asName, true);
  std::shared_ptr<engine::Template> tmpl = TemplateOf(b, asName);
  // Without a template the callback is not called, so a caller gets no signal for a failed load.
  if (tmpl && onLoad) onLoad(asName, tmpl, func);
}

engine::Routine ResourceManager::_LoadAssetsAsync(int asType, std::string asName, ObjectCallback luaFun) {
  co_await TryLoadBundleAsync(asType, asName, true);
  BundlePtr b = LoadBundle(asType, asName, true);
  std::shared_ptr<engine::Template> tmpl = TemplateOf(b, asName);
  if (!tmpl) co_return;
  Ref<SceneObject> copy = tmpl->Instantiate();
  if (!copy) co_return;
  copy->name = asName;
  if (luaFun) luaFun(copy.Get());
}

// ---- Queries and release ---------------------------------------------------------------------

bool ResourceManager::AssetsIsAllReady(const std::string& fileName) {
  IAssetUpdateState& state = AssetUpdateState::Get();
  if (!state.FileIsExist(fileName)) return false;
  if (!manifest_) return true;
  const std::vector<std::string> deps = manifest_->GetAllDependencies(fileName);
  for (const std::string& d : deps)
    if (!state.FileIsExist(d)) return false;
  return true;
}

void ResourceManager::UnloadAssestBundle(int type, const std::string& name) {
  UnloadAssestBundle(FileNameOf(type, name), false);
}

// Bundles stay in the map; only assets inside open packages are released, and the sum of their
// counts is returned.
size_t ResourceManager::UnloadUnusedAssets() {
  size_t released = 0;
  for (auto& [name, bundle] : bundles_)
    if (bundle && bundle->Peek()) released += bundle->Peek()->UnloadUnusedAssets();
  return released;
}

void ResourceManager::UnloadAssestBundle(const std::string& strBundleName, bool forceUnload) {
  auto it = bundles_.find(strBundleName);
  if (it == bundles_.end()) return;
  // The local pointer keeps the bundle alive while its entry is erased, so the registry no longer
  // offers it by the time Unload runs. Packages loaded as its dependencies stay cached.
  BundlePtr bundle = it->second;
  bundles_.erase(it);
  bundle->Unload(forceUnload);
}

// The script package must already be registered with the file loader. A missing package and a
// missing file both give an empty vector.
std::vector<uint8_t> ResourceManager::GetPBData1(int msgID) {
  engine::lua::ScriptPackage* pkg = engine::lua::FileLoader::Instance().FindBundle(kPBPackage);
  if (!pkg) return {};
  return pkg->ReadText(PBFileName(msgID)).value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> ResourceManager::GetPBData2(int msgID, int subID) {
  engine::lua::ScriptPackage* pkg = engine::lua::FileLoader::Instance().FindBundle(kPBPackage);
  if (!pkg) return {};
  return pkg->ReadText(PBFileName(msgID, subID)).value_or(std::vector<uint8_t>{});
}

// ---- Pools -----------------------------------------------------------------------------------

void ResourceManager::InitPools() {
  poolRoot_ = facade()->GetRoot("Pools")->transform();
  poolsReady_ = true;
}

// Chooses which pool a request really uses: its own name when the file and its dependencies are
// present, otherwise the default name given by the update state.
std::string ResourceManager::PoolNameFor(const std::string& name, int type) {
  // Every kind gets its prefix here (kind 0 included), as the file list names packages.
  const std::string file = Helper::GetAssetNameLua(type, name);
  if (!AssetsIsAllReady(file)) return AssetUpdateState::Get().GetDefaultAssetsOrginName(file);
  return name;
}

// Null can mean an unknown name or an entry whose pool object is gone.
Pool* ResourceManager::GetPool(const std::string& name) {
  auto it = pools_.find(name);
  return it == pools_.end() ? nullptr : it->second.Get();
}

SceneObject* ResourceManager::GetPoolObjct(const std::string& name, int type, bool bDestroy) {
  // At most one creation: the second pass finds the pool that the first made.
  for (int pass = 0; pass < 2; ++pass) {
    const std::string poolName = PoolNameFor(name, type);
    auto it = pools_.find(poolName);
    if (it != pools_.end()) {
      Pool* p = it->second.Get();
      // A registered pool that is gone or destroyed gives null here and is not rebuilt, unlike in
      // the asynchronous variant.
      return p && !p->destroyed() ? p->GetObject() : nullptr;
    }
    if (!CreatePool(poolName, type, bDestroy)) return nullptr;
  }
  return nullptr;
}

// The pool name is settled once, before the waits, so a download that finishes meanwhile does not
// switch pools halfway.
engine::Routine ResourceManager::GetPoolObjctAsync(std::string name, int type, bool bDestroy,
                                                   ObjectCallback OnLoadEnd) {
  const std::string poolName = PoolNameFor(name, type);
  // A pool that leaves the registry between its creation and the take is asked for once more.
  for (int pass = 0; pass < 2; ++pass) {
    if (!pools_.count(poolName)) {
      // CreatePoolAsync returns at once when another routine is already creating this pool, so its
      // return does not prove the pool exists. The loop below steps frame by frame until the name
      // is registered.
      co_await CreatePoolAsync(poolName, type, bDestroy);
      while (!pools_.count(poolName)) co_await engine::WaitFrame();
    }
    Pool* p = GetPool(poolName);
    if (p && !p->destroyed()) {
      if (!OnLoadEnd) {
        if (LOG::UseLog()) LOG::LogWarning("GetPoolObjctAsync without a callback: " + poolName);
        co_return;
      }
      OnLoadEnd(p->GetObject());
      co_return;
    }
    // Drops the dead entry so that the second pass creates the pool anew; otherwise the name would
    // still count as registered.
    pools_.erase(poolName);
  }
  LogErr("GetPoolObjctAsync failed: " + poolName);
}

// False also covers a name that is already registered, not just a failure. Exceptions from the
// load are logged and turned into false, so the caller needs no try block.
bool ResourceManager::CreatePool(const std::string& name, int type, bool bDestroy) {
  if (name.empty() || pools_.count(name)) return false;
  try {
    BundlePtr b = LoadBundle(type, name, true);
    std::shared_ptr<engine::Template> tmpl = TemplateOf(b, name);
    if (!tmpl) {
      LogErr("创建内存池错误：" + name);
      return false;
    }
    return CreatePoolFromTemplate(name, std::move(tmpl), 1, bDestroy);
  } catch (const std::exception& e) {
    LogErr("poolName " + name + "  " + e.what());
    return false;
  }
}

namespace {
// The pool object under the root, with its component (not yet filled).
Pool* NewPoolObject(const std::string& name, engine::Transform* root, bool bDestroyOnLoad) {
  Ref<SceneObject> obj = SceneObject::Create(name, root ? Ref<SceneObject>(root->gameObject()) : Ref<SceneObject>());
  Pool* p = obj->AddComponent<Pool>();
  p->DestroyOnLoad = bDestroyOnLoad;
  return p;
}
}  // namespace

// Builds the pool from an existing object instead of a package. Needs InitPools to have run and a
// name not yet in use.
bool ResourceManager::CreatePool(const std::string& name, SceneObject* o, int count, bool bDestroyOnLoad) {
  if (name.empty() || pools_.count(name)) return false;
  if (!poolsReady_ || !o) {
    LogErr("CreatePool Failed: " + name);
    return false;
  }
  // The root is held by a reference that can become empty, so it is fetched again when needed.
  if (!poolRoot_) poolRoot_ = facade()->GetRoot("Pools")->transform();
  Pool* p = NewPoolObject(name, poolRoot_.Get(), bDestroyOnLoad);
  p->Init(name, o, count, bDestroyOnLoad);
  // Registered only after Init, so a lookup by name finds a filled pool.
  pools_[name] = p;
  return true;
}

bool ResourceManager::CreatePoolFromTemplate(const std::string& name, std::shared_ptr<engine::Template> tmpl,
                                             int count, bool bDestroyOnLoad) {
  if (name.empty() || pools_.count(name)) return false;
  if (!poolsReady_ || !tmpl) {
    LogErr("CreatePool Failed: " + name);
    return false;
  }
  if (!poolRoot_) poolRoot_ = facade()->GetRoot("Pools")->transform();
  Pool* p = NewPoolObject(name, poolRoot_.Get(), bDestroyOnLoad);
  p->Init(name, std::move(tmpl), count, bDestroyOnLoad);
  pools_[name] = p;
  return true;
}

engine::Routine ResourceManager::CreatePoolAsync(std::string name, int type, bool bDestroy) {
  if (name.empty() || Holds(nowPoolReadList, name)) co_return;
  // Marks the name for the length of the load, which makes a second call for it return at once and
  // lets IsReading report it.
  nowPoolReadList.push_back(name);
  co_await TryLoadBundleAsync(type, name, true);
  // Cleared before anything below can fail, so a missing template leaves the name free for another
  // attempt.
  RemoveFrom(nowPoolReadList, name);
  BundlePtr b = LoadBundle(type, name, true);
  std::shared_ptr<engine::Template> tmpl = TemplateOf(b, name);
  if (!tmpl) {
    LogErr("创建内存池错误：" + name);
    co_return;
  }
  // If a blocking CreatePool registered the name during the wait, this call returns false and the
  // existing pool stays.
  CreatePoolFromTemplate(name, std::move(tmpl), 1, bDestroy);
}

// The object is taken over in both cases: returned to a live pool, or destroyed when there is
// none. False therefore means it must not be used any more, unless it was null to begin with.
bool ResourceManager::BackPool(const std::string& poolname, SceneObject* backObj) {
  if (!backObj) return false;
  Pool* p = GetPool(poolname);
  if (p && !p->destroyed()) {
    p->BackPool(backObj);
    return true;
  }
  engine::Destroy(backObj);
  return false;
}

bool ResourceManager::AllBackPool(const std::string& poolname, SceneObject* root) {
  if (!root) return true;
  engine::Transform* t = root->transform();
  // Runs from the last child to the first, so a child that leaves the parent during the loop does
  // not shift the ones still to be visited.
  for (int i = t->childCount() - 1; i >= 0; --i) {
    engine::Transform* c = t->GetChild(i);
    if (!c) continue;
    SceneObject* child = c->gameObject();
    // Children whose name differs from the pool's do not belong to it and are destroyed.
    if (child->name == poolname) BackPool(poolname, child);
    else engine::Destroy(child);
  }
  return true;
}

// Only the registry entry goes; the pool object itself is not destroyed, as DestroyPool would do.
void ResourceManager::RemovePool(const std::string& s) {
  if (s.empty() || !poolsReady_) return;
  pools_.erase(s);
}

void ResourceManager::ForgetPool(const std::string& name, const Pool* pool) {
  auto it = pools_.find(name);
  if (it == pools_.end()) return;
  Pool* registered = it->second.Get();
  // Removes the entry only if it is empty or refers to this pool. A newer pool registered under
  // the same name is left alone.
  if (!registered || registered == pool) pools_.erase(it);
}

void ResourceManager::DestroyPool(const std::string& poolName) {
  auto it = pools_.find(poolName);
  if (it == pools_.end()) return;
  // The reference is copied and the entry erased first, so the name is already free while the pool
  // takes itself down.
  Ref<Pool> p = it->second;
  pools_.erase(it);
  if (Pool* pool = p.Get()) pool->DestroyMe();
}

void ResourceManager::OnChangeScene() {
  // DestroyMe leaves the registry, so walk a copy of it.
  std::vector<Ref<Pool>> all;
  all.reserve(pools_.size());
  for (const auto& [name, p] : pools_) all.push_back(p);
  for (const Ref<Pool>& r : all)
    if (Pool* p = r.Get(); p && p->DestroyOnLoad) p->DestroyMe();
}

// With poolsReady_ off, later attempts to create a pool are refused. Cached bundles are not
// touched.
void ResourceManager::OnDestroy() {
  pools_.clear();
  poolsReady_ = false;
}

// ---- Registration ----------------------------------------------------------------------------

void RegisterContentManagers() {
  InstallBundleLoader();
  InstallHelperContentServices();
  RegisterResourceBindings();
  ManagerFactories::Register(Manager::Name::Resource,
                             [](::Facade& f) -> Manager* { return f.AddManager<ResourceManager>(Manager::Name::Resource); });
  // The data manager's own registration (factory and bindings) lives with it.
  RegisterDataManager();
  RegisterContentDataBindings();
  Hollin::RegisterUpdateManager();
}

}  // namespace VelGame
