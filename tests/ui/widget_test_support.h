// Shared set-up of the widget tests: a fresh process state on the manual clock (one physics
// step of 0.02 s a frame), the interface components and the widgets registered with the
// component factory, a script VM with the engine, interface and widget classes and TraceLine.
#pragma once
#include <memory>
#include <string>

#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/lua/WorldBindings.h"
#include "engine/ui/TextMeasurer.h"
#include "engine/ui/UiComponents.h"
#include "support/ScriptFixture.h"
#include "ui/Gauges.h"

namespace widget_test {

class WidgetTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    UseManualClock(0.02);
    engine::ui::SetDefaultTextMeasurer(std::make_shared<engine::ui::FixedAdvanceTextMeasurer>());
    engine::ui::RegisterUiComponents();
    VelGame::RegisterGaugesAndLists();
    StartLua([](lua_State* s) {
      engine::lua::BindMath(s);
      engine::lua::BindEngineCore(s);
      engine::lua::BindUi(s);
      engine::lua::BindWorldEngine(s);
      VelGame::BindGaugesAndLists(s);
      test_support::BindTrace(s);
    });
  }
};

}  // namespace widget_test
