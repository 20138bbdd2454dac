/*
 * Gives scripts and native code a few shared helpers and binds them, together with LuaManager,
 * into the script VM. ClearMemory runs the installed asset-unloading function, if there is one,
 * and then the manager's script collection. BindScriptBridge registers the classes; LuaManager
 * runs it as a binder before the first script file. The unloading function lives in one
 * process-wide slot that the reset hook empties.
 */
#include "core/script/LuaHelper.h"

#include "core/Helper.h"
#include "core/LOG.h"
#include "core/script/LuaManager.h"
#include "engine/Component.h"
#include "engine/ResetHooks.h"
#include "engine/lua/LuaClass.h"

namespace VelHelper {
namespace {
std::function<void()>& UnloadSlot() {
  static std::function<void()> fn;
  return fn;
}
}  // namespace

void LuaHelper::SetUnloadUnusedAssets(std::function<void()> fn) { UnloadSlot() = std::move(fn); }

void LuaHelper::ClearMemory() {
  // Native memory is owned deterministically; the engine step is the unloading of assets.
  if (UnloadSlot()) UnloadSlot()();
  if (auto* mgr = VelGame::Manager::LuaMgr<VelGame::LuaManager>()) mgr->LuaGC();
}

const engine::lua::ClassInfo* LuaHelper::GetType(const std::string& classname) {
  return engine::lua::FindClass(classname);
}

std::function<void()> LuaHelper::Action(engine::lua::LuaFunction func) {
  // The callback owns the function handle, so the function stays referenced as long as a copy of
  // the callback exists.
  return [func = std::move(func)] { func.Call(); };
}

void LuaHelper::OnCallLuaFunc(const engine::lua::LuaByteBuffer& data, const engine::lua::LuaFunction& func) {
  // The call comes before the log line here, so a call that throws leaves no log; OnJsonCallFunc
  // logs first.
  if (func) func.Call(data);
  if (LOG::UseLog()) LOG::LogWarning("OnCallLuaFunc length:>>" + std::to_string(data.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const engine::lua::LuaFunction& func) {
  // The conversion is made only while logging is on. Units differ from bytes: "é" is 2 bytes in
  // UTF-8 but 1 unit.
  if (LOG::UseLog()) {
    LOG::LogWarning("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(Utf8ToUtf16(data).size()));
  }
  if (func) func.Call(data);
}

}  // namespace VelHelper

namespace VelGame {

void BindScriptBridge(lua_State* L) {
  using namespace engine::lua;
  {
    Class<Manager> manager(L, "Manager", "VelGame");  // the frame's binder adds its members
    if (IsBound<engine::Component>(L)) manager.Base<engine::Component>();
  }
  // Manager is bound above because it is named as the base here. Call is a template, so a lambda
  // fixes its signature; scripts can pass the two names through it but no arguments.
  Class<LuaManager>(L, "LuaManager", "VelGame")
      .Base<Manager>()
      .Method("MyInitialize", &LuaManager::MyInitialize)
      .Method("Init", &LuaManager::Init)
      .Method("DoFile", &LuaManager::DoFile)
      .Method("LuaGC", &LuaManager::LuaGC)
      .Method("Close", &LuaManager::Close)
      .Method("Call", [](LuaManager& m, const std::string& module, const std::string& func) { m.Call(module, func); })
      .Method("LoadLuaAssets", &LuaManager::LoadLuaAssets)
      .Property("isInit", &LuaManager::isInit)
      .StaticProperty("DebugLua", &LuaManager::DebugLua);
  Class<VelHelper::LuaHelper>(L, "LuaHelper", "VelHelper")
      .Static("ClearMemory", &VelHelper::LuaHelper::ClearMemory)
      .Static("GetType",
              [](lua_State* S, const std::string& name) -> LuaTable {
                const ClassInfo* info = VelHelper::LuaHelper::GetType(name);
                if (!info) return {};
                PushClassTable(S, info);
                // The reference is taken while the class table is still on the stack; the pop then
                // restores the stack height.
                LuaTable t = lua_istable(S, -1) ? LuaTable(S, -1) : LuaTable();
                lua_pop(S, 1);
                return t;
              })
      // Native callbacks take script functions directly, so the script side gets the function.
      .Static("Action", [](LuaFunction f) { return f; })
      .Static("OnCallLuaFunc", &VelHelper::LuaHelper::OnCallLuaFunc)
      .Static("OnJsonCallFunc", &VelHelper::LuaHelper::OnJsonCallFunc);
}

}  // namespace VelGame

namespace {
// The unused-asset sweep the resource manager installs.
const engine::ResetHook kResetCoreLuaHelper(engine::ResetLayer::Core, "core.lua-helper", [] {
  VelHelper::LuaHelper::SetUnloadUnusedAssets(nullptr);
});
}  // namespace
