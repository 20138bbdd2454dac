/*
 * Collects key, pointer and text input under one mutex and turns it into state that stays steady
 * for a frame. The injection methods check their arguments and append to a shared queue;
 * BeginFrame clears the last frame's edges, replays the queue through ApplyKey and ApplyPointer,
 * and puts back whatever must wait another frame. The query methods read the resulting state, so a
 * queued event stays invisible until the next BeginFrame. Axes skip the queue, and typed text
 * moves through its own pair of buffers.
 */
#include "engine/Input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace engine {
namespace {

// Slots are indexed directly by key code, gaps included: UpArrow is 256 and Count works out at
// 279, so valid codes run from 1 to 278.
constexpr int kKeySlots = static_cast<int>(KeyCode::Count);
constexpr int kMouseButtons = 3;
constexpr int kMaxPointerId = 255;       // touches 0..255; more fingers than that are refused
constexpr size_t kMaxQueued = 4096;      // a host flooding events cannot grow memory without bound

enum class EventKind { KeyPress, KeyRelease, PointerDown, PointerMove, PointerUp };

struct Event {
  EventKind kind;
  int code;  // key code or pointer id
  glm::vec2 position{0.0f};
};

struct Pointer {
  glm::vec2 position{0.0f};
  glm::vec2 delta{0.0f};
  TouchPhase phase = TouchPhase::Began;
};

// Everything the mutex guards. The held arrays last across frames; the down and up arrays describe
// the current frame and are cleared by BeginFrame.
struct State {
  std::array<bool, kKeySlots> held{};
  std::array<bool, kKeySlots> down{};
  std::array<bool, kKeySlots> up{};
  std::array<bool, kMouseButtons> mouseHeld{};
  std::array<bool, kMouseButtons> mouseDown{};
  std::array<bool, kMouseButtons> mouseUp{};
  glm::vec2 mousePosition{0.0f};
  // The map's ordering makes GetTouch's index follow ascending ids. An ended pointer stays here
  // until the next BeginFrame so that its final phase can be read.
  std::map<int, Pointer> pointers;  // by id; touches are the ids >= 0
  std::vector<PointerEvent> frameEvents;
  // std::less<> lets GetAxis search with a string_view without building a std::string.
  std::map<std::string, float, std::less<>> axes;
  std::deque<Event> queue;
  std::string typed;       // waiting for the next frame
  std::string frameText;   // typed before this frame
};

// The lock is not recursive. Public methods take it, and the Apply helpers rely on BeginFrame
// already holding it, so code running under it must not call a locking Input method.
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

State& S() {
  static State s;
  return s;
}

bool ValidKey(KeyCode key) {
  int k = static_cast<int>(key);
  return k > 0 && k < kKeySlots;
}

// Mouse button driven by a pointer id, or -1 for none.
int MouseButtonOf(int pointerId) {
  if (pointerId == 0) return 0;
  // Ids -1, -2 and -3 map to 0, 1 and 2: for -3, 3 - 1 = 2.
  if (pointerId < 0 && pointerId >= -kMouseButtons) return -pointerId - 1;
  return -1;
}

void Enqueue(Event e) {
  std::lock_guard lock(Mutex());
  // The newest event is the one refused; those already queued keep their place.
  if (S().queue.size() >= kMaxQueued) {
    LogWarning("Input: event queue full; event dropped");
    return;
  }
  S().queue.push_back(e);
}

void EnqueueKey(EventKind kind, KeyCode key) {
  if (!ValidKey(key)) {
    LogError("Input: unknown key code " + std::to_string(static_cast<int>(key)));
    return;
  }
  Enqueue({kind, static_cast<int>(key)});
}

void EnqueuePointer(EventKind kind, int id, glm::vec2 position) {
  if (id < -kMouseButtons || id > kMaxPointerId) {
    LogError("Input: pointer id out of range: " + std::to_string(id));
    return;
  }
  // An infinity or NaN would otherwise spread into the pointer's delta and the mouse position.
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
    LogError("Input: pointer position is not a number");
    return;
  }
  Enqueue({kind, id, position});
}

// Applies one key event. Returns false when the key already changed this frame: the event then
// waits for the next frame.
bool ApplyKey(State& s, const Event& e, std::set<int>& changed) {
  int k = e.code;
  bool press = e.kind == EventKind::KeyPress;
  // A host's repeated press of a held key is consumed here and raises no new down edge.
  if (s.held[k] == press) return true;  // already in that state: nothing to do
  if (changed.contains(k)) return false;
  s.held[k] = press;
  (press ? s.down : s.up)[k] = true;
  changed.insert(k);
  return true;
}

// Touch 0 and pointer -1 share button 0, so the held checks keep a second down from raising a
// second edge. Touches above 0 return early and leave the mouse alone.
void MirrorMouse(State& s, int id, glm::vec2 position, EventKind kind) {
  int button = MouseButtonOf(id);
  if (button < 0) return;
  s.mousePosition = position;
  if (kind == EventKind::PointerDown && !s.mouseHeld[button]) {
    s.mouseHeld[button] = true;
    s.mouseDown[button] = true;
  } else if (kind == EventKind::PointerUp && s.mouseHeld[button]) {
    s.mouseHeld[button] = false;
    s.mouseUp[button] = true;
  }
}

// Same contract as ApplyKey, for pointers: down and up are the changes, moves are not.
bool ApplyPointer(State& s, const Event& e, std::set<int>& changed) {
  int id = e.code;
  auto it = s.pointers.find(id);
  bool active = it != s.pointers.end() && it->second.phase != TouchPhase::Ended &&
                it->second.phase != TouchPhase::Canceled;
  // The pointer was lifted earlier in this same frame, since BeginFrame erases older ended
  // entries. Its id cannot be reused yet, or the Ended phase would be overwritten before anyone
  // read it.
  bool endedNow = it != s.pointers.end() && !active;
  switch (e.kind) {
    case EventKind::PointerDown:
      if (active) {
        // A second down for a held pointer: a move to the new place.
        return ApplyPointer(s, {EventKind::PointerMove, id, e.position}, changed);
      }
      if (endedNow || changed.contains(id)) return false;
      s.pointers[id] = Pointer{e.position, glm::vec2(0.0f), TouchPhase::Began};
      break;
    case EventKind::PointerMove:
      if (endedNow) return false;
      if (!active) {
        if (MouseButtonOf(id) >= 0 && id < 0) s.mousePosition = e.position;  // hover
        return true;
      }
      // Several moves in one frame add up: from x = 10 to 15 and then 12 gives 5 - 3 = 2.
      it->second.delta += e.position - it->second.position;
      it->second.position = e.position;
      // A pointer that went down this frame keeps Began even if it also moves, so its start is not
      // hidden.
      if (it->second.phase == TouchPhase::Stationary) it->second.phase = TouchPhase::Moved;
      s.frameEvents.push_back({PointerEventType::Move, id, e.position});
      MirrorMouse(s, id, e.position, e.kind);
      return true;
    case EventKind::PointerUp:
      if (!active) return true;  // an up for a pointer that is not down is ignored
      // The down was applied this frame, so the up waits and readers get a full frame with the
      // pointer held.
      if (changed.contains(id)) return false;
      // The last stretch of motion goes into the delta, but no separate Move event is recorded for
      // it.
      it->second.delta += e.position - it->second.position;
      it->second.position = e.position;
      it->second.phase = TouchPhase::Ended;
      break;
    default:
      return true;
  }
  changed.insert(id);
  s.frameEvents.push_back(
      {e.kind == EventKind::PointerDown ? PointerEventType::Down : PointerEventType::Up, id, e.position});
  MirrorMouse(s, id, e.position, e.kind);
  return true;
}

}  // namespace

void Input::BeginFrame() {
  std::lock_guard lock(Mutex());
  State& s = S();
  s.down.fill(false);
  s.up.fill(false);
  s.mouseDown.fill(false);
  s.mouseUp.fill(false);
  s.frameEvents.clear();
  // Ended pointers must go before the loop below, which would otherwise turn them back into
  // Stationary ones.
  std::erase_if(s.pointers, [](const auto& p) {
    return p.second.phase == TouchPhase::Ended || p.second.phase == TouchPhase::Canceled;
  });
  for (auto& [id, p] : s.pointers) {
    p.delta = glm::vec2(0.0f);
    p.phase = TouchPhase::Stationary;
  }

  // Keys and pointers need separate sets because their codes overlap: 8 is both Backspace and a
  // touch id. For press, release, press of one key queued together, the first press applies now,
  // the release next frame and the second press the frame after.
  std::set<int> changedKeys, changedPointers, waitingKeys, waitingPointers;
  std::deque<Event> later;
  for (const Event& e : s.queue) {
    bool isKey = e.kind == EventKind::KeyPress || e.kind == EventKind::KeyRelease;
    std::set<int>& waiting = isKey ? waitingKeys : waitingPointers;
    // Once one event of a key or pointer waits, every later one of it waits too (order kept).
    bool applied = !waiting.contains(e.code) &&
                   (isKey ? ApplyKey(s, e, changedKeys) : ApplyPointer(s, e, changedPointers));
    if (!applied) {
      waiting.insert(e.code);
      later.push_back(e);
    }
  }
  s.queue = std::move(later);
  s.frameText = std::move(s.typed);
  // A moved-from string has unspecified contents, so it is emptied explicitly before new text is
  // appended.
  s.typed.clear();
}

bool Input::GetKey(KeyCode key) {
  std::lock_guard lock(Mutex());
  return ValidKey(key) && S().held[static_cast<int>(key)];
}
bool Input::GetKeyDown(KeyCode key) {
  std::lock_guard lock(Mutex());
  return ValidKey(key) && S().down[static_cast<int>(key)];
}
bool Input::GetKeyUp(KeyCode key) {
  std::lock_guard lock(Mutex());
  return ValidKey(key) && S().up[static_cast<int>(key)];
}
// Touch 0 counts here through its mirrored mouse button; other touches do not.
bool Input::anyKey() {
  std::lock_guard lock(Mutex());
  return std::ranges::any_of(S().held, [](bool b) { return b; }) ||
         std::ranges::any_of(S().mouseHeld, [](bool b) { return b; });
}
bool Input::anyKeyDown() {
  std::lock_guard lock(Mutex());
  return std::ranges::any_of(S().down, [](bool b) { return b; }) ||
         std::ranges::any_of(S().mouseDown, [](bool b) { return b; });
}

void Input::PressKey(KeyCode key) { EnqueueKey(EventKind::KeyPress, key); }
void Input::ReleaseKey(KeyCode key) { EnqueueKey(EventKind::KeyRelease, key); }
// The release waits a frame because the press changed the key. If the key was already held, the
// press changes nothing and the release applies in the same frame.
void Input::TapKey(KeyCode key) {
  PressKey(key);
  ReleaseKey(key);
}

float Input::GetAxis(std::string_view name) {
  std::lock_guard lock(Mutex());
  auto it = S().axes.find(name);
  return it == S().axes.end() ? 0.0f : it->second;
}
float Input::GetAxisRaw(std::string_view name) { return GetAxis(name); }
void Input::SetAxis(std::string_view name, float value) {
  // std::clamp would let NaN through, so it becomes 0 first; infinities also become 0 rather than
  // an end of the range.
  if (!std::isfinite(value)) value = 0.0f;
  value = std::clamp(value, -1.0f, 1.0f);
  std::lock_guard lock(Mutex());
  S().axes.insert_or_assign(std::string(name), value);
}

void Input::PointerDown(int pointerId, glm::vec2 position) {
  EnqueuePointer(EventKind::PointerDown, pointerId, position);
}
void Input::PointerMove(int pointerId, glm::vec2 position) {
  EnqueuePointer(EventKind::PointerMove, pointerId, position);
}
void Input::PointerUp(int pointerId, glm::vec2 position) { EnqueuePointer(EventKind::PointerUp, pointerId, position); }

// Touches that ended this frame are still counted, so a loop over GetTouch sees their Ended phase.
int Input::touchCount() {
  std::lock_guard lock(Mutex());
  return static_cast<int>(std::ranges::count_if(S().pointers, [](const auto& p) { return p.first >= 0; }));
}

Touch Input::GetTouch(int index) {
  std::lock_guard lock(Mutex());
  int i = 0;
  for (const auto& [id, p] : S().pointers) {
    if (id < 0) continue;
    // The counter advances for touches alone, mouse ids being skipped above. A negative index
    // matches nothing and reaches the error below.
    if (i++ == index) return Touch{id, p.position, p.delta, p.phase};
  }
  LogError("Input: touch index out of range: " + std::to_string(index));
  return Touch{};
}

glm::vec2 Input::mousePosition() {
  std::lock_guard lock(Mutex());
  return S().mousePosition;
}
bool Input::GetMouseButton(int button) {
  std::lock_guard lock(Mutex());
  return button >= 0 && button < kMouseButtons && S().mouseHeld[static_cast<size_t>(button)];
}
bool Input::GetMouseButtonDown(int button) {
  std::lock_guard lock(Mutex());
  return button >= 0 && button < kMouseButtons && S().mouseDown[static_cast<size_t>(button)];
}
bool Input::GetMouseButtonUp(int button) {
  std::lock_guard lock(Mutex());
  return button >= 0 && button < kMouseButtons && S().mouseUp[static_cast<size_t>(button)];
}

// Returns a copy, which stays valid after the lock is released and the next frame clears the list.
std::vector<PointerEvent> Input::pointerEvents() {
  std::lock_guard lock(Mutex());
  return S().frameEvents;
}

void Input::TypeText(std::string_view utf8) {
  std::lock_guard lock(Mutex());
  std::string& typed = S().typed;
  // Text that does not fit is refused whole, so the limit cannot cut a UTF-8 sequence in two. With
  // 4090 bytes waiting, 6 more fit and 7 do not.
  if (typed.size() + utf8.size() > kMaxTypedBytes) {
    LogWarning("Input: too much typed text waiting; text dropped");
    return;
  }
  typed.append(utf8);
}

std::string Input::inputString() {
  std::lock_guard lock(Mutex());
  return S().frameText;
}

// May be above zero right after BeginFrame, since postponed events return to the queue: a tap of
// an unheld key leaves its release there.
size_t Input::pendingEvents() {
  std::lock_guard lock(Mutex());
  return S().queue.size();
}

void Input::ResetForTests() {
  std::lock_guard lock(Mutex());
  S() = State{};
}

namespace {
const ResetHook kResetInput(ResetLayer::Engine, "engine.input", [] { Input::ResetForTests(); },
                            reset_place::kQueues + 1);
}  // namespace

}  // namespace engine
