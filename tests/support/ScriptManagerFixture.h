// The application-core test fixture: a fresh process state (the facade, its managers and every
// core singleton included) and, on request, the script manager on the facade with a started
// VM, the engine's classes and TraceLine bound. Links the core library.
#pragma once
#include <functional>
#include <string>

#include "core/AppFacade.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/lua/Lua.h"
#include "support/EngineFixture.h"
#include "support/ScriptFixture.h"

namespace test_support {

class ScriptManagerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Trace().clear();
  }

  // The script manager (manager 1) with a started VM holding the engine's maths and core
  // classes, then what `bind` adds, then TraceLine.
  VelGame::LuaManager* AddScriptManager(const std::function<void(lua_State*)>& bind = {}) {
    lua = AppFacade::Instance()->AddManager<VelGame::LuaManager>(VelGame::Manager::Name::Lua);
    lua->lua = engine::lua::LuaState::Create();
    lua->lua->Start();
    L = lua->lua->L();
    engine::lua::BindMath(L);
    engine::lua::BindEngineCore(L);
    if (bind) bind(L);
    BindTrace(L);
    return lua;
  }
  void Run(const std::string& code) { lua->lua->DoString(code, "test"); }

  VelGame::LuaManager* lua = nullptr;
  lua_State* L = nullptr;
};

}  // namespace test_support
