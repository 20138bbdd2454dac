// The panel manager as the scripts see it: opening with a callback, closes, queries, enums.
#include <gtest/gtest.h>

#include "engine/lua/EngineBindings.h"
#include "ui_test_support.h"

using namespace ui_test;
using Lines = std::vector<std::string>;

namespace {

// Runs one script against the panel manager in a real Lua VM and compares the trace lines it
// leaves with an expected list. Set-up builds the VM by hand, gives the scripts TraceLine, and
// initialises the manager last. The test then registers a template in memory and drives opening,
// closing and queries from Lua.
class UIManagerBindingsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    engine::lua::RegisterEngineBinders();
    // Registered only when the name is absent, so a set-up that finds the binder already there
    // does not add it twice.
    if (!engine::lua::HasBinder("core.frame")) VelGame::RegisterFrameBindings();
    // A VM with every registered binder, as the script manager starts it.
    lua->lua = engine::lua::LuaState::Create();
    engine::lua::RunBinders(lua->lua->L());
    lua->lua->Start();
    engine::lua::Function(lua->lua->L(), "TraceLine", [](const std::string& s) { Trace().push_back(s); });
    ui->MyInitialize();
  }
};

TEST_F(UIManagerBindingsTest, ScriptsOpenAndClosePanels) {
  templates["UIBag"] = PanelJson("UIBag", R"("uiType": 2, "uiDeep": 3, "OnClose_Destroy": false)");
  Run(R"(
    UIController = { OpenInfo = function(n, t) TraceLine("OpenInfo " .. n .. " " .. t) end }
    local m = VelGame.Manager.UIMgr
    local go = m:OpenUI("UIBag", function(o) TraceLine("cb " .. o.name) end)
    TraceLine("open " .. tostring(m:IsUIOpen("UIBag")) .. " " .. tostring(m:HasOpenFunctionUI()))
    m:OpenUI("UIBag")
    m:CloseUI("UIBag")
    TraceLine("closed " .. tostring(m:IsUIOpen("UIBag")) .. " " .. tostring(m:HasThisUI("UIBag")))
    m:CloseSameTypeUI(UIDeep.Deep3, UIType.Normal)
    TraceLine("kept " .. tostring(m:HasThisUI("UIBag")))  -- closing a kept panel hides it
    TraceLine("deep " .. m:GetDeepTran("DeepTop").gameObject.name .. " " .. UIDeep.DeepTop)
    TraceLine("nil " .. tostring(m:OpenUI("UINope") == nil))
    m.OnlyShowID = true
    TraceLine("width " .. VelGame.UIManager.UIWidth)
  )");
  // The callback is traced before OpenInfo, and both before OpenUI returns. The second open has no
  // callback, so it adds just an OpenInfo line; its 2 is the template's uiType. 1334 is the screen
  // width from PanelTest::SetUp.
  EXPECT_EQ(Trace(), (Lines{"cb UIBag", "OpenInfo UIBag 2", "open true true", "OpenInfo UIBag 2", "closed false true",
                            "kept true", "deep DeepTop 100", "nil true", "width 1334"}));
  EXPECT_TRUE(ui->OnlyShowID);
}

}  // namespace
