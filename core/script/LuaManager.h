// LuaManager (manager Lua 1): owns the one script VM of the process, starts it with the native
// modules, the bindings and the looper, runs the first script files, hooks scene loading, and
// is the road from native code into named script functions (Call / Invoke).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Manager.h"
#include "engine/Ref.h"
#include "engine/lua/FileLoader.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaState.h"

namespace VelGame {

class LuaManager : public Manager {
 public:
  // When set (always), "socket.core" is also a preloaded module.
  static inline bool DebugLua = true;

  std::shared_ptr<engine::lua::LuaState> lua;       // null before MyInitialize and after Close
  engine::Ref<engine::lua::LuaLooper> loop;         // the per-frame script looper
  engine::lua::LuaFunction levelLoaded;             // Main.lua's OnLevelWasLoaded, or null
  bool isInit = false;                              // "Logic/LuaBase.lua" has run

  // Starts the VM: modules, bindings, routines, search folders, Main.lua (Main called once),
  // looper, preload/main.lua, scene-load hook. A script error is raised to the caller.
  void MyInitialize() override;
  // Runs "Logic/LuaBase.lua", then sets isInit.
  void Init() override;
  void DoFile(const std::string& filename);
  void LuaGC();
  // Ends the VM (deferred to the end of the current script call when asked from a script).
  void Close();
  // Loads the content package of that name through the bundle loader and registers it as a
  // script package under the same name; nothing is registered when it does not load.
  void LoadLuaAssets(const std::string& assetName);

  // The named calls: module + "." + func; a missing function is skipped (logged while the log
  // switch is on) and Invoke gives R's default; a script error is thrown as LuaException.
  template <class... A>
  void Call(std::string_view module, std::string_view func, A&&... args) {
    if (lua) lua->Call(module, func, std::forward<A>(args)...);
  }
  template <class R, class... A>
  R Invoke(std::string_view module, std::string_view func, A&&... args) {
    if (!lua) return engine::lua::DefaultOf<R>();
    return lua->Invoke<R>(module, func, std::forward<A>(args)...);
  }

  // Scene loads: `OnLevelLoaded` with the build index.
  void OnSceneLoaded(int buildIndex, int mode);
  void OnLevelLoaded(int level);

  // Manager hooks used by the frame's own code.
  void CallScriptFunction(const std::string& module, const std::string& func,
                          const std::vector<ScriptArg>& args) override;
  void DoScriptFile(const std::string& fileName) override;
  void OnDestroy() override;

  // The content layer's package load (ResourceManager.LoadBundle with kind NULL and
  // dependencies); null result: the package did not load.
  using BundleLoader = std::function<std::shared_ptr<engine::lua::ScriptPackage>(const std::string& name)>;
  static void SetBundleLoader(BundleLoader loader);
  // How scene-load notices reach the manager: the scene layer installs a function that
  // subscribes a callback (build index, load mode) and returns an unsubscribe function.
  using SceneLoadedCallback = std::function<void(int buildIndex, int mode)>;
  using SceneLoadedSubscribe = std::function<std::function<void()>(SceneLoadedCallback)>;
  static void SetSceneLoadedSubscribe(SceneLoadedSubscribe subscribe);

  // The chunk loader over the process-wide file loader's script packages (see below).
  static std::optional<std::vector<uint8_t>> ReadZipFile(std::string_view fileName);

 private:
  void StartMain();
  void StartLooper();
  void HookSceneLoading();
  void Unhook();

  std::shared_ptr<engine::lua::LuaState> retired_;  // a VM closing at the end of its call
  std::function<void()> unhookScenes_;
};

// The chunk rule: where a requested script file lives in the script packages.
struct ChunkLocation {
  std::string packageFile;  // "in.logic.kpak"
  std::string assetName;    // "Game.lua.bytes"
  std::string fileName;     // "Game.lua"
  uint8_t key = 0;          // XOR key byte of the file name
};
ChunkLocation LocateChunk(std::string_view requestedName);
// Reads a chunk from the loader's registered script packages and deciphers it in place;
// nothing when the package or the asset is missing.
std::optional<std::vector<uint8_t>> ReadZipFile(engine::lua::FileLoader& loader, std::string_view fileName);

// Makes the binding layer follow the client: package reader, package-mode and log switches,
// the miss-notice sink. Called by MyInitialize and by RegisterLuaManager.
void InstallScriptLoader();
// Adds the Lua manager's factory (id Lua 1) and the bindings of the script bridge.
void RegisterLuaManager();
// Exposes LuaManager and LuaHelper to the scripts (a binder run by MyInitialize step 6).
void BindScriptBridge(lua_State* L);

}  // namespace VelGame
