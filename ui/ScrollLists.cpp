/*
 * Implements scrolling helpers and small layout components for panels. The carousel takes an
 * item's place as its own anchored position plus the content's, feeds that to its curves when the
 * scroll view moves, and tweens the content to bring an item to CenterPos. Nested lists forward
 * drag events after handling them, while the two arrow components compare content or a world point
 * with what is visible and switch objects on or off. The carousel and the off-screen arrow find
 * their parts in SetUp and Init and move nothing until then.
 */
#include "ui/ScrollLists.h"

#include <algorithm>
#include <cmath>

#include "content/AppLocalization.h"
#include "core/Manager.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/tween/Tweens.h"
#include "ui/UIManager.h"

using engine::Ref;
using engine::Vector2;
using engine::Vector3;
namespace eui = engine::ui;

namespace VelGame {

// ---- Carousel ---------------------------------------------------------------------------------

void MyScrollPosContant::Awake() { RefreshList(); }

// bInit is set once the scroll view is found, so a failed call is tried again next time; later
// calls tell whether both refs are still alive.
bool MyScrollPosContant::SetUp() {
  if (bInit) return mscorll && RectContant;
  auto* scroll = GetComponent<eui::ScrollRect>();
  if (!scroll) return false;
  bInit = true;
  mscorll = Ref<eui::ScrollRect>(scroll);
  if (GoCenter) scroll->decelerationRate = 0.0f;  // no coasting past the snap
  // Clears listeners that other code added earlier too, so those have to be added after this runs.
  scroll->onValueChanged.RemoveAllListeners();
  Ref<MyScrollPosContant> self(this);
  scroll->onValueChanged.AddListener([self](Vector2) {
    if (self) self->UpdatePosByCurve();
  });
  RectContant = scroll->content;
  return RectContant.Get() != nullptr;
}

void MyScrollPosContant::RefreshList() {
  if (!SetUp()) return;
  tranList.clear();
  tranScale.clear();
  for (engine::Transform* child : RectContant->children()) {
    // A child without a RectTransform leaves a null entry, which keeps tranList and tranScale on
    // the same index. tranScale is filled only with UseSacle on, so turning that on later needs
    // another RefreshList.
    tranList.emplace_back(dynamic_cast<eui::RectTransform*>(child));
    if (UseSacle) tranScale.emplace_back(child->childCount() > 0 ? child->GetChild(0) : nullptr);
  }
  UpdatePosByCurve();
  ItemGoCenter();
}

void MyScrollPosContant::Init(engine::lua::LuaFunction lua, engine::lua::LuaFunction luaend) {
  luaFun = std::move(lua);
  luaFunEnd = std::move(luaend);
  RefreshList();
}

void MyScrollPosContant::UpdatePosByCurve() {
  if (!SetUp()) return;
  const bool horizontal = mscorll->horizontal;
  const Vector2 content = RectContant->anchoredPosition();
  for (size_t i = 0; i < tranList.size(); ++i) {
    eui::RectTransform* item = tranList[i].Get();
    if (!item) continue;
    Vector2 at = item->anchoredPosition();
    // An item at 300 in content moved to -250 stands at 50. The curve writes the other axis, so
    // running this again gives the same result.
    const float p = horizontal ? at.x + content.x : at.y + content.y;
    if (UsePos) {
      if (horizontal) at.y = offsetPos.Evaluate(p);
      else at.x = offsetPos.Evaluate(p);
      item->SetAnchoredPosition(at);
    }
    if (UseSacle && i < tranScale.size())
      if (engine::Transform* first = tranScale[i].Get()) {
        const float s = offsetSacle.Evaluate(p);
        first->SetLocalScale({s, s, s});
      }
  }
}

Vector2 MyScrollPosContant::CenterTarget(const eui::RectTransform& item) const {
  // Solves item + content = CenterPos for the content. With CenterPos 50, a horizontal item at 300
  // gives -250; vertical items are expected at zero or below, so one at -300 gives 350.
  if (mscorll->vertical) return {0.0f, std::fabs(item.anchoredPosition().y) + CenterPos};
  return {CenterPos - item.anchoredPosition().x, 0.0f};
}

void MyScrollPosContant::ItemGoCenter() {
  if (!GoCenter || !SetUp()) return;
  const bool vertical = mscorll->vertical;
  const Vector2 content = RectContant->anchoredPosition();
  eui::RectTransform* nearest = nullptr;
  float best = 999999.0f;
  for (auto& r : tranList) {
    eui::RectTransform* item = r.Get();
    if (!item || !item->gameObject()->activeSelf()) continue;
    const Vector2 at = item->anchoredPosition();
    const float d = std::fabs((vertical ? at.y + content.y : at.x + content.x) - CenterPos);
    // The strict comparison keeps the earlier item on a tie. With content at -250 and CenterPos 0,
    // items at 0, 200 and 400 are 250, 50 and 150 away, so the second wins.
    if (d < best) {
      best = d;
      nearest = item;
    }
  }
  if (!nearest) return;
  engine::tween::AnchorPos(RectContant.Get(), CenterTarget(*nearest), kMoveSeconds);
  // Called as the move starts, not when it ends.
  if (luaFun) luaFun.Call(nearest->gameObject());
}

void MyScrollPosContant::ClickToGo(eui::RectTransform* re) {
  if (!re || !SetUp()) return;
  engine::tween::TweenPtr move = engine::tween::AnchorPos(RectContant.Get(), CenterTarget(*re), kMoveSeconds);
  if (!move) return;
  Ref<MyScrollPosContant> self(this);
  Ref<engine::SceneObject> item(re->gameObject());
  // The tween may outlive this component, hence the check; an item destroyed meanwhile is passed
  // as null.
  move->OnComplete([self, item] {
    if (self && self->luaFunEnd) self->luaFunEnd.Call(item.Get());
  });
}

void MyScrollPosContant::OnEndDrag(eui::PointerEventData&) { ItemGoCenter(); }

}  // namespace VelGame

// ---- Nested lists -----------------------------------------------------------------------------

template <class F>
void MyScroll::PassOn(F&& handle) {
  eui::ScrollRect* other = scroll.Get();
  if (!other || passing_) return;
  // If list A passes to B and B back to A, A finds the flag set and stops there. It is cleared on
  // an exception too, since left set it would block later drags.
  passing_ = true;
  try {
    handle(*other);
  } catch (...) {
    passing_ = false;
    throw;
  }
  passing_ = false;
}

void MyScroll::OnBeginDrag(eui::PointerEventData& d) {
  ScrollRect::OnBeginDrag(d);
  PassOn([&d](eui::ScrollRect& s) { s.OnBeginDrag(d); });
}

void MyScroll::OnDrag(eui::PointerEventData& d) {
  ScrollRect::OnDrag(d);
  PassOn([&d](eui::ScrollRect& s) { s.OnDrag(d); });
}

void MyScroll::OnEndDrag(eui::PointerEventData& d) {
  ScrollRect::OnEndDrag(d);
  PassOn([&d](eui::ScrollRect& s) { s.OnEndDrag(d); });
}

void MyScroll_HV::Awake() {
  if (scrollHorizontal) scrollHorizontal->scroll = scrollVertical;
}

// ---- More-content arrows ----------------------------------------------------------------------

void MyScrollRect_P::Awake() {
  if (!ObjUp || !ObjDown) {
    SetEnabled(false);
    return;
  }
  eui::ScrollRect* scroll = myScroll.Get();
  if (!scroll) return;
  Ref<MyScrollRect_P> self(this);
  scroll->onValueChanged.AddListener([self](Vector2 v) {
    if (self) self->UpdateMyScoreItem(v);
  });
  UpdateMyScoreItem(scroll->normalizedPosition());
}

void MyScrollRect_P::UpdateMyScoreItem(Vector2 normalizedPosition) {
  eui::ScrollRect* scroll = myScroll.Get();
  engine::SceneObject* up = ObjUp.Get();
  engine::SceneObject* down = ObjDown.Get();
  if (!scroll || !up || !down) return;
  eui::RectTransform* content = scroll->content.Get();
  eui::RectTransform* view = scroll->viewRect();
  const int axis = scroll->horizontal ? 0 : 1;
  const bool more = content && view &&
                    (axis == 0 ? content->sizeDelta().x > view->rect().width : content->sizeDelta().y > view->rect().height);
  const float at = axis == 0 ? normalizedPosition.x : normalizedPosition.y;
  // 1 is the top or right end, 0 the bottom or left. Content 500 high in a view of 300 shows just
  // the lower arrow at 1 and both at 0.4.
  up->SetActive(more && at < 1.0f);
  down->SetActive(more && at > 0.0f);
}

namespace VelGame {

// ---- Position by language ---------------------------------------------------------------------

void ItemPosForLocal::Start() {
  auto found = std::find(strArea.begin(), strArea.end(), AppLocalization::Localization);
  // An unlisted language keeps the template position.
  if (found == strArea.end()) return;
  const size_t i = static_cast<size_t>(found - strArea.begin());
  auto* rect = dynamic_cast<eui::RectTransform*>(transform());
  if (i < PosInfo.size() && rect) rect->SetAnchoredPosition(PosInfo[i]);
}

// ---- Off-screen arrow -------------------------------------------------------------------------

void UISpeicalMShow::Init(engine::Transform* MainPlayer) {
  if (auto* ui = Manager::UIMgr<UIManager>()) ui->InitScreenSize();
  engine::Transform* sign = transform()->Find("ObjSign");
  im = Ref<eui::RectTransform>(sign ? dynamic_cast<eui::RectTransform*>(sign) : nullptr);
  const engine::Rect arrow = im ? im->rect() : engine::Rect();
  // Less the arrow's size, so that a centred arrow clamped to half of this stays whole: 1334 - 64
  // = 1270, and 635 + 32 = 667, half the screen.
  Width = UIManager::UIWidth - arrow.width;
  Height = UIManager::UIHeight - arrow.height;
  mainC = Ref<engine::render::Camera>(engine::render::Camera::main());
  tranMain = Ref<engine::Transform>(MainPlayer);
}

void UISpeicalMShow::SetSpecialPos(const Vector3& pos) {
  signPos = pos;
  UpdateSign();
}

void UISpeicalMShow::FixedUpdate() {
  if (bUpdatePos && im) UpdateSign();
}

void UISpeicalMShow::UpdateSign() {
  eui::RectTransform* arrow = im.Get();
  if (!arrow) return;
  Manager* scenes = Manager::SceneMgr<Manager>();
  if (!scenes || !scenes->IsInMapScene()) return;
  if (signPos == Vector3()) {
    arrow->gameObject()->SetActive(false);
    bUpdatePos = false;
    return;
  }
  bUpdatePos = true;
  if (!mainC) mainC = Ref<engine::render::Camera>(engine::render::Camera::main());
  engine::render::Camera* cam = mainC.Get();
  if (!cam) return;
  const Vector3 toSign = signPos - cam->transform()->position();
  const Vector3 vp = cam->WorldToViewportPoint(signPos);
  // A point behind the camera can also project into 0..1, so the view direction is tested as well.
  if (Vector3::Dot(cam->transform()->forward(), toSign) > 0.0f && vp.x >= 0.0f && vp.x <= 1.0f && vp.y >= 0.0f &&
      vp.y <= 1.0f) {
    arrow->gameObject()->SetActive(false);
    return;
  }
  arrow->gameObject()->SetActive(true);
  engine::Transform* player = tranMain.Get();
  if (!player) return;
  const Vector3 from = player->position();
  const Vector2 d(signPos.x - from.x, signPos.z - from.z);
  // The ground offset is used as a screen direction, +z up and +x right, whichever way the camera
  // looks. Angle has no sign, so a target at (10, 0) gives 90 and is applied as -90, a clockwise
  // turn to the right.
  const float angle = Vector2::Angle(Vector2::up(), d);
  arrow->SetLocalEulerAngles({0.0f, 0.0f, d.x <= 0.0f ? angle : -angle});
  // Scaled by the longer side, the larger part of the unit vector passes half of either side, so
  // the clamp puts the arrow on the border. With 1270 by 700, offset (3, 4) gives (762, 1016),
  // clamped to (635, 350).
  const Vector2 at = d.normalized() * std::max(Width, Height);
  const float halfW = std::fabs(Width) / 2.0f, halfH = std::fabs(Height) / 2.0f;
  arrow->SetAnchoredPosition3D({std::clamp(at.x, -halfW, halfW), std::clamp(at.y, -halfH, halfH), 0.0f});
}

}  // namespace VelGame

// ---- Child names ------------------------------------------------------------------------------

void ItemBatchRename::Start() {
  // Runs once: numbers start at 1 in child order, and children added later keep their names.
  engine::Transform* t = transform();
  for (int i = 0; i < t->childCount(); ++i) t->GetChild(i)->gameObject()->name = strItemNamePre + std::to_string(i + 1);
  SetEnabled(false);
}
