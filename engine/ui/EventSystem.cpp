/*
 * Turns pointer events into handler calls on scene objects. Update, on the current system, feeds
 * input to Process, which passes it to PointerDown, PointerMove or PointerUp. Down and move
 * raycast, then settle hover, and then deal with press or drag; up goes through a move when the
 * position changed, and ends in Release. What a pointer has pressed, dragged and hovered is kept
 * per id between events. Handlers may destroy objects, so this state is held by handle and read
 * again between calls.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <exception>

#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

const ICameraProjection* RaycastResult::camera() const {
  Canvas* c = canvas.Get();
  return c ? c->eventCamera() : nullptr;
}

const char* EventKindName(EventKind k) {
  switch (k) {
    case EventKind::PointerEnter: return "PointerEnter";
    case EventKind::PointerExit: return "PointerExit";
    case EventKind::PointerDown: return "PointerDown";
    case EventKind::PointerUp: return "PointerUp";
    case EventKind::PointerClick: return "PointerClick";
    case EventKind::InitializePotentialDrag: return "InitializePotentialDrag";
    case EventKind::BeginDrag: return "BeginDrag";
    case EventKind::Drag: return "Drag";
    case EventKind::EndDrag: return "EndDrag";
    case EventKind::Drop: return "Drop";
  }
  return "?";
}

namespace {

// Calls the handler `kind` of component `c`; false when it has none.
bool Dispatch(Component* c, PointerEventData& d, EventKind kind, bool call) {
  // With `call` false this just tests for the interface. A handler that throws a standard
  // exception is logged and still counts as present, so the caller goes on with the next
  // component.
  auto run = [&](auto* h, auto fn) {
    if (!h) return false;
    if (call) {
      try {
        (h->*fn)(d);
      } catch (const std::exception& e) {
        LogError(std::string(EventKindName(kind)) + " handler failed: " + e.what(), c->Name());
      }
    }
    return true;
  };
  switch (kind) {
    case EventKind::PointerEnter: return run(dynamic_cast<IPointerEnterHandler*>(c), &IPointerEnterHandler::OnPointerEnter);
    case EventKind::PointerExit: return run(dynamic_cast<IPointerExitHandler*>(c), &IPointerExitHandler::OnPointerExit);
    case EventKind::PointerDown: return run(dynamic_cast<IPointerDownHandler*>(c), &IPointerDownHandler::OnPointerDown);
    case EventKind::PointerUp: return run(dynamic_cast<IPointerUpHandler*>(c), &IPointerUpHandler::OnPointerUp);
    case EventKind::PointerClick: return run(dynamic_cast<IPointerClickHandler*>(c), &IPointerClickHandler::OnPointerClick);
    case EventKind::InitializePotentialDrag:
      return run(dynamic_cast<IInitializePotentialDragHandler*>(c), &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    case EventKind::BeginDrag: return run(dynamic_cast<IBeginDragHandler*>(c), &IBeginDragHandler::OnBeginDrag);
    case EventKind::Drag: return run(dynamic_cast<IDragHandler*>(c), &IDragHandler::OnDrag);
    case EventKind::EndDrag: return run(dynamic_cast<IEndDragHandler*>(c), &IEndDragHandler::OnEndDrag);
    case EventKind::Drop: return run(dynamic_cast<IDropHandler*>(c), &IDropHandler::OnDrop);
  }
  return false;
}

std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> v;
  return v;
}

// Nearest object from `o` up with an active select handler, so a press on a label inside a button
// can select the button.
SceneObject* SelectHandlerOf(SceneObject* o) {
  for (; o; o = o->parent())
    for (auto& c : o->components())
      if (dynamic_cast<ISelectHandler*>(c.get()) && c->isActiveAndEnabled()) return o;
  return nullptr;
}

bool Contains(const std::vector<Ref<SceneObject>>& v, const SceneObject* o) {
  for (auto& r : v)
    if (r.Get() == o) return true;
  return false;
}

}  // namespace

bool ExecuteEvents::CanHandle(const SceneObject* obj, EventKind kind) {
  if (!obj || !obj->activeInHierarchy()) return false;
  PointerEventData dummy;
  for (auto& c : obj->components())
    if (c->isActiveAndEnabled() && Dispatch(c.get(), dummy, kind, false)) return true;
  return false;
}

bool ExecuteEvents::Execute(SceneObject* target, PointerEventData& data, EventKind kind) {
  if (!target || !target->activeInHierarchy()) return false;
  // Handlers may add or destroy components: take handles first, re-check each before the call.
  std::vector<Ref<Component>> list;
  for (auto& c : target->components())
    if (c->isActiveAndEnabled() && Dispatch(c.get(), data, kind, false)) list.emplace_back(c.get());
  bool any = false;
  for (auto& r : list) {
    Component* c = r.Get();
    // An earlier handler may have destroyed or disabled this component; it is then skipped and
    // does not count toward the result.
    if (!c || !c->isActiveAndEnabled()) continue;
    Dispatch(c, data, kind, true);
    any = true;
  }
  return any;
}

SceneObject* ExecuteEvents::GetEventHandler(SceneObject* root, EventKind kind) {
  for (SceneObject* o = root; o; o = o->parent())
    if (CanHandle(o, kind)) return o;
  return nullptr;
}

// One object handles the event: the nearest that can. It is returned so that PointerDown can
// remember it as the press.
SceneObject* ExecuteEvents::ExecuteHierarchy(SceneObject* root, PointerEventData& data, EventKind kind) {
  SceneObject* h = GetEventHandler(root, kind);
  if (h) Execute(h, data, kind);
  return h;
}

void EventSystem::OnEnable() {
  auto& v = Systems();
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
}

void EventSystem::OnDisable() {
  // Open presses, drags and hovers are closed while this system is still registered, so their last
  // handlers run before it leaves the list.
  ReleaseAllPointers();
  auto& v = Systems();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }

void EventSystem::Update() {
  if (!readInput || current() != this) return;
  for (const PointerEvent& e : Input::pointerEvents()) Process(e);
}

void EventSystem::Process(const PointerEvent& e) {
  Vector2 p(e.position.x, e.position.y);
  switch (e.type) {
    case PointerEventType::Down: PointerDown(e.pointerId, p); break;
    case PointerEventType::Move: PointerMove(e.pointerId, p); break;
    case PointerEventType::Up: PointerUp(e.pointerId, p); break;
  }
}

// Makes the entry at the first event of an id. It outlives the lift, which lets the next press
// compare against the last press and its time.
PointerEventData& EventSystem::Data(int id) {
  auto it = pointers_.find(id);
  if (it == pointers_.end()) {
    it = pointers_.emplace(id, PointerEventData{}).first;
    it->second.pointerId = id;
  }
  return it->second;
}

PointerEventData* EventSystem::GetPointerData(int id) {
  auto it = pointers_.find(id);
  return it == pointers_.end() ? nullptr : &it->second;
}

// Hits come topmost first: canvases are taken from the back of the sorted list, and the hits
// within each by falling depth. UpdateRaycast relies on this by taking the front one.
std::vector<RaycastResult> EventSystem::RaycastAll(const Vector2& screen) const {
  std::vector<RaycastResult> out;
  std::vector<Canvas*> canvases = Canvas::SortedCanvases();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* canvas = *it;
    if (!canvas->isActiveAndEnabled()) continue;
    // A canvas takes raycasts when it or a canvas above it carries an enabled raycaster.
    const GraphicRaycaster* raycaster = nullptr;
    for (SceneObject* o = canvas->gameObject(); o && !raycaster; o = o->parent())
      if (auto* r = o->GetComponent<GraphicRaycaster>(); r && r->isActiveAndEnabled()) raycaster = r;
    if (!raycaster) continue;
    const ICameraProjection* cam = canvas->eventCamera();
    Vector3 viewForward = cam ? cam->forward() : Vector3::forward();
    std::vector<RaycastResult> hits;
    int depth = 0;
    // Pre-order walk in drawing order; nested canvases are raycast on their own.
    std::vector<Transform*> stack{canvas->transform()};
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      SceneObject* o = t->gameObject();
      if (!o || !o->activeInHierarchy()) continue;
      if (o != canvas->gameObject()) {
        bool nested = false;
        for (Canvas* cv : Canvas::allCanvases())
          if (cv->gameObject() == o) nested = true;
        if (nested) continue;
      }
      static const std::vector<Graphic*> kNone;
      const std::vector<Graphic*>* gs = Graphic::GraphicsOn(o);
      for (Graphic* g : gs ? *gs : kNone) {
        // Counted before the tests, so depth is the place in drawing order among the graphics
        // visited, whether hit or not.
        ++depth;
        if (!g->isActiveAndEnabled() || !g->raycastTarget) continue;
        if (raycaster->ignoreReversedGraphics && Vector3::Dot(g->transform()->forward(), viewForward) <= 0.0f) continue;
        if (!g->Raycast(screen, cam)) continue;
        RaycastResult r;
        r.gameObject = o;
        r.graphic = g;
        r.canvas = canvas;
        r.depth = depth;
        r.sortingOrder = canvas->sortingOrder();
        r.screenPosition = screen;
        r.worldPosition = g->transform()->position();
        hits.push_back(r);
      }
      const auto& kids = t->children();
      // Pushed in reverse, so the first child is popped first and later siblings get greater
      // depths, which puts them on top.
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back(*k);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastResult& a, const RaycastResult& b) { return a.depth > b.depth; });
    out.insert(out.end(), hits.begin(), hits.end());
  }
  return out;
}

// Answers from the last processed event, without a new raycast; an id not yet seen gives false.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.pointerEnter.IsAlive();
}

SceneObject* EventSystem::currentSelectedGameObject() const { return selected_.Get(); }

void EventSystem::SetSelectedGameObject(SceneObject* obj) {
  SceneObject* old = selected_.Get();
  if (old == obj) return;
  if (old)
    for (auto& c : old->components())
      if (auto* h = dynamic_cast<IDeselectHandler*>(c.get()); h && c->isActiveAndEnabled()) h->OnDeselect();
  selected_ = obj;
  if (obj)
    for (auto& c : obj->components())
      if (auto* h = dynamic_cast<ISelectHandler*>(c.get()); h && c->isActiveAndEnabled()) h->OnSelect();
}

void EventSystem::UpdateRaycast(PointerEventData& d) {
  auto hits = RaycastAll(d.position);
  d.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
}

// Objects common to both chains hear nothing. Moving from child A to child B of the same parent P
// exits A and enters B, while P stays hovered.
void EventSystem::HandleEnterExit(PointerEventData& d, SceneObject* newEnter) {
  std::vector<Ref<SceneObject>> chain;
  for (SceneObject* o = newEnter; o; o = o->parent()) chain.emplace_back(o);
  // Exits first, deepest first, for every hovered object the pointer left.
  auto old = d.hovered;
  for (auto& r : old)
    if (SceneObject* o = r.Get(); o && !Contains(chain, o)) ExecuteEvents::Execute(o, d, EventKind::PointerExit);
  d.pointerEnter = newEnter;
  for (auto& r : chain)
    if (SceneObject* o = r.Get(); o && !Contains(old, o)) ExecuteEvents::Execute(o, d, EventKind::PointerEnter);
  d.hovered = chain;
}

void EventSystem::PointerDown(int id, const Vector2& position) {
  PointerEventData& d = Data(id);
  // Must come before the new position and raycast are stored, because Release ends the old press
  // on the last known hit.
  if (d.pointerPress.IsAlive() || d.pointerDrag.IsAlive()) Release(d);  // a lost release
  d.used = false;
  d.position = position;
  d.delta = Vector2();
  UpdateRaycast(d);
  SceneObject* hit = d.pointerCurrentRaycast.gameObject.Get();
  HandleEnterExit(d, hit);
  d.eligibleForClick = true;
  d.dragging = false;
  // Set before InitializePotentialDrag is sent, so a handler can clear it and start dragging at
  // the first movement.
  d.useDragThreshold = true;
  d.pressPosition = position;
  d.pointerPressRaycast = d.pointerCurrentRaycast;

  // A press where nothing can be selected clears the selection.
  SceneObject* sel = SelectHandlerOf(hit);
  if (sel != currentSelectedGameObject()) SetSelectedGameObject(sel);

  SceneObject* pressed = ExecuteEvents::ExecuteHierarchy(hit, d, EventKind::PointerDown);
  // An object that handles clicks but not downs still becomes the press, or Release would not
  // click it.
  if (!pressed) pressed = ExecuteEvents::GetEventHandler(hit, EventKind::PointerClick);
  float now = Time::unscaledTime();
  // With an interval of 0.3 s, presses on one object at 1.0, 1.2 and 1.6 count 1, 2 and 1.
  if (pressed && pressed == d.lastPress.Get() && now - d.clickTime < multiClickInterval)
    ++d.clickCount;
  else
    d.clickCount = 1;
  d.clickTime = now;
  d.pointerPress = pressed;
  d.lastPress = pressed;
  d.rawPointerPress = hit;
  // Looked up apart from the press, so the dragged object may be a parent of the pressed one, such
  // as a list around a button.
  d.pointerDrag = ExecuteEvents::GetEventHandler(hit, EventKind::Drag);
  if (SceneObject* drag = d.pointerDrag.Get()) ExecuteEvents::Execute(drag, d, EventKind::InitializePotentialDrag);
}

void EventSystem::PointerMove(int id, const Vector2& position) {
  PointerEventData& d = Data(id);
  d.used = false;
  d.delta = position - d.position;
  d.position = position;
  UpdateRaycast(d);
  HandleEnterExit(d, d.pointerCurrentRaycast.gameObject.Get());
  ProcessDrag(d);
}

void EventSystem::ProcessDrag(PointerEventData& d) {
  SceneObject* drag = d.pointerDrag.Get();
  if (!drag || !d.IsPointerMoving()) return;
  if (!d.dragging) {
    float t = static_cast<float>(pixelDragThreshold);
    // Squared lengths spare the root: with a threshold of 10, an offset of (6, 8) gives 100 >= 100
    // and starts the drag.
    bool far = Vector2(d.pressPosition - d.position).sqrMagnitude() >= t * t;
    if (!d.useDragThreshold || far) {
      ExecuteEvents::Execute(drag, d, EventKind::BeginDrag);
      d.dragging = true;
    }
  }
  if (!d.dragging) return;
  SceneObject* press = d.pointerPress.Get();
  // A drag that belongs to another object cancels the press: it gets its up event but no click.
  // When one object has both, the press stays and may still click on release.
  if (press && press != d.pointerDrag.Get()) {
    ExecuteEvents::Execute(press, d, EventKind::PointerUp);
    d.eligibleForClick = false;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  // Read again, as the handlers above may have destroyed the object. The move that begins the drag
  // also sends this first Drag.
  if (SceneObject* dr = d.pointerDrag.Get()) ExecuteEvents::Execute(dr, d, EventKind::Drag);
}

void EventSystem::PointerUp(int id, const Vector2& position) {
  PointerEventData& d = Data(id);
  // A lift at a new place is first played as a move, so Release works with the hit under the final
  // position.
  if (position != d.position) PointerMove(id, position);
  d.used = false;
  d.delta = Vector2();
  Release(d);
  // A lifted touch hovers nothing; a mouse keeps hovering.
  if (id >= 0) HandleEnterExit(d, nullptr);
}

// The order is up, then click or drop, then end of drag. The drag state is cleared last, so drop
// and end handlers can still read what was dragged.
void EventSystem::Release(PointerEventData& d) {
  SceneObject* hit = d.pointerCurrentRaycast.gameObject.Get();
  if (SceneObject* press = d.pointerPress.Get()) ExecuteEvents::Execute(press, d, EventKind::PointerUp);
  // Taken from the current hit: sliding off a button before the lift gives another handler or
  // none, and no click.
  SceneObject* clickHandler = ExecuteEvents::GetEventHandler(hit, EventKind::PointerClick);
  SceneObject* press = d.pointerPress.Get();
  if (press && press == clickHandler && d.eligibleForClick)
    ExecuteEvents::Execute(press, d, EventKind::PointerClick);
  else if (d.pointerDrag.IsAlive() && d.dragging)
    ExecuteEvents::ExecuteHierarchy(hit, d, EventKind::Drop);
  d.eligibleForClick = false;
  d.pointerPress = nullptr;
  d.rawPointerPress = nullptr;
  if (SceneObject* drag = d.pointerDrag.Get(); drag && d.dragging) ExecuteEvents::Execute(drag, d, EventKind::EndDrag);
  d.dragging = false;
  d.pointerDrag = nullptr;
}

void EventSystem::ReleaseAllPointers() {
  for (auto& [id, d] : pointers_) {
    Release(d);
    HandleEnterExit(d, nullptr);
  }
  // Dropping the entries also forgets the last presses, so click counts start again at 1.
  pointers_.clear();
}

}  // namespace engine::ui
