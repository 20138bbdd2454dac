/*
 * Derives the script directories from the engine's data paths on first use and hands out
 * references to the cached strings. Every getter goes through Get, which fills the cache under the
 * mutex.
 */
#include "core/LuaConst.h"

#include <mutex>
#include <optional>

#include "core/Format.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"

namespace {

struct Values {
  std::string luaDir, bindingLuaDir, osDir, luaResDir, debuggerDir;
};

std::mutex g_mutex;
std::optional<Values> g_values;

const Values& Get() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_values) {
    // Filled as a local and stored when complete, so an exception on the way leaves the cache
    // empty for another try.
    Values v;
    std::string data = engine::Application::dataPath();
    v.luaDir = data + "/Morvane/Lua";
    v.bindingLuaDir = data + "/Morvane/Binding/Lua";
    v.osDir = "android";
    v.luaResDir = VelHelper::Format("{0}/{1}/Lua", engine::Application::persistentDataPath(), v.osDir);
    v.debuggerDir = v.luaResDir + "/debugger" + "/";
    g_values = std::move(v);
  }
  // The reference outlives the lock and stays valid until ResetForTests, so callers must not keep
  // it across a reset.
  return *g_values;
}

}  // namespace

const std::string& LuaConst::luaDir() { return Get().luaDir; }
const std::string& LuaConst::bindingLuaDir() { return Get().bindingLuaDir; }
const std::string& LuaConst::osDir() { return Get().osDir; }
const std::string& LuaConst::luaResDir() { return Get().luaResDir; }
const std::string& LuaConst::debuggerDir() { return Get().debuggerDir; }

void LuaConst::ResetForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_values.reset();
}

namespace {
// The constants are read again on next use.
const engine::ResetHook kResetCoreLuaConst(engine::ResetLayer::Core, "core.lua-const", [] {
  LuaConst::ResetForTests();
});
}  // namespace
