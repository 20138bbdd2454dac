// The headless immediate-mode GUI: one frame per engine frame while a client is live, input from
// the engine's injection (pointer, keys, typed text), draw data kept for the frame picture, and a
// failing client recovered without harming the others.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/ui/ImmediateGui.h"
#include "support/EngineFixture.h"

namespace {

using engine::Input;
using engine::KeyCode;
using engine::ui::ImmediateGui;

// A component that registers while enabled and draws whatever the test gives it.
class GuiProbe : public engine::Component, public engine::ui::IGuiClient {
 public:
  std::function<void()> draw;
  int calls = 0;
  void OnEnable() override { ImmediateGui::AddClient(this, this); }
  void OnDisable() override { ImmediateGui::RemoveClient(this); }
  void OnGUI() override {
    ++calls;
    if (draw) draw();
  }
};

// A full-screen window without padding: items sit where the test puts them.
void Window(const char* name, const std::function<void()>& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  body();
  ImGui::End();
}

class ImmediateGuiTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(1.0 / 30);
    engine::Application::SetScreenSize(800, 600);
  }
  GuiProbe* Probe(const char* name = "probe") { return engine::SceneObject::Create(name)->AddComponent<GuiProbe>(); }
};

TEST_F(ImmediateGuiTest, RunsOneFramePerEngineFrameOnlyWhileAClientLives) {
  Frames(2);
  EXPECT_EQ(ImmediateGui::frameCount(), 0);
  EXPECT_EQ(ImmediateGui::drawData(), nullptr);

  GuiProbe* p = Probe();
  p->draw = [] { Window("w", [] { ImGui::Text("hello"); }); };
  Frames(3);
  EXPECT_EQ(p->calls, 3);
  EXPECT_EQ(ImmediateGui::frameCount(), 3);
  const ImDrawData* d = ImmediateGui::drawData();
  ASSERT_NE(d, nullptr);
  EXPECT_GT(d->TotalVtxCount, 0);
  EXPECT_FLOAT_EQ(d->DisplaySize.x, 800);
  const unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  EXPECT_TRUE(ImmediateGui::FontAtlas(&pixels, &w, &h));
  EXPECT_GT(w * h, 0);

  p->SetEnabled(false);
  Frames(1);
  EXPECT_EQ(p->calls, 3);
  EXPECT_EQ(ImmediateGui::drawData(), nullptr);
  p->SetEnabled(true);
  Frames(1);
  engine::DestroyImmediate(p->gameObject());
  Frames(1);
  EXPECT_EQ(ImmediateGui::clientCount(), 0);
  EXPECT_EQ(ImmediateGui::frameCount(), 4);
}

TEST_F(ImmediateGuiTest, PointerClicksAButtonAtItsTopLeftPlacedPosition) {
  GuiProbe* p = Probe();
  int clicks = 0;
  p->draw = [&] {
    Window("w", [&] {
      ImGui::SetCursorPos(ImVec2(100, 50));
      if (ImGui::Button("Go", ImVec2(80, 25))) ++clicks;
    });
  };
  Frames(1);
  // Screen y is from the bottom: the button spans GUI y 50..75, screen y 525..550.
  Input::PointerDown(0, {120, 540});
  Frames(2);
  Input::PointerUp(0, {120, 540});
  Frames(2);
  EXPECT_EQ(clicks, 1);
  Input::PointerDown(0, {120, 40});  // GUI y 560: below the button
  Frames(2);
  Input::PointerUp(0, {120, 40});
  Frames(2);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ImmediateGuiTest, TypedTextAndKeysReachAFocusedField) {
  GuiProbe* p = Probe();
  char buf[64] = "";
  bool entered = false;
  bool focus = true;
  p->draw = [&] {
    Window("w", [&] {
      if (focus) ImGui::SetKeyboardFocusHere();
      focus = false;
      if (ImGui::InputText("##f", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) entered = true;
    });
  };
  Frames(2);
  Input::TypeText("ab\xE4\xB8\xAD");  // "ab" and one three-byte character
  Frames(1);
  Input::TapKey(KeyCode::Backspace);
  Frames(2);
  EXPECT_STREQ(buf, "ab");
  Input::TapKey(KeyCode::Return);
  Frames(2);
  EXPECT_TRUE(entered);
}

TEST_F(ImmediateGuiTest, AFailingClientIsRecoveredAndTheOthersStillDraw) {
  GuiProbe* bad = Probe("bad");
  GuiProbe* good = Probe("good");
  bad->draw = [] {
    ImGui::Begin("left open");
    throw std::runtime_error("boom");
  };
  bool drawn = false;
  good->draw = [&] { Window("ok", [&] { ImGui::Button("B"); drawn = true; }); };
  Frames(3);
  EXPECT_EQ(bad->calls, 3);
  EXPECT_EQ(good->calls, 3);
  EXPECT_TRUE(drawn);
  EXPECT_NE(ImmediateGui::drawData(), nullptr);
}

TEST_F(ImmediateGuiTest, TypedTextIsBoundedAndSeenForOneFrame) {
  Input::TypeText(std::string(Input::kMaxTypedBytes, 'x'));
  Input::TypeText("y");  // over the bound: dropped
  Frames(1);
  EXPECT_EQ(Input::inputString().size(), Input::kMaxTypedBytes);
  Frames(1);
  EXPECT_EQ(Input::inputString(), "");
}

}  // namespace
