// Script view of the resource manager, its pools and the package kinds.
#include "content/MyAssetBundle.h"
#include "content/Pool.h"
#include "content/ResourceManager.h"
#include "engine/Asset.h"
#include "engine/Template.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaStack.h"

namespace VelGame {

namespace {

using engine::SceneObject;
using engine::lua::LuaByteBuffer;
using engine::lua::LuaFunction;

// A script function as an object callback (no call for nil).
ResourceManager::ObjectCallback ObjectCallbackOf(LuaFunction f) {
  // An empty std::function, not a wrapper around nil, lets the receiver test whether a callback
  // was given. Otherwise the lambda holds its own copy of f, which lasts as long as the callback.
  if (!f) return {};
  return [f](SceneObject* o) { f.Call(o); };
}

// Binds the asset types first, then Pool, the manager and its static access point. Methods bound
// by member pointer pass their result straight back. Those with Async in the name return nothing:
// their lambda creates a routine and starts it on the manager, and a result reaches the script
// only through a callback, where the method takes one.
void BindResources(lua_State* L) {
  using engine::lua::Class;
  using RM = ResourceManager;
  // Typed package assets handed to script callbacks.
  if (!engine::lua::IsBound<engine::TextureAsset>(L)) {
    // Bound only if this Lua state has no binding for the type yet, so an earlier one stays in
    // place. The same test guards Template and DataAsset below.
    Class<engine::TextureAsset>(L, "TextureAsset")
        .Property("name", [](engine::TextureAsset& t) { return t.name(); })
        .Property("width", [](engine::TextureAsset& t) { return t.width(); })
        .Property("height", [](engine::TextureAsset& t) { return t.height(); });
  }
  if (!engine::lua::IsBound<engine::Template>(L)) {
    Class<engine::Template>(L, "Template").Property("name", [](engine::Template& t) { return t.name(); });
  }
  // The equipment description LoadEquip hands back (the record asset of the package).
  if (!engine::lua::IsBound<engine::DataAsset>(L)) {
    // Scripts see only the name here; the record's contents are not reachable through this
    // binding.
    Class<engine::DataAsset>(L, "DataAsset").Property("name", [](engine::DataAsset& a) { return a.name(); });
  }
  // Opaque to the scripts: what LoadBundle hands back.
  Class<MyAssetBundle>(L, "MyAssetBundle");

  Class<Pool>(L, "Pool", "VelGame")
      .Base<engine::Component>()
      .Method("Init", [](Pool& p, const std::string& name, SceneObject* o, int count, bool flag) {
        // Init has two overloads, so a plain member pointer would be ambiguous. The lambda picks
        // the live-object form; the one taking a package template is not offered to scripts on
        // Pool.
        p.Init(name, o, count, flag);
      })
      .Method("GetObject", &Pool::GetObject)
      .Method("BackPool", &Pool::BackPool)
      .Method("TryClear", &Pool::TryClear)
      .Method("DestroyMe", &Pool::DestroyMe);

  Class<RM>(L, "ResourceManager", "VelGame")
      .Base<Manager>()
      .Method("InitBase", [](RM& m) { m.InitBase(); })
      .Method("LoadPalfomBase", [](RM& m, bool reload) { m.LoadPalfomBase(reload); })
      .Method("MyInitialize", [](RM& m) { m.MyInitialize(); })
      .Method("InitManifest", [](RM& m, bool updated) { m.InitManifest(updated); })
      .Method("SetPersistenAsset", &RM::SetPersistenAsset)
      .Method("LoadBundle", &RM::LoadBundle)
      .Method("LoadData", &RM::LoadData)
      .Method("LoadXMLData", &RM::LoadXMLData)
      .Method("LoadAtlas", &RM::LoadAtlas)
      .Method("LoadSound", &RM::LoadSound)
      .Method("LoadLevel", &RM::LoadLevel)
      .Method("LoadEquip", &RM::LoadEquip)
      .Method("LoadTexture", &RM::LoadTexture)
      .Method("InstantiateObject", &RM::InstantiateObject)
      .Method("TryLoadBundleAsync",
              [](RM& m, int type, const std::string& name, bool deps) {
                // No callback is taken, so the call itself does not tell the script when the load
                // ends.
                m.StartRoutine(m.TryLoadBundleAsync(type, name, deps));
              })
      .Method("LoadEquipAsync",
              [](RM& m, int type, const std::string& name) { m.StartRoutine(m.LoadEquipAsync(type, name)); })
      .Method("LoadTextureAsync",
              [](RM& m, const std::string& name, LuaFunction f) {
                // Stays empty when the script passes nil. Otherwise f is captured by value,
                // because the routine can outlive this call and its arguments.
                RM::TextureCallback cb;
                if (f) cb = [f](std::shared_ptr<engine::TextureAsset> t) { f.Call(t); };
                m.StartRoutine(m.LoadTextureAsync(name, std::move(cb)));
              })
      // onLoad gets (asName, template, func) when the template is there.
      .Method("LoadUIAsync",
              [](RM& m, int type, const std::string& name, LuaFunction onLoad, LuaFunction func) {
                // Two script functions travel here. onLoad is wrapped in cb, while func goes to
                // the manager unwrapped; whatever function the manager then passes to cb becomes
                // the third argument of onLoad. With a nil onLoad, cb stays empty.
                RM::UILoadCallback cb;
                if (onLoad)
                  cb = [onLoad](const std::string& n, std::shared_ptr<engine::Template> t, LuaFunction f) {
                    // t and f are by-value parameters of this lambda, so they can be moved on; n
                    // is a const reference and is passed as it is.
                    onLoad.Call(n, std::move(t), std::move(f));
                  };
                m.StartRoutine(m.LoadUIAsync(type, name, std::move(cb), std::move(func)));
              })
      .Method("_LoadAssetsAsync",
              [](RM& m, int type, const std::string& name, LuaFunction f) {
                // ObjectCallbackOf turns a nil f into an empty callback, so the load can be
                // started without one.
                m.StartRoutine(m._LoadAssetsAsync(type, name, ObjectCallbackOf(f)));
              })
      .Method("LoadAssetsByAsync",
              [](RM& m, const std::string& name, int type, LuaFunction) {
                // The name comes before the type here, the reverse of _LoadAssetsAsync and
                // LoadUIAsync; a script must not carry the argument order over from those.
                m.StartRoutine(m.LoadAssetsByAsync(name, type));
              })
      .Method("LoadAssetsByAsync",
              [](RM& m, const std::string& name, int type) { m.StartRoutine(m.LoadAssetsByAsync(name, type)); })
      .Method("AssetsIsAllReady", &RM::AssetsIsAllReady)
      .Method("UIAssetsIsAllReady", &RM::UIAssetsIsAllReady)
      .Method("UnloadAssestBundle", [](RM& m, int type, const std::string& name) { m.UnloadAssestBundle(type, name); })
      .Method("UnloadAssestBundle",
              [](RM& m, const std::string& name, bool force) { m.UnloadAssestBundle(name, force); })
      .Method("GetPBData1", [](RM& m, int id) { return LuaByteBuffer(m.GetPBData1(id)); })
      .Method("GetPBData2", [](RM& m, int id, int sub) { return LuaByteBuffer(m.GetPBData2(id, sub)); })
      .Method("GetPoolObjct", &RM::GetPoolObjct)
      .Method("GetPoolObjctAsync",
              [](RM& m, const std::string& name, int type, bool destroy, LuaFunction f) {
                // The destroy flag sits between the type and the callback, which makes the
                // callback the fourth argument. Nil is handled as in _LoadAssetsAsync.
                m.StartRoutine(m.GetPoolObjctAsync(name, type, destroy, ObjectCallbackOf(f)));
              })
      .Method("CreatePool",
              [](RM& m, const std::string& name, SceneObject* o, int count, bool flag) {
                // Two forms share the script name CreatePool and differ in their arguments: name,
                // live object, count and flag here; name, type and destroy flag in the next one.
                return m.CreatePool(name, o, count, flag);
              })
      .Method("CreatePool", [](RM& m, const std::string& name, int type, bool destroy) {
        // Hands the manager's result back to the script, unlike CreatePoolAsync, which only starts
        // a routine and returns nothing.
        return m.CreatePool(name, type, destroy);
      })
      .Method("CreatePoolAsync",
              [](RM& m, const std::string& name, int type, bool destroy) {
                m.StartRoutine(m.CreatePoolAsync(name, type, destroy));
              })
      .Method("DestroyPool", &RM::DestroyPool)
      .Method("AllBackPool", &RM::AllBackPool)
      .Method("BackPool", &RM::BackPool)
      .Method("GetPool", &RM::GetPool)
      .Method("RemovePool", &RM::RemovePool)
      .Method("OnChangeScene", &RM::OnChangeScene);
  // The getter runs on access, so a script gets the manager of that moment and not one captured at
  // binding time. Pool tests the same call for null, so code using it should allow for a missing
  // manager.
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("ResMgr", [] { return Manager::ResMgr(); });
}

}  // namespace

// Only hands BindResources over under a name, since binding needs a Lua state. The HasBinder test
// makes a repeated call do nothing, so the binder is not registered twice.
void RegisterResourceBindings() {
  if (!engine::lua::HasBinder("content.resource")) engine::lua::RegisterBinder("content.resource", BindResources);
}

}  // namespace VelGame
