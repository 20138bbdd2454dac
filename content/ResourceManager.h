// ResourceManager (manager Resource 2): names, locates, loads, caches and unloads the content
// packages, registers the base script packages with the script loader, serves the protobuf
// definition files to the scripts, and keeps the object pools under the root "Pools".
//
// Package file names: kind prefix + lower-cased name + ".kpak" (under its language variant when
// one is registered); a kind of 0 or below means the name already is a file name. A file is
// read from the download root when it is in the persistent set, else from the installed root,
// starting GetAssetOffsetByName(file name) bytes into the file. Every attempted load leaves a
// cache entry (without a handle when the engine could not open the file), so a failed load is
// not retried. Main thread only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/MyAssetBundle.h"
#include "core/Manager.h"
#include "engine/Asset.h"
#include "engine/Package.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/lua/LuaState.h"

namespace VelGame {

class Pool;

// The error of a blocking load whose name resolves to no file (a package that waits for its
// background download and has no substitute). It reaches the scripts as a script error.
class ResourceLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ResourceManager : public Manager {
 public:
  using BundlePtr = std::shared_ptr<MyAssetBundle>;
  using TextureCallback = std::function<void(std::shared_ptr<engine::TextureAsset>)>;
  using ObjectCallback = std::function<void(engine::SceneObject*)>;
  // The panel manager's continuation: (asset name, template, its own script function).
  using UILoadCallback =
      std::function<void(const std::string&, std::shared_ptr<engine::Template>, engine::lua::LuaFunction)>;

  static constexpr const char* kBaseLuaPackages[] = {
      "in.kpak",        "in.vostrel.kpak",  "in.system.kpak",  "in.system.reflection.kpak",
      "in.socket.kpak", "in.protobuf.kpak", "in.misc.kpak",    "in.preload.kpak",
      "in.lpeg.kpak",   "in.jit.kpak",      "in.cjson.kpak"};
  static constexpr const char* kPBPackage = "in.pb.kpak";

  // ---- Start-up.
  void InitBase() override;
  // Spelling kept: scripts call it by this name.
  void LoadPalfomBase(bool isReload) override;
  void MyInitialize() override;
  void InitManifest(bool beUpdated) override;
  // Spelling kept: scripts call it by this name.
  void SetPersistenAsset(const std::string& name);

  // ---- Blocking loads. LoadBundle raises ResourceLoadError ("资源加载异常" + name) when the
  // file waits for its background download and has no substitute.
  BundlePtr LoadBundle(int type, const std::string& name, bool dependencies);
  BundlePtr LoadData(const std::string& name);
  BundlePtr LoadXMLData(const std::string& name);
  BundlePtr LoadAtlas(const std::string& name);
  BundlePtr LoadSound(const std::string& name);
  BundlePtr LoadLevel(const std::string& assetName, const std::string& levelName, bool isAdditive);
  // The equipment description (a data record of the package's name); null without a handle.
  std::shared_ptr<engine::DataAsset> LoadEquip(const std::string& name);
  std::shared_ptr<engine::TextureAsset> LoadTexture(const std::string& textureName);
  // A copy of the package's template of that name, named `_name`; null when there is none.
  engine::SceneObject* InstantiateObject(const std::string& _name);

  // ---- Frame-stepped loads (routines; the script forms start them on this manager).
  engine::Routine TryLoadBundleAsync(int type, std::string name, bool dependencies);
  engine::Routine LoadEquipAsync(int assetType, std::string name);
  engine::Routine LoadTextureAsync(std::string textureName, TextureCallback func);
  engine::Routine LoadUIAsync(int asType, std::string asName, UILoadCallback onLoad, engine::lua::LuaFunction func);
  engine::Routine _LoadAssetsAsync(int asType, std::string asName, ObjectCallback luaFun);
  engine::Routine LoadAssetsByAsync(std::string asName, int asType);
  engine::Routine LoadDependenciesAsync(std::string file);

  // ---- Queries and release.
  bool AssetsIsAllReady(const std::string& fileName);
  bool UIAssetsIsAllReady(const std::string& fileName) { return AssetsIsAllReady(fileName); }
  // Spelling kept: scripts call it by this name.
  void UnloadAssestBundle(int type, const std::string& name);
  void UnloadAssestBundle(const std::string& strBundleName, bool forceUnload);
  // The engine's release of unused assets: every cached package forgets the asset instances
  // that nobody else holds. Returns how many were released.
  size_t UnloadUnusedAssets();
  std::vector<uint8_t> GetPBData1(int msgID);
  std::vector<uint8_t> GetPBData2(int msgID, int subID);
  // The file name of a load request: `name` for kinds of 0 or below, else the package name.
  static std::string FileNameOf(int type, const std::string& name);
  // The names of the protobuf definition files.
  static std::string PBFileName(int msgID);
  static std::string PBFileName(int msgID, int subID);

  // ---- Pools.
  // Spelling kept: scripts call it by this name.
  engine::SceneObject* GetPoolObjct(const std::string& name, int type, bool bDestroy);
  engine::Routine GetPoolObjctAsync(std::string name, int type, bool bDestroy, ObjectCallback OnLoadEnd);
  bool CreatePool(const std::string& name, int type, bool bDestroy);
  bool CreatePool(const std::string& name, engine::SceneObject* o, int count, bool bDestroyOnLoad);
  engine::Routine CreatePoolAsync(std::string name, int type, bool bDestroy);
  void DestroyPool(const std::string& poolName);
  bool AllBackPool(const std::string& poolname, engine::SceneObject* root);
  bool BackPool(const std::string& poolname, engine::SceneObject* backObj);
  Pool* GetPool(const std::string& name);
  void RemovePool(const std::string& s);
  void OnChangeScene();
  // The pool root and the registry (the last step of MyInitialize).
  void InitPools();
  // Removes `name` from the registry when it maps to `pool` (a pool leaving on its own).
  void ForgetPool(const std::string& name, const Pool* pool);

  // ---- Inspection (tests and diagnostics).
  bool IsCached(const std::string& fileName) const { return bundles_.count(fileName) != 0; }
  MyAssetBundle* CachedBundle(const std::string& fileName) const;
  // True while a frame-stepped load of that package file, or creation of that pool, runs.
  bool IsReading(const std::string& name) const;
  bool HasManifest() const { return manifest_ != nullptr; }
  const std::map<std::string, std::vector<std::string>>& RecordedDependencies() const { return mDependencies; }
  size_t PoolCount() const { return pools_.size(); }
  // Number of times the engine was asked to open a package file.
  int engineOpenCount() const { return engineOpens_; }
  void OnDestroy() override;

 private:
  BundlePtr LoadBundleByFile(const std::string& file, bool dependencies);
  std::string RootOf(const std::string& file) const;
  static bool IsSafeFileName(const std::string& file);
  std::shared_ptr<engine::Template> TemplateOf(const BundlePtr& bundle, const std::string& name);
  bool CreatePoolFromTemplate(const std::string& name, std::shared_ptr<engine::Template> tmpl, int count,
                              bool bDestroyOnLoad);
  std::string PoolNameFor(const std::string& name, int type);
  void LoadBase();
  void LoadBaseLua();
  void RegisterScriptPackage(const std::string& name);
  static void RemoveFrom(std::vector<std::string>& list, const std::string& name);
  static bool Holds(const std::vector<std::string>& list, const std::string& name);

  std::shared_ptr<engine::ManifestAsset> manifest_;
  // Spelling kept: the system's own name for it.
  std::map<std::string, unsigned char> PersistenAssets;
  std::map<std::string, std::vector<std::string>> mDependencies;
  std::map<std::string, BundlePtr> bundles_;
  std::vector<std::string> nowReadList;      // package files under frame-stepped load
  std::vector<std::string> nowPoolReadList;  // pools under frame-stepped creation
  engine::Ref<engine::Transform> poolRoot_;
  bool poolsReady_ = false;
  std::map<std::string, engine::Ref<Pool>> pools_;
  int engineOpens_ = 0;
};

// Registers the content library's managers with the start-up's manager table, the bundle
// loader of the script manager and the content bindings.
void RegisterContentManagers();
// Exposes ResourceManager, Pool and the package kinds to the scripts (binder "content.resource").
void RegisterResourceBindings();

}  // namespace VelGame
