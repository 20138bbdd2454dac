// The immediate-mode GUI (Dear ImGui), run headless. Components that draw with it implement
// IGuiClient and register while they are enabled; while at least one live client is registered
// the GUI runs one frame per engine frame, in the late phase (a LateUpdate hook, after every
// component's LateUpdate and before the end-of-frame routines):
//   1. the display is the screen size; the frame time the unscaled frame time;
//   2. input comes from engine::Input: the mouse position and buttons (touch 0 drives button 0),
//      the held keys (Return, Escape, arrows, editing keys, letters for shortcuts, modifiers)
//      and the text typed before the frame; screen y (origin bottom left) is flipped to the
//      GUI's top-left origin;
//   3. each client's OnGUI, in registration order (an exception is logged and the GUI's
//      begin/end stack recovered, so the other clients still draw);
//   4. the frame is rendered into draw data that stay readable until the next GUI frame
//      (drawData(); null when no GUI frame has run since the last client left).
// Nothing is written to disk (no settings or log file). Main thread only.
#pragma once
#include <cstdint>

#include "engine/Component.h"

struct ImDrawData;
struct ImGuiContext;

namespace engine::ui {

class IGuiClient {
 public:
  virtual ~IGuiClient() = default;
  // Draws with the ImGui API; the GUI context is current while it runs.
  virtual void OnGUI() = 0;
};

class ImmediateGui {
 public:
  // Adds a client; it is dropped when `owner` is destroyed or RemoveClient is called. Adding
  // the same owner again keeps one entry.
  static void AddClient(Component* owner, IGuiClient* client);
  static void RemoveClient(const Component* owner);
  static int clientCount();

  // The draw data of the last GUI frame, for the frame picture; null when there is none.
  static const ImDrawData* drawData();
  // The font atlas the draw data's texture coordinates refer to, 8-bit RGBA; false when no GUI
  // context exists yet.
  static bool FontAtlas(const unsigned char** pixels, int* width, int* height);
  // GUI frames run since the last reset.
  static int64_t frameCount();
  // The GUI context (created with the first client), or null.
  static ImGuiContext* context();

  // Destroys the context and forgets every client (engine::ResetAllState runs it).
  static void Reset();
};

}  // namespace engine::ui
