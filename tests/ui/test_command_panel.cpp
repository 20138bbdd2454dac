// The debug command panel on the headless immediate-mode GUI, driven through the engine's input:
// typing and Return or the "CMD" button send the line to UISendGMCMD.Send, Up and Down walk the
// history, the line is held to 1,024 characters, the history is bounded, the FPS counter counts,
// and outside development builds the panel is inert.
#include <gtest/gtest.h>

#include <imgui.h>

#include "controls_test_support.h"
#include "engine/ui/ImmediateGui.h"
#include "ui/UISendGMCMD.h"

using namespace ui_test;
using engine::Input;
using engine::KeyCode;
using VelGame::UISendGMCMD;
using Lines = std::vector<std::string>;

namespace {

class CommandPanelTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    UISendGMCMD::developmentBuild = true;
    Run(R"(UISendGMCMD = { Send = function(line) TraceLine("send " .. line) end })");
    panel = engine::SceneObject::Create("GM")->AddComponent<UISendGMCMD>();
    panel->bShowCMD = true;
    Frames(2);
  }
  // Screen points (origin bottom left) of the field and the button: the field's top edge is
  // `top` pixels below the screen's top, 25 pixels high.
  engine::Vector2 FieldPoint() const { return {panel->left + 100, 750 - panel->top - 12}; }
  engine::Vector2 ButtonPoint() const { return {panel->left + 260, 750 - panel->top - 12}; }
  void Click(engine::Vector2 at) {
    Input::PointerDown(0, at);
    Frames(2);
    Input::PointerUp(0, at);
    Frames(2);
  }
  void Key(KeyCode k) {
    Input::TapKey(k);
    Frames(2);
  }

  UISendGMCMD* panel = nullptr;
};

TEST_F(CommandPanelTest, SendsTypedLinesAndWalksTheHistory) {
  EXPECT_EQ(panel->left, 30.0f);
  EXPECT_EQ(panel->top, 720.0f);
  Click(FieldPoint());
  Input::TypeText("a");
  Frames(1);
  Key(KeyCode::Return);
  EXPECT_EQ(Trace(), Lines{"send a"});
  EXPECT_EQ(UISendGMCMD::cmdstr, "a");  // the line keeps its text
  UISendGMCMD::cmdstr = "b";
  Click(ButtonPoint());
  EXPECT_EQ(Trace(), (Lines{"send a", "send b"}));
  EXPECT_EQ(panel->cmdList, (Lines{"a", "b"}));

  // The field is not focused after a send: the panel takes the arrow keys itself.
  Key(KeyCode::UpArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "b");
  Key(KeyCode::UpArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "a");
  Key(KeyCode::UpArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "a");
  Key(KeyCode::DownArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "b");
  // A focused field hands them to the history as well, and shows the entry.
  Click(FieldPoint());
  Key(KeyCode::UpArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "a");
  Key(KeyCode::Return);
  EXPECT_EQ(Trace().back(), "send a");
}

TEST_F(CommandPanelTest, AnEmptyLineSendsNothing) {
  UISendGMCMD::cmdstr.clear();
  Click(ButtonPoint());
  Click(FieldPoint());
  Key(KeyCode::Return);
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(panel->cmdList.empty());
  EXPECT_EQ(panel->index, 0);
  Key(KeyCode::UpArrow);  // no history: nothing moves
  Key(KeyCode::DownArrow);
  EXPECT_EQ(panel->index, 0);
}

TEST_F(CommandPanelTest, TheLineHoldsAtMost1024Characters) {
  Click(FieldPoint());
  std::string wide;
  for (int i = 0; i < 1030; ++i) wide += "\xE4\xB8\xAD";  // a three-byte character
  Input::TypeText(wide);
  Frames(2);
  EXPECT_EQ(UISendGMCMD::cmdstr.size(), 1024u * 3);
  EXPECT_EQ(UISendGMCMD::cmdstr.substr(0, 3), "\xE4\xB8\xAD");
}

TEST_F(CommandPanelTest, TheHistoryKeepsTheNewestLines) {
  for (int i = 0; i < UISendGMCMD::kMaxHistory + 20; ++i) {
    UISendGMCMD::cmdstr = "line" + std::to_string(i);
    panel->Send();
  }
  ASSERT_EQ(static_cast<int>(panel->cmdList.size()), UISendGMCMD::kMaxHistory);
  EXPECT_EQ(panel->cmdList.front(), "line20");
  EXPECT_EQ(panel->index, UISendGMCMD::kMaxHistory);
  Key(KeyCode::UpArrow);
  EXPECT_EQ(UISendGMCMD::cmdstr, "line119");
}

TEST_F(CommandPanelTest, CountsFramesPerSecondAndDrawsTheCounter) {
  panel->bShowFPS = true;
  panel->bShowCMD = false;
  Frames(60);
  EXPECT_NEAR(panel->fps, 50.0f, 1.0f);
  const ImDrawData* d = engine::ui::ImmediateGui::drawData();
  ASSERT_NE(d, nullptr);
  EXPECT_GT(d->TotalVtxCount, 0);
}

TEST_F(CommandPanelTest, OutsideDevelopmentBuildsThePanelIsInert) {
  engine::DestroyImmediate(panel->gameObject());
  UISendGMCMD::developmentBuild = false;
  auto* quiet = engine::SceneObject::Create("GM2")->AddComponent<UISendGMCMD>();
  quiet->bShowCMD = quiet->bShowFPS = true;
  Frames(3);
  EXPECT_EQ(engine::ui::ImmediateGui::clientCount(), 0);
  UISendGMCMD::cmdstr = "give gold";
  quiet->Send();
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(quiet->cmdList.empty());
  EXPECT_EQ(quiet->fps, 0.0f);
}

}  // namespace
