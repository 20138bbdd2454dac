/*
 * Runs the script VM from start to close and finds script chunks inside content packages.
 * MyInitialize installs the loader hooks, creates the VM, runs the binders and then the first
 * script files; later calls enter through Call, CallScriptFunction or the scene-load callback. For
 * a packaged chunk, ReadZipFile asks LocateChunk for the package, asset and key. Package loading
 * and scene notices come from functions installed in two process-wide slots, and either may be
 * empty. Close takes down the looper, the kept function and the scene hook before the VM itself.
 */
#include "core/script/LuaManager.h"

#include <algorithm>
#include <variant>

#include "core/AppSettings.h"
#include "core/Facade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/Object.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/MathBindings.h"
#include "engine/lua/NativeModules.h"

namespace VelGame {
namespace {

using engine::lua::FileLoader;
using engine::lua::LuaState;

LuaManager::BundleLoader& BundleLoaderSlot() {
  static LuaManager::BundleLoader loader;
  return loader;
}

LuaManager::SceneLoadedSubscribe& SceneSubscribeSlot() {
  static LuaManager::SceneLoadedSubscribe subscribe;
  return subscribe;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// ---- chunk loader -------------------------------------------------------------------------------

ChunkLocation LocateChunk(std::string_view name) {
  // "Logic/UI/Game" gives package "in.logic.ui.kpak", file "Game.lua" and asset "Game.lua.bytes".
  // Only the folder part is lowercased; the file keeps its case.
  ChunkLocation loc;
  std::string package = "in";
  size_t p = name.rfind('/');
  std::string file;
  if (p != std::string_view::npos && p > 0) {
    package += ".";
    package.append(name.substr(0, p));
    package = VelHelper::ToLowerText(package);
    std::replace(package.begin(), package.end(), '/', '.');
    file = std::string(name.substr(p + 1));
  } else {
    file = std::string(name);
  }
  if (!EndsWith(file, ".lua")) file += ".lua";
  // Taken after the extension is added, so "Game" and "Game.lua" get the same key. Folders play no
  // part in it.
  loc.key = VelHelper::Helper::GetNameKey(file);
  loc.assetName = file + ".bytes";
  loc.packageFile = package + ".kpak";
  loc.fileName = std::move(file);
  return loc;
}

std::optional<std::vector<uint8_t>> ReadZipFile(FileLoader& loader, std::string_view fileName) {
  ChunkLocation loc = LocateChunk(fileName);
  engine::lua::ScriptPackage* package = loader.FindBundle(loc.packageFile);
  if (!package) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = package->ReadText(loc.assetName);
  if (!bytes) return std::nullopt;
  for (uint8_t& b : *bytes) b ^= loc.key;  // in place, no second copy
  return bytes;
}

void InstallScriptLoader() {
  FileLoader& loader = FileLoader::Instance();
  loader.SetPackageReader(&ReadZipFile);
  VelHelper::AppSettings::SetPackageModeHook([](bool on) { FileLoader::Instance().beZip = on; });
  // The hook above covers changes of the mode; a mode that is already on is applied here.
  if (VelHelper::AppSettings::LuaBundleMode) loader.beZip = true;
  VelHelper::LOG::SetDebugLogHook([](bool on) { engine::lua::SetDebugLogEnabled(on); });
  engine::lua::SetDebugLogEnabled(VelHelper::LOG::UseLog());
  engine::lua::SetDebugLog([](const std::string& line) { VelHelper::LOG::Log(line); });
  engine::lua::SetPrintSink([](const std::string& line) { VelHelper::LOG::LogLua(line); });
}

// ---- the manager --------------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> LuaManager::ReadZipFile(std::string_view fileName) {
  return VelGame::ReadZipFile(FileLoader::Instance(), fileName);
}

void LuaManager::SetBundleLoader(BundleLoader loader) { BundleLoaderSlot() = std::move(loader); }

void LuaManager::SetSceneLoadedSubscribe(SceneLoadedSubscribe subscribe) {
  SceneSubscribeSlot() = std::move(subscribe);
}

void LuaManager::MyInitialize() {
  if (lua) return;  // one VM per process
  InstallScriptLoader();
  lua = LuaState::Create();                                      // 1
  lua_State* L = lua->L();
  engine::lua::OpenNativeModules(L, DebugLua);                   // 2-4 (5: empty stack)
  lua_settop(L, 0);
  engine::lua::RegisterEngineBinders();
  // RegisterLuaManager may already have registered this binder. The engine binders go first so
  // that BindScriptBridge can find Component bound.
  if (!engine::lua::HasBinder("core.script")) engine::lua::RegisterBinder("core.script", BindScriptBridge);
  engine::lua::RunBinders(L);                                    // 6
  // 7: delegates made from script functions are LuaFunction handles; nothing to prepare.
  engine::lua::RegisterRoutines(*lua, this);                     // 8
  if (!engine::Application::isMobilePlatform()) {                // 9
    FileLoader::Instance().AddSearchPath(VelHelper::Platform::AssetPersistenPath());
    FileLoader::Instance().AddSearchPath(VelHelper::Platform::AssetStreamingPath());
  }
  lua->Start();                                                  // 10
  StartMain();                                                   // 11
  StartLooper();                                                 // 12
  DoFile("preload/main.lua");                                    // 13
  HookSceneLoading();                                            // 14
}

void LuaManager::StartMain() {
  DoFile("Main.lua");
  // Main.lua has to run first, since both functions are looked up after it. This handle is taken
  // before Main is called, so a function Main assigns to that name is not the one kept.
  levelLoaded = lua->GetFunction("OnLevelWasLoaded");
  engine::lua::LuaFunction main = lua->GetFunction("Main");
  main.Call();
  main.Dispose();
}

void LuaManager::StartLooper() {
  if (!lua || !gameObject()) return;
  auto* looper = gameObject()->AddComponent<engine::lua::LuaLooper>();
  looper->SetState(lua);
  loop = looper;
}

void LuaManager::HookSceneLoading() {
  // Drops an earlier subscription, so hooking twice does not deliver each scene load twice.
  Unhook();
  if (!SceneSubscribeSlot()) return;
  // The callback holds a checked handle instead of this, so a notice that arrives after the
  // manager is destroyed does nothing.
  engine::Ref<LuaManager> self(this);
  unhookScenes_ = SceneSubscribeSlot()([self](int buildIndex, int mode) {
    if (LuaManager* m = self.Get()) m->OnSceneLoaded(buildIndex, mode);
  });
}

void LuaManager::Unhook() {
  if (unhookScenes_) {
    // Moved out and cleared before the call, so Unhook entered again from inside fn finds nothing
    // to run. The explicit clearing is needed because a moved-from std::function is not guaranteed
    // to be empty.
    auto fn = std::move(unhookScenes_);
    unhookScenes_ = nullptr;
    fn();
  }
}

void LuaManager::Init() {
  DoFile("Logic/LuaBase.lua");
  // Set only after the file has run: a script error thrown by DoFile leaves the flag unchanged.
  isInit = true;
}

void LuaManager::DoFile(const std::string& filename) {
  if (lua && !lua->IsClosed()) lua->DoFile(filename);
}

void LuaManager::LuaGC() {
  if (lua) lua->Collect();
}

void LuaManager::Close() {
  // The looper, the function handle and the scene hook all lead into the VM, so they go before it
  // is closed. This part also runs when lua is null.
  if (loop) engine::Destroy(loop);
  loop = engine::Ref<engine::lua::LuaLooper>();
  levelLoaded.Dispose();
  Unhook();
  if (!lua) return;
  if (lua->InCall()) retired_ = lua;  // keep the object until its outermost call has ended
  lua->Close();
  // From here on Call and CallScriptFunction do nothing, even while a retired VM is still
  // finishing its outermost call.
  lua.reset();
}

void LuaManager::OnDestroy() {
  Close();
  retired_.reset();
}

void LuaManager::LoadLuaAssets(const std::string& assetName) {
  if (!BundleLoaderSlot()) return;
  std::shared_ptr<engine::lua::ScriptPackage> package = BundleLoaderSlot()(assetName);
  if (package) FileLoader::Instance().AddBundle(assetName, std::move(package));
}

void LuaManager::OnSceneLoaded(int buildIndex, int /*mode*/) { OnLevelLoaded(buildIndex); }

void LuaManager::OnLevelLoaded(int level) {
  if (levelLoaded) levelLoaded.Call(level);
  // The delegate map needs no refresh: delegates hold their own function handles.
}

void LuaManager::CallScriptFunction(const std::string& module, const std::string& func,
                                    const std::vector<ScriptArg>& args) {
  if (!lua || lua->IsClosed() || lua->ClosePending()) return;
  lua_State* L = lua->L();
  // Read before the function is pushed, so the guard and PCall both know the height the stack had
  // before this call.
  int top = lua_gettop(L);
  if (!lua->PushCachedFunction(module, func)) return;
  engine::lua::CallGuard guard(lua.get(), top);
  for (const ScriptArg& a : args) {
    std::visit(
        [L](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // An empty argument is pushed as nil, not skipped, so the ones after it keep their
          // positions and args.size() stays the right count.
          if constexpr (std::is_same_v<V, std::monostate>) lua_pushnil(L);
          else engine::lua::Push(L, v);
        },
        a);
  }
  lua->PCall(static_cast<int>(args.size()), 0, top);
}

void LuaManager::DoScriptFile(const std::string& fileName) { DoFile(fileName); }

void RegisterLuaManager() {
  InstallScriptLoader();
  engine::lua::RegisterEngineBinders();  // engine classes first: the managers derive from them
  // Registered under the name that MyInitialize checks, so the binder is not added there again.
  engine::lua::RegisterBinder("core.script", BindScriptBridge);
  ManagerFactories::Register(Manager::Name::Lua, [](::Facade& f) -> Manager* {
    return f.AddManager<LuaManager>(Manager::Name::Lua);
  });
}

}  // namespace VelGame

namespace {
// The package loader and scene-load subscription the wiring installs.
const engine::ResetHook kResetCoreScriptManager(engine::ResetLayer::Core, "core.script-manager", [] {
  // With the slots empty, LoadLuaAssets loads nothing and HookSceneLoading makes no new
  // subscription.
  VelGame::LuaManager::SetBundleLoader(nullptr);
  VelGame::LuaManager::SetSceneLoadedSubscribe(nullptr);
});
}  // namespace
