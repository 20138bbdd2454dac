// Shared set-up of the control, command panel and mask tests: the panel fixture with a VM that
// holds every registered binder (the controls' included), an overlay canvas "UISystem/GUI" with
// a graphic raycaster, and an event system that reads the engine's pointer input.
#pragma once
#include <string>

#include "engine/Input.h"
#include "engine/lua/Binders.h"
#include "engine/lua/EngineBindings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "ui/Controls.h"
#include "ui_test_support.h"

namespace ui_test {

class ControlsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    engine::lua::RegisterEngineBinders();
    if (!engine::lua::HasBinder("core.frame")) VelGame::RegisterFrameBindings();
    lua->lua = engine::lua::LuaState::Create();
    engine::lua::RunBinders(lua->lua->L());
    lua->lua->Start();
    L = lua->lua->L();
    engine::lua::Function(L, "TraceLine", [](const std::string& s) { Trace().push_back(s); });
    UseManualClock(0.02);  // one physics step per frame
    gui = engine::SceneObject::Find("UISystem/GUI");
    gui->AddComponent<engine::ui::GraphicRaycaster>();
    events = engine::SceneObject::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
  }

  // An interface object under the GUI canvas: a rectangle of `size` centred at screen point
  // `centre`, with a raycast-target image.
  engine::SceneObject* Widget(const std::string& name, engine::Vector2 centre, engine::Vector2 size = {100, 100},
                              engine::SceneObject* parent = nullptr) {
    auto obj = engine::SceneObject::Create(name, engine::Ref<engine::SceneObject>(parent ? parent : gui));
    auto* r = engine::ui::EnsureRectTransform(obj.Get());
    r->SetSizeDelta(size);
    r->SetPosition(engine::Vector3(centre.x, centre.y, 0));
    if (parent == nullptr) obj->AddComponent<engine::ui::Image>();
    return obj.Get();
  }

  // A tap, or a press held, moved and released, through the engine's pointer input.
  void Tap(engine::Vector2 at) {
    engine::Input::PointerDown(0, at);
    Frames(1);
    engine::Input::PointerUp(0, at);
    Frames(1);
  }
  void Drag(engine::Vector2 from, engine::Vector2 to) {
    engine::Input::PointerDown(0, from);
    Frames(1);
    engine::Input::PointerMove(0, to);
    Frames(1);
    engine::Input::PointerUp(0, to);
    Frames(1);
  }

  engine::SceneObject* gui = nullptr;
  engine::ui::EventSystem* events = nullptr;
};

}  // namespace ui_test
