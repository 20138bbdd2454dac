/*
 * Turns the drag of one finger into a movement direction and draws the joystick under it.
 * OnBeginDrag claims the pointer in fingerId, OnDrag accepts that pointer alone and writes
 * TouchDir, and OnEndDrag releases it and zeroes TouchDir. A pointer up and the forceEnd flag,
 * consumed in FixedUpdate, end the drag through OnEndDrag as well. A script call can destroy the
 * component, so code that follows one first checks a Ref to itself.
 */
#include "ui/ScrollCircle.h"

#include <cmath>

#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/SceneObject.h"
#include "engine/tween/Tweens.h"
#include "ui/UIManager.h"
#include "ui/UIOther.h"

namespace VelGame {

namespace {

using engine::Vector2;
using engine::Vector3;

constexpr float kArrowDragSize = 158.0f, kArrowRestSize = 64.0f, kArrowSeconds = 0.3f;

template <class... A>
void CallScript(std::string_view module, std::string_view func, A&&... args) {
  if (auto* lua = Manager::LuaMgr()) lua->Call(module, func, std::forward<A>(args)...);
}

engine::ui::RectTransform* ChildRect(engine::Transform* root, const char* path) {
  engine::Transform* t = root ? root->Find(path) : nullptr;
  return t ? dynamic_cast<engine::ui::RectTransform*>(t) : nullptr;
}

void ShowRect(const engine::Ref<engine::ui::RectTransform>& r, bool on) {
  if (engine::ui::RectTransform* rt = r.Get())
    if (engine::SceneObject* o = rt->gameObject()) o->SetActive(on);
}

void TweenArrow(const engine::Ref<engine::ui::RectTransform>& r, float size) {
  if (engine::ui::RectTransform* rt = r.Get()) engine::tween::SizeDelta(rt, Vector2(size, size), kArrowSeconds);
}

}  // namespace

void ScrollCircle::Awake() {
  backGround = ChildRect(transform(), "rectTran_Background");
  handle = ChildRect(transform(), "rectTran_Background/rectTran_Handle");
  direction = ChildRect(transform(), "rectTran_Background/rectTran_Direction");
  // Taken while the background still stands where the template put it; OnEndDrag moves it back
  // here.
  if (engine::ui::RectTransform* bg = backGround.Get()) backGroundOriginLocalPostion = bg->localPosition();
  ShowRect(backGround, false);
}

void ScrollCircle::OnPointerDown(engine::ui::PointerEventData& /*d*/) {
  const engine::Ref<ScrollCircle> self(this);
  CallScript("UIOtherCtrl", "ClearMainPlayerNavigate");
  if (!self) return;
  auto* ui = Manager::UIMgr<UIManager>();
  if (UIOther* other = ui ? engine::RefCast<UIOther>(ui->uiOther).Get() : nullptr) other->OnPress();
}

void ScrollCircle::OnBeginDrag(engine::ui::PointerEventData& d) {
  if (IsDraging()) return;
  ShowRect(backGround, true);
  fingerId = d.pointerId;
  engine::ui::RectTransform* bg = backGround.Get();
  const engine::ICameraProjection* cam = d.pressEventCamera();
  const Vector3 bgWorld = bg ? bg->position() : Vector3::zero();
  // The background's own depth from the camera keeps it on its plane when ScreenToWorldPoint moves
  // it to the finger. Without a press camera, screen and world coordinates are taken as the same.
  const float depth = cam ? cam->WorldToScreenPoint(bgWorld).z : bgWorld.z;
  backGroundPressedPostion = Vector3(d.position.x, d.position.y, depth);
  if (bg) bg->SetPosition(cam ? cam->ScreenToWorldPoint(backGroundPressedPostion) : backGroundPressedPostion);
  TweenArrow(direction, kArrowDragSize);
  const engine::Ref<ScrollCircle> self(this);
  CallScript("BaseObjectCtrl", "PlayerInDragging", true);
  if (!self) return;
  CallScript("UIController", "HideRightFunctionBtn");
}

void ScrollCircle::OnDrag(engine::ui::PointerEventData& d) {
  if (!IsDraging() || d.pointerId != fingerId) return;
  const Vector2 delta(d.position.x - backGroundPressedPostion.x, d.position.y - backGroundPressedPostion.y);
  const bool deflects = std::isfinite(maxRadius) && maxRadius > 0.0f;
  // With maxRadius 100, a drag of (30, 40) has length 50 and unit (0.6, 0.8), so TouchDir gets x
  // 0.3 and z 0.4; a drag of (300, 400) is capped at 100 and gives 0.6 and 0.8. An axis switched
  // off in activatedAxis gives zero, and the other is not stretched to make up for it.
  const float m = deflects ? engine::math::Clamp(delta.magnitude(), 0.0f, maxRadius) : 0.0f;
  const Vector2 u = delta.normalized();
  const float x = (activatedAxis & Horizontal) ? u.x * m : 0.0f;
  const float y = (activatedAxis & Vertical) ? u.y * m : 0.0f;
  TouchDir.x = deflects ? x / maxRadius : 0.0f;
  TouchDir.z = deflects ? y / maxRadius : 0.0f;
  if (engine::ui::RectTransform* h = handle.Get()) h->SetLocalPosition(Vector3(-x, y, 0.0f));
  if (showDirection && (x != 0.0f || y != 0.0f)) {
    ShowRect(direction, true);
    // Angle has no sign (0 to 180), so y supplies it: a handle straight down gives 90 and turns
    // the arrow to -90.
    const float a = Vector2::Angle(Vector2(1.0f, 0.0f), Vector2(-x, y));
    if (engine::ui::RectTransform* arrow = direction.Get())
      arrow->SetLocalRotation(engine::Quaternion::Euler(0.0f, 0.0f, y > 0.0f ? a : -a));
  }
}

void ScrollCircle::OnEndDrag(engine::ui::PointerEventData& d) {
  if (!IsDraging() || d.pointerId != fingerId) return;
  ShowRect(backGround, false);
  if (engine::ui::RectTransform* bg = backGround.Get()) bg->SetLocalPosition(backGroundOriginLocalPostion);
  // Cleared before the script call, so a pointer up or a second end for this drag stops at the
  // guard above.
  fingerId = kNoFinger;
  if (engine::ui::RectTransform* h = handle.Get()) h->SetLocalPosition(Vector3::zero());
  TweenArrow(direction, kArrowRestSize);
  TouchDir = Vector3::zero();
  CallScript("BaseObjectCtrl", "PlayerInDragging", false);
}

void ScrollCircle::OnPointerUp(engine::ui::PointerEventData& d) {
  if (IsDraging()) OnEndDrag(d);
}

// Sets the rest look at once, without a tween. fingerId stays, so a drag in progress fills
// TouchDir again at its next move.
void ScrollCircle::ResetDisplay() {
  if (engine::ui::RectTransform* arrow = direction.Get()) {
    arrow->SetSizeDelta(Vector2(kArrowRestSize, kArrowRestSize));
    arrow->SetLocalRotation(engine::Quaternion::identity());
  }
  if (engine::ui::RectTransform* h = handle.Get()) h->SetLocalPosition(Vector3::zero());
  TouchDir = Vector3::zero();
}

void ScrollCircle::FixedUpdate() {
  if (reSet) {
    reSet = false;
    ResetDisplay();
  }
  if (forceEnd) {
    // Cleared first, so a request made during the script call in OnEndDrag is kept for the next
    // step.
    forceEnd = false;
    if (IsDraging()) {
      engine::ui::PointerEventData owner;
      owner.pointerId = fingerId;
      OnEndDrag(owner);
    }
  }
}

}  // namespace VelGame
