// Shared set-up of the behaviour tests: the core fixture's script manager with a bare VM that
// also has the interface and behaviour bindings; scripts and native test components write into
// the one trace.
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
#include "support/ScriptManagerFixture.h"

namespace behaviour_test {

using test_support::Trace;

class BehaviourTest : public test_support::ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    engine::Application::SetScreenSize(800, 600);
    VelGame::RegisterScriptBehaviours();
    AddScriptManager([](lua_State* L) {
      engine::lua::BindUi(L);
      VelGame::BindScriptBehaviours(L);
    });
  }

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
};

}  // namespace behaviour_test
