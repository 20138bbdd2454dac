// Keys, movement axes and pointers, fed by the host (or by tests) and read by the program.
//
// Injected events are queued and applied by BeginFrame(), which the frame runner calls at the
// start of every frame; so an edge (key down, key up, pointer began or ended) is seen for
// exactly that one frame. A key or pointer changes at most once per frame: a press and a
// release queued before the same frame show as down in that frame and up in the next, so a
// quick tap is never lost.
//
// Pointer ids: 0 and above are touches (touch 0 also drives mouse button 0 and the mouse
// position, as phones do); -1, -2 and -3 are mouse buttons 0, 1 and 2.
#pragma once
#include <glm/vec2.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,  // the back key on phones
  Space = 32,
  Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 127,
  UpArrow = 256, DownArrow, RightArrow, LeftArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Menu,
  Count  // number of key slots; not a key
};

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int fingerId = 0;
  glm::vec2 position{0.0f};
  glm::vec2 deltaPosition{0.0f};
  TouchPhase phase = TouchPhase::Began;
};

enum class PointerEventType { Down = 0, Move = 1, Up = 2 };

// One pointer event as applied in the current frame, for the interface layer's dispatch.
struct PointerEvent {
  PointerEventType type = PointerEventType::Down;
  int pointerId = 0;
  glm::vec2 position{0.0f};
};

class Input {
 public:
  // Applies the queued events; called once at the start of each frame.
  static void BeginFrame();

  // Keys. GetKeyDown / GetKeyUp: the key went down / up at this frame's start.
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool anyKey();
  static bool anyKeyDown();
  // Injection (host and tests). Unknown key codes are refused with an error line.
  static void PressKey(KeyCode key);
  static void ReleaseKey(KeyCode key);
  static void TapKey(KeyCode key);  // press now, release one frame later

  // Axes ("Horizontal", "Vertical", or any other name), each clamped to [-1, 1]. An axis that
  // was never set reads 0. Axis values take effect at once.
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name);
  static void SetAxis(std::string_view name, float value);

  // Pointers (host and tests). Position in screen pixels, origin at the bottom left.
  static void PointerDown(int pointerId, glm::vec2 position);
  static void PointerMove(int pointerId, glm::vec2 position);
  static void PointerUp(int pointerId, glm::vec2 position);

  static int touchCount();
  // The touch at an index in [0, touchCount()); another index gives a default touch and a log line.
  static Touch GetTouch(int index);
  static glm::vec2 mousePosition();
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // Pointer events applied by the last BeginFrame, in arrival order.
  static std::vector<PointerEvent> pointerEvents();

  // Typed text (host and tests), UTF-8. Text typed before a frame is what inputString() gives
  // during that frame; at most kMaxTypedBytes bytes wait at a time (more is dropped with a log line).
  static constexpr size_t kMaxTypedBytes = 4096;
  static void TypeText(std::string_view utf8);
  static std::string inputString();

  // Events waiting for the next frame (queued injections).
  static size_t pendingEvents();

  // Everything back to nothing held, nothing queued.
  static void ResetForTests();
};

}  // namespace engine
