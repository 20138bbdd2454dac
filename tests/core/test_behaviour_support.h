// Shared set-up of the behaviour tests: a clean runtime, a script manager with a bare VM that
// has the engine, interface and behaviour bindings, and a trace that scripts and native test
// components write into.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AppFacade.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "core/script/ScriptBehaviours.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/ui/Canvas.h"

namespace behaviour_test {

inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

class BehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    engine::Runtime::Reset();
    engine::Application::ResetForTests();
    engine::Input::ResetForTests();
    AppFacade::ResetForTests();
    engine::Application::SetScreenSize(800, 600);
    VelHelper::LOG::SetUseError(true);
    Trace().clear();
    manager = AppFacade::Instance()->AddManager<VelGame::LuaManager>(VelGame::Manager::Name::Lua);
    manager->lua = engine::lua::LuaState::Create();
    manager->lua->Start();
    L = manager->lua->L();
    engine::lua::BindMath(L);
    engine::lua::BindEngineCore(L);
    engine::lua::BindUi(L);
    VelGame::RegisterScriptBehaviours();
    VelGame::BindScriptBehaviours(L);
    // Scripts write into the same trace as native components.
    engine::lua::Function(L, "TraceLine", [](const std::string& s) { Trace().push_back(s); });
  }
  void TearDown() override {
    engine::Runtime::Reset();
    AppFacade::ResetForTests();
    VelHelper::LOG::SetUseError(true);
  }
  void Run(const std::string& code) { manager->lua->DoString(code, "test"); }

  static engine::ui::RectTransform* MakeRect(const std::string& name, engine::SceneObject* parent,
                                             engine::Vector2 size = {100, 100}) {
    auto o = engine::SceneObject::Create(name, engine::Ref<engine::SceneObject>(parent));
    auto* r = engine::ui::EnsureRectTransform(o.Get());
    r->SetSizeDelta(size);
    return r;
  }
  static engine::ui::Canvas* MakeCanvas(const std::string& name, engine::SceneObject* parent = nullptr) {
    auto* r = MakeRect(name, parent);
    auto* c = r->gameObject()->AddComponent<engine::ui::Canvas>();
    r->gameObject()->AddComponent<engine::ui::GraphicRaycaster>();
    return c;
  }

  VelGame::LuaManager* manager = nullptr;
  lua_State* L = nullptr;
};

}  // namespace behaviour_test
