// Pointer events over the sorted canvases. Pointers are injected by id (or read from Input each
// frame); a raycast finds the topmost graphic under the pointer; handlers on that object or its
// parents get, in order: enter, down, initialise-potential-drag; after the pointer moved past the
// drag threshold, begin-drag and drag (and an up on the pressed object when it is not the
// dragged one); on release: up, click (when released over the pressed object and no drag took
// the press), drop, end-drag; exit when the pointer leaves.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Input.h"
#include "engine/CameraProjection.h"

namespace engine::ui {

class Canvas;
class Graphic;

// Objects are held by handle: a result kept across frames reads as empty once they are gone.
struct RaycastResult {
  Ref<SceneObject> gameObject;
  Ref<Graphic> graphic;
  Ref<Canvas> canvas;
  int depth = 0;
  int sortingOrder = 0;
  float distance = 0.0f;
  Vector2 screenPosition;
  Vector3 worldPosition;
  // The event camera of the hit canvas (null for overlay canvases or no hit).
  const ICameraProjection* camera() const;
  bool isValid() const { return gameObject.IsAlive(); }
};

class PointerEventData {
 public:
  int pointerId = 0;
  Vector2 position;
  Vector2 delta;
  Vector2 pressPosition;
  int clickCount = 0;
  float clickTime = 0.0f;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  bool used = false;
  Ref<SceneObject> pointerEnter;
  Ref<SceneObject> pointerPress;
  Ref<SceneObject> lastPress;
  Ref<SceneObject> rawPointerPress;
  Ref<SceneObject> pointerDrag;
  std::vector<Ref<SceneObject>> hovered;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  const ICameraProjection* enterEventCamera() const { return pointerCurrentRaycast.camera(); }
  const ICameraProjection* pressEventCamera() const { return pointerPressRaycast.camera(); }
  void Use() { used = true; }
  bool IsPointerMoving() const { return delta.sqrMagnitude() > 0.0f; }
};

// Handler interfaces: components implement the ones they want.
struct IPointerEnterHandler { virtual ~IPointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData&) = 0; };
struct IPointerExitHandler { virtual ~IPointerExitHandler() = default; virtual void OnPointerExit(PointerEventData&) = 0; };
struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData&) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData&) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData&) = 0; };
struct IInitializePotentialDragHandler {
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEventData&) = 0;
};
struct IBeginDragHandler { virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData&) = 0; };
struct IDragHandler { virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData&) = 0; };
struct IEndDragHandler { virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData&) = 0; };
struct IDropHandler { virtual ~IDropHandler() = default; virtual void OnDrop(PointerEventData&) = 0; };
struct ISelectHandler { virtual ~ISelectHandler() = default; virtual void OnSelect() = 0; };
struct IDeselectHandler { virtual ~IDeselectHandler() = default; virtual void OnDeselect() = 0; };

enum class EventKind {
  PointerEnter, PointerExit, PointerDown, PointerUp, PointerClick, InitializePotentialDrag, BeginDrag, Drag,
  EndDrag, Drop
};
const char* EventKindName(EventKind k);

class ExecuteEvents {
 public:
  // Runs the event on every active, enabled handler component of `target`; true when one ran.
  // This is also how an event is passed on to another object.
  static bool Execute(SceneObject* target, PointerEventData& data, EventKind kind);
  // Runs it on the first object from `root` upward that handles it; returns that object.
  static SceneObject* ExecuteHierarchy(SceneObject* root, PointerEventData& data, EventKind kind);
  // The first object from `root` upward with a handler for the event.
  static SceneObject* GetEventHandler(SceneObject* root, EventKind kind);
  static bool CanHandle(const SceneObject* obj, EventKind kind);
};

class EventSystem : public Component {
 public:
  // Pixels a pointer must move from its press before a drag begins.
  int pixelDragThreshold = 10;
  // Presses on the same object within this many seconds count up the click count.
  float multiClickInterval = 0.3f;
  // When true, Update reads the pointer events that Input applied this frame.
  bool readInput = true;

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  static EventSystem* current();

  // Pointer injection by id (screen pixels, origin bottom left).
  void PointerDown(int pointerId, const Vector2& position);
  void PointerMove(int pointerId, const Vector2& position);
  void PointerUp(int pointerId, const Vector2& position);
  void Process(const PointerEvent& e);

  // Every hit under a screen point, topmost first.
  std::vector<RaycastResult> RaycastAll(const Vector2& screen) const;
  bool IsPointerOverGameObject(int pointerId) const;
  // The data of a pointer seen so far, or null.
  PointerEventData* GetPointerData(int pointerId);

  SceneObject* currentSelectedGameObject() const;
  void SetSelectedGameObject(SceneObject* obj);

  // Drops every pointer (ends drags with an end-drag, sends exits).
  void ReleaseAllPointers();

 private:
  PointerEventData& Data(int id);
  void UpdateRaycast(PointerEventData& d);
  void HandleEnterExit(PointerEventData& d, SceneObject* newEnter);
  void ProcessDrag(PointerEventData& d);
  void Release(PointerEventData& d);
  std::map<int, PointerEventData> pointers_;
  Ref<SceneObject> selected_;
};

}  // namespace engine::ui
