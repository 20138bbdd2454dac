// EventTransfer: an invisible hit area with a polygon outline that passes taps and drags on to
// another interface object and tells a script function about taps and drag ends.
#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/PolygonCollider2D.h"

namespace VelHelper {

class EventTransfer : public engine::Component,
                      public engine::ui::IPointerClickHandler,
                      public engine::ui::IBeginDragHandler,
                      public engine::ui::IDragHandler,
                      public engine::ui::IEndDragHandler {
 public:
  // Drag events passed on before a drag is ended by force and counted again.
  static constexpr int kDragsPerEnd = 9;
  // The most points an outline set from the scripts may have.
  static constexpr int kMaxColliderPoints = 4096;

  engine::Ref<engine::SceneObject> go;  // receives the passed-on events
  std::string callBackLuaFile;
  std::string callBackMethod;
  engine::Ref<engine::ui::PolygonCollider2D> myPolygon;
  bool needPosCheck = true;
  int dragCount = 0;

  // The canvas of "UISystem/GUI", found on the first SetCall (or the first hit test) and held by
  // handle: while it is missing or destroyed it is looked up again when next needed.
  static engine::ui::Canvas* can();

  void SetCall(engine::SceneObject* clickTarget, const std::string& luaFile, const std::string& luaMethod,
               bool posCheck);
  void OnPointerClick(engine::ui::PointerEventData& d) override;
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;
  // The outline becomes one path of `length` points at the origin (clamped to
  // [0, kMaxColliderPoints]).
  void SetColliderPointLength(int length);
  // Sets one point; an index equal to the point count addresses the last point.
  void SetColliderPoint(int index, float x, float y);

  // Whether the screen point lies inside the outline, by the render mode of `can`.
  bool HitTest(float x, float y) const;

  // The rules shared with the other outline-shaped touch areas. Whether a screen point lies
  // inside `poly` for the render mode of `canvas` (overlay: the point itself; screen space with
  // a camera: its point on the canvas plane; world space, or no canvas or outline: never).
  static bool OutlineContains(const engine::ui::Canvas* canvas, const engine::ui::PolygonCollider2D* poly, float x,
                              float y);
  // Writes one point of the first path: an index equal to the point count addresses the last
  // point; a negative or larger index, or an outline without points, changes nothing.
  static void SetOutlinePoint(engine::ui::PolygonCollider2D* poly, int index, engine::Vector2 point);

 private:
  bool PositionPasses(const engine::ui::PointerEventData& d) const {
    return !needPosCheck || HitTest(d.position.x, d.position.y);
  }
  engine::ui::PolygonCollider2D* Polygon();
  void CallScript() const;
  static engine::ui::Canvas* FindCanvas();
};

}  // namespace VelHelper
