/*
 * Draws a frame counter and a command line, passes sent lines to the scripts and keeps them as a
 * history. In development builds enabling registers the panel with the GUI; Update gathers the
 * frame counts and OnGUI draws. The text lives in the shared cmdstr: each pass copies it into an
 * edit buffer, lets ImGui edit that, and copies it back before Enter or the button sends it.
 */
#include "ui/UISendGMCMD.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"

namespace VelGame {

namespace {

// Byte offset of the code point after the first `chars` code points of a UTF-8 text (its
// length when it has no more).
int Utf8Offset(const char* text, int length, int chars) {
  int i = 0;
  for (int n = 0; i < length && n < chars; ++n) {
    // Takes a lead byte and then its continuation bytes (10xxxxxx), so a cut never splits a code
    // point: for a one-byte letter followed by a two-byte letter, chars 1 gives 1 and chars 2
    // gives 3.
    ++i;
    while (i < length && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

const engine::ResetHook kResetCommandPanel(engine::ResetLayer::Game, "ui.command-panel", [] {
  UISendGMCMD::cmdstr.clear();
  UISendGMCMD::developmentBuild = client_config::DEVELOPMENT_BUILD != 0;
});

}  // namespace

void UISendGMCMD::OnEnable() {
  if (developmentBuild) engine::ui::ImmediateGui::AddClient(this, this);
}

void UISendGMCMD::OnDisable() { engine::ui::ImmediateGui::RemoveClient(this); }

void UISendGMCMD::Start() {
  left = 30.0f;
  top = static_cast<float>(engine::Application::screenHeight()) - 30.0f;
}

void UISendGMCMD::Update() {
  if (!developmentBuild || !bShowFPS) return;
  ++frames;
  const double now = engine::Time::realtimeSinceStartupAsDouble();
  const double elapsed = now - lastInterval;
  // The rate is an average over more than updateInterval: 31 frames in 0.62 s give 50. The second
  // test prevents a division by zero when the interval is set below 0.
  if (elapsed > updateInterval && elapsed > 0.0) {
    fps = static_cast<float>(frames / elapsed);
    frames = 0;
    lastInterval = now;
  }
}

int UISendGMCMD::OnFieldEvent(ImGuiInputTextCallbackData* data) {
  auto* self = static_cast<UISendGMCMD*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    const int keep = Utf8Offset(data->Buf, data->BufTextLen, kMaxLineChars);
    if (keep < data->BufTextLen) data->DeleteChars(keep, data->BufTextLen - keep);
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
    if (data->EventKey == ImGuiKey_UpArrow)
      self->HistoryBack();
    else if (data->EventKey == ImGuiKey_DownArrow)
      self->HistoryForward();
    // ImGui edits its own copy while the field is active, so a recalled line has to be put in
    // through the callback; changing cmdstr alone would not show.
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, cmdstr.c_str());
  }
  return 0;
}

void UISendGMCMD::OnGUI() {
  if (!bShowFPS && !bShowCMD) return;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const std::string window = "##UISendGMCMD" + std::to_string(GetInstanceID());
  ImGui::Begin(window.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(2);
  if (bShowFPS) {
    char label[48];
    std::snprintf(label, sizeof label, "FPS: %.2f", static_cast<double>(fps));
    ImGui::SetCursorPos(ImVec2(io.DisplaySize.x / 2 - 50, 20));
    ImGui::BeginChild("fps", ImVec2(100, 100), false, ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground);
    ImGui::TextUnformatted(label);
    ImGui::EndChild();
  }
  if (bShowCMD) {
    // Room for kMaxLineChars characters of up to four bytes each; the edit callback keeps the
    // character count.
    std::vector<char> buf(static_cast<size_t>(kMaxLineChars) * 4 + 1, '\0');
    std::copy_n(cmdstr.begin(), std::min(cmdstr.size(), buf.size() - 1), buf.begin());
    // A 13-pixel font gets 6 pixels above and below, which makes the field 25 high like the
    // button.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (25 - ImGui::GetFontSize()) / 2)));
    ImGui::SetCursorPos(ImVec2(left, top));
    ImGui::SetNextItemWidth(200);
    const bool entered = ImGui::InputText(
        "##cmd", buf.data(), buf.size(),
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackHistory,
        &UISendGMCMD::OnFieldEvent, this);
    // Asked before the button is submitted, because IsItemActive speaks of the last item.
    const bool fieldActive = ImGui::IsItemActive();
    ImGui::PopStyleVar();
    cmdstr.assign(buf.data());
    ImGui::SetCursorPos(ImVec2(left + 220, top));
    const bool clicked = ImGui::Button("CMD", ImVec2(80, 25));
    if (entered || clicked) Send();
    // While the field has the keyboard, its history callback took the arrow keys.
    if (!fieldActive) {
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), false)) HistoryBack();
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), false)) HistoryForward();
    }
  }
  ImGui::End();
}

void UISendGMCMD::Send() {
  if (!developmentBuild || cmdstr.empty()) return;
  if (auto* lua = Manager::LuaMgr()) lua->Call("UISendGMCMD", "Send", cmdstr);
  // Moves on together with the list: after the first send both stand at 1, so Up recalls that
  // line. Recalling entry 1 of 3 and sending it leaves index at 2, and Up gives entry 1 again.
  ++index;
  cmdList.push_back(cmdstr);
  if (static_cast<int>(cmdList.size()) > kMaxHistory) {
    // Dropping the oldest line shifts the others down by one, so index follows: with 101 lines,
    // 101 becomes 100.
    cmdList.erase(cmdList.begin());
    index = std::max(0, index - 1);
  }
  if (ImGui::GetCurrentContext() != nullptr) ImGui::ClearActiveID();
}

void UISendGMCMD::HistoryBack() {
  if (index > 0 && index - 1 < static_cast<int>(cmdList.size())) {
    --index;
    cmdstr = cmdList[static_cast<size_t>(index)];
  }
}

void UISendGMCMD::HistoryForward() {
  // Stops at the newest line and does not go on to an empty field.
  if (index < static_cast<int>(cmdList.size()) - 1) {
    ++index;
    cmdstr = cmdList[static_cast<size_t>(index)];
  }
}

}  // namespace VelGame
