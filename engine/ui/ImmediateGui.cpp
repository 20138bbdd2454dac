/*
 * Runs Dear ImGui without a window of its own: input comes from the engine, and the output is draw
 * data for others to read. The first AddClient creates the context and hooks RunFrame into the
 * late-update phase. Each frame then drops dead clients, feeds input, calls OnGUI on the active
 * ones and renders. All of this shares one State, which Reset empties.
 */
#include "engine/ui/ImmediateGui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace engine::ui {
namespace {

// The client pointer is plain and may be used only while the owner is alive, so the owner is
// checked first.
struct Client {
  Ref<Component> owner;
  IGuiClient* client = nullptr;
};

struct State {
  ImGuiContext* ctx = nullptr;
  std::vector<Client> clients;
  // Runtime::Reset drops frame hooks; the hook owns this token, so an expired token means the
  // hook must be added again.
  std::weak_ptr<int> hookToken;
  // False until a frame has been rendered, and again once a frame finds no clients.
  bool haveDrawData = false;
  int64_t frames = 0;
};

State& S() {
  static State s;
  return s;
}

// Engine keys the GUI reads, by the GUI's key slot. Key codes are below 512 (the GUI's key array).
constexpr std::pair<ImGuiKey_, KeyCode> kKeyMap[] = {
    {ImGuiKey_Tab, KeyCode::Tab},           {ImGuiKey_LeftArrow, KeyCode::LeftArrow},
    {ImGuiKey_RightArrow, KeyCode::RightArrow}, {ImGuiKey_UpArrow, KeyCode::UpArrow},
    {ImGuiKey_DownArrow, KeyCode::DownArrow}, {ImGuiKey_Delete, KeyCode::Delete},
    {ImGuiKey_Backspace, KeyCode::Backspace}, {ImGuiKey_Space, KeyCode::Space},
    {ImGuiKey_Enter, KeyCode::Return},      {ImGuiKey_Escape, KeyCode::Escape},
    {ImGuiKey_A, KeyCode::A},               {ImGuiKey_C, KeyCode::C},
    {ImGuiKey_V, KeyCode::V},               {ImGuiKey_X, KeyCode::X},
    {ImGuiKey_Y, KeyCode::Y},               {ImGuiKey_Z, KeyCode::Z},
};
static_assert(static_cast<int>(KeyCode::Count) <= 512, "engine key codes must fit the GUI's key array");

void CreateContext() {
  State& s = S();
  s.ctx = ImGui::CreateContext();
  // GetIO works on the current context, so this must come first.
  ImGui::SetCurrentContext(s.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no settings file
  io.LogFilename = nullptr;
  io.BackendPlatformName = "engine-headless";
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // Tells the GUI which index of KeysDown belongs to each of its keys; FeedInput fills the array
  // at the same indices.
  for (const auto& [slot, key] : kKeyMap) io.KeyMap[slot] = static_cast<int>(key);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // The atlas must be built before the first NewFrame, which requires it.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the default font
}

void LogRecovery(void*, const char* fmt, ...) { LogError(std::string("GUI: unbalanced begin/end recovered: ") + fmt); }

void FeedInput(ImGuiIO& io) {
  const float w = static_cast<float>(std::max(1, Application::screenWidth()));
  const float h = static_cast<float>(std::max(1, Application::screenHeight()));
  io.DisplaySize = ImVec2(w, h);
  // ImGui requires a positive time step after its first frame, so a zero delta is raised to 0.0001
  // seconds.
  io.DeltaTime = std::max(Time::unscaledDeltaTime(), 1e-4f);
  glm::vec2 mouse = Input::mousePosition();
  // The engine counts y from the bottom and the GUI from the top: on a screen 600 high, y 100
  // becomes 500.
  io.MousePos = ImVec2(mouse.x, h - mouse.y);
  for (int b = 0; b < 3; ++b) io.MouseDown[b] = Input::GetMouseButton(b);
  for (const auto& [slot, key] : kKeyMap) io.KeysDown[static_cast<int>(key)] = Input::GetKey(key);
  io.KeyCtrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
  io.KeyShift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
  io.KeyAlt = Input::GetKey(KeyCode::LeftAlt) || Input::GetKey(KeyCode::RightAlt);
  const std::string typed = Input::inputString();
  if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
}

void RunFrame() {
  State& s = S();
  std::erase_if(s.clients, [](const Client& c) { return !c.owner.IsAlive(); });
  // Clearing the flag keeps drawData from handing out the last picture after the final client has
  // gone.
  if (s.clients.empty() || s.ctx == nullptr) {
    s.haveDrawData = false;
    return;
  }
  ImGui::SetCurrentContext(s.ctx);
  FeedInput(ImGui::GetIO());
  ImGui::NewFrame();
  // Clients added or removed while the frame runs take effect next frame.
  const std::vector<Client> clients = s.clients;
  for (const Client& c : clients) {
    // Looked up again for each client, because an OnGUI earlier in this loop may have destroyed or
    // disabled this owner.
    Component* owner = c.owner.Get();
    if (owner == nullptr || !owner->isActiveAndEnabled()) continue;
    try {
      c.client->OnGUI();
    } catch (const std::exception& e) {
      LogError(std::string("OnGUI failed: ") + e.what(), owner->Name());
      // The exception may have skipped End calls. Closing what was left open lets the remaining
      // clients and Render go on with a balanced stack.
      ImGui::ErrorCheckEndFrameRecover(LogRecovery);
    }
  }
  // Also ends the ImGui frame, so NewFrame can be called again next time.
  ImGui::Render();
  s.haveDrawData = true;
  ++s.frames;
}

// After this function returns, the hook's lambda holds the only strong reference to the token, so
// the token expires exactly when the runtime drops the hook.
void EnsureHook() {
  State& s = S();
  if (!s.hookToken.expired()) return;
  auto token = std::make_shared<int>(0);
  s.hookToken = token;
  Runtime::Instance().AddFrameHook(FramePhase::LateUpdate, [token] { RunFrame(); });
}

// Its clients are components of objects.
const ResetHook kResetGui(ResetLayer::Engine, "engine.ui.immediate-gui", [] { ImmediateGui::Reset(); },
                          reset_place::kObjects + 2);

}  // namespace

// The hook is checked on each call, not just the first, since a runtime reset may have removed it.
// An owner has one client: adding it again replaces the pointer and keeps its place in the order.
void ImmediateGui::AddClient(Component* owner, IGuiClient* client) {
  if (owner == nullptr || client == nullptr) return;
  State& s = S();
  if (s.ctx == nullptr) CreateContext();
  EnsureHook();
  for (Client& c : s.clients)
    if (c.owner.Get() == owner) {
      c.client = client;
      return;
    }
  s.clients.push_back({Ref<Component>(owner), client});
}

// Clears out dead entries along the way; a null owner removes only those.
void ImmediateGui::RemoveClient(const Component* owner) {
  std::erase_if(S().clients, [owner](const Client& c) { return !c.owner.IsAlive() || c.owner.Get() == owner; });
}

int ImmediateGui::clientCount() {
  State& s = S();
  // Dead clients stay listed until the next frame or removal, so they are left out of the count.
  return static_cast<int>(std::count_if(s.clients.begin(), s.clients.end(), [](const Client& c) { return c.owner.IsAlive(); }));
}

// The result belongs to the context and holds until the next NewFrame or Reset.
const ImDrawData* ImmediateGui::drawData() {
  State& s = S();
  if (!s.haveDrawData || s.ctx == nullptr) return nullptr;
  ImGui::SetCurrentContext(s.ctx);
  return ImGui::GetDrawData();
}

// Each output pointer may be null. The pixels stay owned by the atlas, and without a context the
// outputs are left untouched.
bool ImmediateGui::FontAtlas(const unsigned char** pixels, int* width, int* height) {
  State& s = S();
  if (s.ctx == nullptr) return false;
  unsigned char* p = nullptr;
  int w = 0, h = 0;
  s.ctx->IO.Fonts->GetTexDataAsRGBA32(&p, &w, &h);
  if (pixels) *pixels = p;
  if (width) *width = w;
  if (height) *height = h;
  return p != nullptr;
}

int64_t ImmediateGui::frameCount() { return S().frames; }

ImGuiContext* ImmediateGui::context() { return S().ctx; }

void ImmediateGui::Reset() {
  State& s = S();
  if (s.ctx != nullptr) {
    ImGui::DestroyContext(s.ctx);
  }
  // The frame hook stays: it belongs to the runtime, which drops it on its own reset.
  std::weak_ptr<int> token = std::move(s.hookToken);
  // The token is saved across this assignment. Without it EnsureHook would take the surviving hook
  // for lost and add a second one, and RunFrame would run twice per frame. Until a client is
  // added, the old hook finds no context and returns.
  s = State{};
  s.hookToken = std::move(token);
}

}  // namespace engine::ui
