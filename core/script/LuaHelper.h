// LuaHelper: small script-facing helpers of the script bridge (namespace VelHelper, static).
#pragma once
#include <functional>
#include <string>

#include "engine/lua/LuaObject.h"
#include "engine/lua/LuaState.h"

namespace VelHelper {

class LuaHelper {
 public:
  // The engine's collection and unloading of unused assets (hooks), then a full collection of
  // the script heap when the script manager exists.
  static void ClearMemory();
  // The exposed class of the system's own code with that full name ("VelGame.LuaManager"),
  // or null.
  static const engine::lua::ClassInfo* GetType(const std::string& classname);
  // A parameterless native callback that calls the script function with no arguments.
  static std::function<void()> Action(engine::lua::LuaFunction func);
  // Calls func with the bytes when it is not null, then logs the byte count.
  static void OnCallLuaFunc(const engine::lua::LuaByteBuffer& data, const engine::lua::LuaFunction& func);
  // Logs the text and its length in UTF-16 units, then calls func with it when not null.
  static void OnJsonCallFunc(const std::string& data, const engine::lua::LuaFunction& func);

  // What ClearMemory asks of the engine and of the content layer (unset: nothing).
  static void SetUnloadUnusedAssets(std::function<void()> fn);
};

}  // namespace VelHelper
