// Shared set-up of the panel tests: the core fixture's script manager with a bare VM (engine,
// interface and behaviour bindings), the "UISystem" scene object and in-memory panel templates.
#pragma once
#include <gtest/gtest.h>

#include <map>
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
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/SettingsStore.h"
#include "engine/Template.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/ui/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/ui/UiComponents.h"
#include "content/LocalizationComponents.h"
#include "support/ScriptManagerFixture.h"
#include "ui/UIManager.h"

namespace ui_test {

using test_support::Trace;

// A panel template: root with a rect transform and a UIData with the given fields.
inline std::string PanelJson(const std::string& name, const std::string& uiDataFields, const std::string& extraComponents = "",
                             const std::string& children = "[]") {
  return R"({"name": ")" + name + R"(", "rectTransform": {"sizeDelta": [200, 100], "anchoredPosition": [7, 8]},
    "components": [{"type": "UIData", "fields": {)" + uiDataFields + "}}" + extraComponents + R"(],
    "children": )" + children + "}";
}

class PanelTest : public test_support::ScriptManagerTest {
 protected:
  void SetUp() override {
    ScriptManagerTest::SetUp();
    engine::Application::SetScreenSize(1334, 750);
    templates.clear();
    loads.clear();
    engine::ui::RegisterUiComponents();
    VelGame::RegisterScriptBehaviours();
    VelGame::RegisterUIManagers();
    VelGame::RegisterLocalizationComponents();
    AddScriptManager([](lua_State* L) {
      engine::lua::BindUi(L);
      VelGame::BindScriptBehaviours(L);
    });
    VelGame::UIManager::templateSource = [this](const std::string& name) -> std::shared_ptr<engine::Template> {
      loads.push_back(name);
      auto it = templates.find(name);
      if (it == templates.end()) return nullptr;
      return engine::Template::Parse(it->second, name);
    };
    BuildUISystem();
    ui = AppFacade::Instance()->AddManager<VelGame::UIManager>(VelGame::Manager::Name::UI);
  }

  // "UISystem" with "GUI" (canvas 1334 x 750), the panel root "GUI/UI" stretched over it and
  // "UICamera".
  void BuildUISystem() {
    auto sys = engine::SceneObject::Create("UISystem");
    auto gui = engine::SceneObject::Create("GUI", sys);
    auto* gr = engine::ui::EnsureRectTransform(gui.Get());
    gr->SetSizeDelta({1334, 750});
    gui->AddComponent<engine::ui::Canvas>();
    auto uiRoot = engine::SceneObject::Create("UI", gui);
    auto* ur = engine::ui::EnsureRectTransform(uiRoot.Get());
    ur->SetAnchors({0, 0}, {1, 1});
    ur->SetSizeDelta({0, 0});
    engine::SceneObject::Create("UICamera", sys);
  }

  engine::SceneObject* Open(const std::string& name) { return ui->OpenUI(name); }

  std::map<std::string, std::string> templates;
  std::vector<std::string> loads;
  VelGame::UIManager* ui = nullptr;
};

}  // namespace ui_test
