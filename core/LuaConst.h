// LuaConst: the script folders of the binding layer, set from the application's folders when
// first used (and then kept for the process).
#pragma once
#include <string>

class LuaConst {
 public:
  // The scripts' folder under the application's data folder.
  static const std::string& luaDir();
  // The binding layer's own script folder under the application's data folder.
  static const std::string& bindingLuaDir();
  static const std::string& osDir();
  // "{0}/{1}/Lua" with the persistent data folder and osDir.
  static const std::string& luaResDir();
  // luaResDir + the remote debugger's folder name + "/".
  static const std::string& debuggerDir();
  static constexpr bool openLuaSocket = true;
  static constexpr bool openLuaDebugger = false;

  // Recomputes the values at the next use (tests, and the host after it sets the folders).
  static void ResetForTests();
};
