/*
 * Forwards clicks and drags to the object in go and calls a named script function on clicks and
 * drag ends. SetCall stores the target, the script names and whether positions are checked. The
 * click, begin-drag and drag handlers then go through PositionPasses, HitTest and OutlineContains
 * before anything is forwarded. All instances share one canvas handle, while each keeps its own
 * collider handle. To build an outline, call SetColliderPointLength first and then
 * SetColliderPoint, which replaces points and adds none.
 */
#include "core/script/EventTransfer.h"

#include <algorithm>

#include "core/LOG.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "core/script/ScriptBehaviours.h"
#include "engine/ui/Widgets.h"

namespace VelHelper {

using engine::Vector2;
using engine::Vector3;
using engine::ui::Canvas;
using engine::ui::EventKind;
using engine::ui::ExecuteEvents;
using engine::ui::PointerEventData;
using engine::ui::PolygonCollider2D;
using engine::ui::RenderMode;

namespace {
engine::Ref<Canvas>& CanvasHandle() {
  static engine::Ref<Canvas> handle;
  return handle;
}
}  // namespace

Canvas* EventTransfer::FindCanvas() {
  engine::SceneObject* gui = engine::SceneObject::Find("UISystem/GUI");
  Canvas* c = gui ? gui->GetComponent<Canvas>() : nullptr;
  CanvasHandle() = engine::Ref<Canvas>(c);
  return c;
}

Canvas* EventTransfer::can() {
  if (Canvas* c = CanvasHandle().Get()) return c;
  return FindCanvas();
}

PolygonCollider2D* EventTransfer::Polygon() {
  if (PolygonCollider2D* p = myPolygon.Get()) return p;
  PolygonCollider2D* p = GetComponent<PolygonCollider2D>();
  myPolygon = engine::Ref<PolygonCollider2D>(p);
  return p;
}

void EventTransfer::SetCall(engine::SceneObject* clickTarget, const std::string& luaFile,
                            const std::string& luaMethod, bool posCheck) {
  myPolygon = engine::Ref<PolygonCollider2D>(GetComponent<PolygonCollider2D>());
  go = engine::Ref<engine::SceneObject>(clickTarget);
  // A null target is only logged: the rest is still set, so clicks call the script function but
  // reach no object.
  if (clickTarget == nullptr) LOG::LogErrorAlways("GameObject not found.");
  callBackLuaFile = VelGame::TrimBlanks(luaFile);
  callBackMethod = VelGame::TrimBlanks(luaMethod);
  if (!CanvasHandle().IsAlive()) FindCanvas();
  needPosCheck = posCheck;
}

bool EventTransfer::HitTest(float x, float y) const {
  const PolygonCollider2D* poly = myPolygon.Get();
  // This const method cannot fill myPolygon, so the lookup repeats until SetCall or Polygon stores
  // the collider.
  if (poly == nullptr) poly = GetComponent<PolygonCollider2D>();
  return OutlineContains(can(), poly, x, y);
}

bool EventTransfer::OutlineContains(const Canvas* c, const PolygonCollider2D* poly, float x, float y) {
  if (c == nullptr || poly == nullptr) return false;
  switch (c->renderMode) {
    case RenderMode::ScreenSpaceOverlay:
      return poly->OverlapPoint(Vector2(x, y));
    case RenderMode::ScreenSpaceCamera: {
      const engine::ICameraProjection* cam = c->worldCamera();
      if (cam == nullptr) return poly->OverlapPoint(Vector2(x, y));
      // The point on the canvas plane, so that perspective cameras give the same answer as
      // orthographic ones.
      Vector3 w = cam->ScreenToWorldPoint(Vector3(x, y, c->planeDistance));
      return poly->OverlapPoint(Vector2(w.x, w.y));
    }
    case RenderMode::WorldSpace:
      return false;
  }
  return false;
}

void EventTransfer::CallScript() const {
  if (callBackLuaFile.empty() || callBackMethod.empty()) return;
  if (auto* lua = VelGame::Manager::LuaMgr()) lua->Call(callBackLuaFile, callBackMethod);
}

void EventTransfer::OnPointerClick(PointerEventData& d) {
  if (!PositionPasses(d)) return;
  CallScript();
  // Resolved after the script has run, so a target the script changed through SetCall is the one
  // that gets this click.
  if (engine::SceneObject* target = go.Get()) {
    if (auto* button = target->GetComponent<engine::ui::Button>()) button->onClick.Invoke();
  }
}

void EventTransfer::OnBeginDrag(PointerEventData& d) {
  if (!PositionPasses(d)) return;
  if (engine::SceneObject* target = go.Get()) ExecuteEvents::Execute(target, d, EventKind::BeginDrag);
}

void EventTransfer::OnDrag(PointerEventData& d) {
  if (!PositionPasses(d)) return;
  // Starting from 0, drags 1 to 9 are forwarded; the 10th ends the drag instead and resets the
  // count. Drags that fail the position check are not counted.
  ++dragCount;
  if (dragCount <= kDragsPerEnd) {
    if (engine::SceneObject* target = go.Get()) ExecuteEvents::Execute(target, d, EventKind::Drag);
    return;
  }
  OnEndDrag(d);
  dragCount = 0;
}

// There is no position check here, so a drag released outside the outline still ends on the
// target.
void EventTransfer::OnEndDrag(PointerEventData& d) {
  CallScript();
  if (engine::SceneObject* target = go.Get()) ExecuteEvents::Execute(target, d, EventKind::EndDrag);
}

void EventTransfer::SetColliderPointLength(int length) {
  PolygonCollider2D* poly = Polygon();
  if (poly == nullptr) return;
  // Clamping comes before the cast to size_t, where a negative length would turn into a huge one:
  // -3 gives 0, 5000 gives 4096.
  int n = std::clamp(length, 0, kMaxColliderPoints);
  poly->SetPathCount(1);
  poly->SetPath(0, std::vector<Vector2>(static_cast<size_t>(n)));
}

void EventTransfer::SetColliderPoint(int index, float x, float y) { SetOutlinePoint(Polygon(), index, Vector2(x, y)); }

void EventTransfer::SetOutlinePoint(PolygonCollider2D* poly, int index, Vector2 point) {
  if (poly == nullptr) return;
  std::vector<Vector2> points = poly->points();
  const int count = static_cast<int>(points.size());
  // An empty outline must be refused here: index 0 would equal count 0 and lead to position -1.
  // With 4 points, indices 3 and 4 both write the last one, and 5 is ignored.
  if (index < 0 || index > count || count == 0) return;
  const int at = index == count ? count - 1 : index;
  points[static_cast<size_t>(at)] = point;
  poly->SetPoints(std::move(points));
}

}  // namespace VelHelper
