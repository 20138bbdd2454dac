// The script-runtime test fixture: a fresh process state (EngineTest) and a script VM the test
// starts with the classes it needs, plus one trace that scripts (TraceLine) and native test
// code write into. Links only the engine and the Lua binding layer.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/Lua.h"
#include "support/EngineFixture.h"

namespace test_support {

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// TraceLine(text) appends to Trace().
inline void BindTrace(lua_State* L) {
  engine::lua::Function(L, "TraceLine", [](const std::string& s) { Trace().push_back(s); });
}

// Lua source of a global TraceRecorder(module, name): a function that writes each call into the
// trace as "module.name(arg,arg,...)", every argument through tostring. Run it before use.
inline constexpr const char* kTraceRecorderLua = R"lua(
  function TraceRecorder(module, name)
    return function(...)
      local parts = {}
      for i, v in ipairs({...}) do parts[i] = tostring(v) end
      TraceLine(module .. "." .. name .. "(" .. table.concat(parts, ",") .. ")")
    end
  end
)lua";

class ScriptTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Trace().clear();
  }
  void TearDown() override {
    lua.reset();
    L = nullptr;
    EngineTest::TearDown();
  }

  // A new VM: `bind` exposes classes to it (e.g. engine::lua::RunBinders for every registered
  // binder), then its start-up scripts run.
  lua_State* StartLua(const std::function<void(lua_State*)>& bind = {}) {
    lua = engine::lua::LuaState::Create();
    L = lua->L();
    if (bind) bind(L);
    lua->Start();
    return L;
  }
  void Run(const std::string& code, const std::string& chunkName = "=test") { lua->DoString(code, chunkName); }

  std::shared_ptr<engine::lua::LuaState> lua;
  lua_State* L = nullptr;
};

}  // namespace test_support
