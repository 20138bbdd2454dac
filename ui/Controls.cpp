/*
 * Implements small behaviours for UI controls: buttons that move and scale into view, tags, long
 * presses, drag rotation and clickable links. Engine callbacks and script calls change a few
 * fields, and the update or pointer methods then act on child objects or reach Lua through
 * CallScript. Linked objects are held as Ref handles and tested before use, since a child may be
 * missing or already destroyed. The classes do not depend on one another and share just the
 * helpers at the top.
 */
#include "ui/Controls.h"

#include <cmath>
#include <limits>

#include "content/DataManager.h"
#include "core/Helper.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/RectTransform.h"
#include "engine/Time.h"
#include "engine/render/Camera.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"

using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
namespace tw = engine::tween;

namespace {

// Accepts a null parent, so lookups can be chained without checks in between.
SceneObject* ChildObject(const engine::Transform* t, const char* path) {
  engine::Transform* c = t ? t->Find(path) : nullptr;
  return c ? c->gameObject() : nullptr;
}

void SetActiveIfAlive(const Ref<SceneObject>& o, bool on) {
  if (SceneObject* s = o.Get()) s->SetActive(on);
}

// Without a Lua manager the call is silently dropped.
template <class... A>
void CallScript(std::string_view module, std::string_view func, A&&... args) {
  if (auto* lua = VelGame::Manager::LuaMgr()) lua->Call(module, func, std::forward<A>(args)...);
}

}  // namespace

namespace VelGame {

// ---- UIMyButtom ----------------------------------------------------------------------------------

void UIMyButtom::FindParts() {
  // The lookup happens once, and bInit is set even if parts are missing, so children added later
  // are not found. Without ObjBtn the red dot and the lock stay empty too, as both are searched
  // below it.
  if (bInit) return;
  myTran = Ref<engine::Transform>(transform());
  SceneObject* btn = ChildObject(transform(), "ObjBtn");
  objBtn = Ref<SceneObject>(btn);
  objRed = Ref<SceneObject>(ChildObject(btn ? btn->transform() : nullptr, "Icon_red"));
  objLock = Ref<SceneObject>(ChildObject(btn ? btn->transform() : nullptr, "ObjLock"));
  bInit = true;
}

void UIMyButtom::OnDestroy() {
  // Tweens hold their targets by handle; killing them here only frees them sooner.
  for (tw::TweenPtr* t : {&MovTween, &tween})
    if (*t) (*t)->Kill();
}

// Only prepares the entrance: the button is scaled to 0 and a paused move is set up. FixedUpdate
// starts both the move and the scale-up once DelayTime has passed. A pending hide is cancelled.
void UIMyButtom::PlayMov(float DelayTime, float MovTime, Vector3 sPos, Vector3 ePos) {
  FindParts();
  if (SceneObject* btn = objBtn.Get()) btn->transform()->SetLocalScale(Vector3::zero());
  fDelayTime = DelayTime;
  ToBHide = false;
  ToBShow = true;
  engine::Transform* own = transform();
  // Already at the target, so no move is built. ToBShow remains set, and FixedUpdate still scales
  // the button up, using the earlier DurationTime.
  if (Vector3::Approximately(own->localPosition(), ePos)) {
    SetActiveIfAlive(objBtn, true);
    return;
  }
  DurationTime = MovTime;
  // The previous move never plays again once replaced, so it is ended rather than left paused.
  if (MovTween) MovTween->Kill();
  MovTween = tw::LocalMove(own, ePos, DurationTime);
  if (MovTween) MovTween->Pause();
  own->SetLocalPosition(sPos);
}

void UIMyButtom::PlayHide(float delayTime, float hideTime) {
  hideDelayTime = delayTime;
  hideDurationTime = hideTime;
  // Show and hide exclude each other; the later request wins.
  ToBShow = false;
  ToBHide = true;
}

void UIMyButtom::StartScale(float to, float duration, bool hideWhenDone) {
  if (tween && tween->IsPlaying()) tween->Kill();
  tween = nullptr;
  SceneObject* btn = objBtn.Get();
  if (btn == nullptr) return;
  tween = tw::Scale(btn->transform(), to, duration);
  if (tween && hideWhenDone) {
    // The completion handler captures the object's handle rather than this, so it does not depend
    // on the component still existing.
    Ref<SceneObject> target = objBtn;
    tween->OnComplete([target] { SetActiveIfAlive(target, false); });
  }
}

void UIMyButtom::FixedUpdate() {
  // Until FindParts has run there is nothing to animate, and the delays do not count down.
  if (!bInit) return;
  // The smallest positive float, so the tests below amount to "zero or less". With a step of 0.02
  // a delay of 0.05 goes to 0.03, 0.01 and -0.01 and fires on the third step.
  constexpr float kEpsilon = std::numeric_limits<float>::denorm_min();
  const float step = engine::Time::fixedDeltaTime();
  if (ToBShow) {
    fDelayTime -= step;
    if (fDelayTime <= kEpsilon) {
      ToBShow = false;
      SetActiveIfAlive(objBtn, true);
      if (MovTween) MovTween->Play();
      StartScale(1.0f, DurationTime, false);
    }
  }
  if (ToBHide) {
    hideDelayTime -= step;
    if (hideDelayTime <= kEpsilon) {
      ToBHide = false;
      StartScale(0.0f, hideDurationTime, true);
    }
  }
}

bool UIMyButtom::IsSamePosition(Vector3 pos) { return Vector3::Approximately(transform()->localPosition(), pos); }

void UIMyButtom::SetRed(bool bShow) {
  FindParts();
  SceneObject* red = objRed.Get();
  if (red && red->activeSelf() != bShow) red->SetActive(bShow);
}

// State 0 or below hides the whole control, 1 shows it with the lock, and higher values show it
// unlocked.
void UIMyButtom::SetButtonShowByState(int state) {
  FindParts();
  gameObject()->SetActive(state > 0);
  SetActiveIfAlive(objBtn, state > 0);
  SetActiveIfAlive(objLock, state == 1);
}

void UIMyButtom::HideBtn() {
  FindParts();
  SetActiveIfAlive(objBtn, false);
}

// Looks at the control's own object, not at ObjBtn, so HideBtn alone does not change the answer.
bool UIMyButtom::GetButtonIsShow() { return gameObject()->activeSelf(); }

// Reads state differently from SetButtonShowByState: here 1 is the one value that hides the
// control.
void UIMyButtom::SetButtonState(int state) { gameObject()->SetActive(state != 1); }

// ---- UI_Button_Tag ---------------------------------------------------------------------------------

void UI_Button_Tag::Awake() {
  obj = Ref<SceneObject>(gameObject());
  objLock = Ref<SceneObject>(ChildObject(transform(), "ObjLock"));
  toggle = Ref<engine::ui::Toggle>(GetComponent<engine::ui::Toggle>());
  if (TagIconType <= 0 || !imageTag) return;
  auto* data = Manager::DataMgr<DataManager>();
  const std::string sprite = data ? data->GetTagInfo(TagIconType) : std::string();
  // An empty sprite name leaves the image as the template set it.
  if (!sprite.empty()) VelHelper::Helper::SetSpriteName(imageTag.Get(), sprite);
}

void UI_Button_Tag::SetTagSpriteName(const std::string& spriteName) { (void)spriteName; }

void UI_Button_Tag::SetTagText(const std::string& tagName) {
  if (engine::ui::Text* t = textTag.Get()) t->SetText(tagName);
}

void UI_Button_Tag::SetTagTextAndSprite(const std::string& tagName, const std::string& spriteName) {
  (void)spriteName;
  SetTagText(tagName);
}

void UI_Button_Tag::SetRedShow(bool bShow) {
  isRed = bShow;
  SetActiveIfAlive(objRed, bShow);
}

// A setter despite its name: it switches the toggle, if there is one.
void UI_Button_Tag::IsOn(bool isOn) {
  if (engine::ui::Toggle* t = toggle.Get()) t->SetIsOn(isOn);
}

// 0 hides the object and 1 shows it locked. Any other value, negative ones included, shows it
// unlocked.
void UI_Button_Tag::SetBtnState(int state) {
  SetActiveIfAlive(obj, state != 0);
  SetActiveIfAlive(objLock, state == 1);
}

// ---- UICloseLittleUI -------------------------------------------------------------------------------

SceneObject* UICloseLittleUI::Reported() const {
  SceneObject* o = ThisObj.Get();
  return o ? o : gameObject();
}

void UICloseLittleUI::OnEnable() { CallScript("UIController", "AddLittleUIClose", Reported(), LuaFunction); }

void UICloseLittleUI::OnDisable() { CallScript("UIController", "RemoveLittleUIClose", Reported()); }

}  // namespace VelGame

// ---- UIEvent, RepeatPressEventTrigger, DragRotate, ButtonChangAn -----------------------------------

void UIEvent::OnClick(SceneObject* obj) { CallScript(LuaModule, LuaFunction, obj); }

// Lets a call stored by method name reach OnClick; false tells the caller that the name is not
// handled.
bool UIEvent::CallMethodWithObject(const std::string& name, SceneObject* argument) {
  if (name != "OnClick") return false;
  OnClick(argument);
  return true;
}

void RepeatPressEventTrigger::Start() { m_Delay = delay; }

void RepeatPressEventTrigger::Update() {
  if (!isPointDown) return;
  // Once used up, the delay stays at or below 0 until the next press or release, and interval
  // alone sets the pace. With delay 0.5 and interval 0.1, holding fires after about half a second,
  // then on the first frame more than 0.1 seconds after each call.
  m_Delay -= engine::Time::deltaTime();
  if (m_Delay > 0.0f) return;
  const float now = engine::Time::time();
  if (now - lastInvokeTime > interval) {
    lastInvokeTime = now;
    onLongPress.Invoke();
    engine::ui::InvokePersistentCalls(onLongPressCalls);
  }
}

void RepeatPressEventTrigger::OnPointerDown(engine::ui::PointerEventData&) {
  isPointDown = true;
  m_Delay = delay;
}

void RepeatPressEventTrigger::OnPointerUp(engine::ui::PointerEventData&) {
  isPointDown = false;
  m_Delay = delay;
}

// Leaving the control counts as a release; moving back in does not resume without a new press.
void RepeatPressEventTrigger::OnPointerExit(engine::ui::PointerEventData&) {
  isPointDown = false;
  m_Delay = delay;
}

void DragRotate::SetTargetTransform(engine::Transform* target, engine::lua::LuaFunction cfun) {
  _targetTrans = Ref<engine::Transform>(target);
  // An empty function keeps the callback set earlier, so the target can be changed on its own.
  if (cfun) clickFunction = std::move(cfun);
}

void DragRotate::OnBeginDrag(engine::ui::PointerEventData&) { bDragDone = false; }

void DragRotate::OnDrag(engine::ui::PointerEventData& d) {
  bDragDone = false;
  // Only horizontal movement counts, one degree per unit: a delta.x of 10 turns the target by -10
  // degrees around its own up axis.
  if (engine::Transform* t = _targetTrans.Get()) t->Rotate(Vector3::up(), -d.delta.x, engine::Space::Self);
}

void DragRotate::OnEndDrag(engine::ui::PointerEventData&) { bDragDone = true; }

void DragRotate::OnPointerClick(engine::ui::PointerEventData&) {
  // The click of a press that was dragged arrives before its end of drag: bDragDone is still clear.
  if (clickFunction && bDragDone) clickFunction.Call();
}

// LastTime is the moment the press began. With LastTime 12 and Ping 0.5 the call comes on the
// first fixed step after 12.5; the reset then keeps it from repeating.
void ButtonChangAn::FixedUpdate() {
  if (!IsStart || Ping <= 0.0f || LastTime <= 0.0f) return;
  if (engine::Time::time() - LastTime <= Ping) return;
  CallScript("UIBottomRight", "ShowSMSkillList", true);
  IsStart = false;
  LastTime = 0.0f;
}

// ---- VelBase -----------------------------------------------------------------------------------------

namespace VelBase {

void Lbl_LinkClick::Awake() {
  SceneObject* gui = SceneObject::Find("UISystem/GUI");
  auto* canvas = gui ? gui->GetComponent<engine::ui::Canvas>() : nullptr;
  m_Camera = {};
  // An overlay canvas is drawn without a camera, so m_Camera stays empty for it and the point
  // conversion gets null.
  if (canvas && canvas->renderMode != engine::ui::RenderMode::ScreenSpaceOverlay)
    m_Camera = Ref<engine::render::Camera>(dynamic_cast<engine::render::Camera*>(canvas->worldCamera()));
  label = Ref<engine::ui::Text>(GetComponent<engine::ui::Text>());
}

void Lbl_LinkClick::Init(engine::lua::LuaFunction luaFun) { ClickBackFun = std::move(luaFun); }

std::string Lbl_LinkClick::LinkAtScreenPoint(const Vector2& screen) const {
  const engine::ui::Text* text = label.Get();
  if (text == nullptr) return {};
  Vector2 local;
  if (!engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(text->rectTransform(), screen,
                                                                             m_Camera.Get(), &local))
    return {};
  return text->LinkAt(local);
}

void Lbl_LinkClick::OnPointerClick(engine::ui::PointerEventData&) {
  // The position comes from the input state, not from the event passed in.
  const glm::vec2 pointer = engine::Input::mousePosition();
  const std::string link = LinkAtScreenPoint(Vector2(pointer.x, pointer.y));
  if (!link.empty() && ClickBackFun) {
    ClickBackFun.Call(link);
    return;
  }
  // Reached without a callback, but also with one when no link was hit; link may therefore be
  // empty here.
  CallScript(CallFileName, CallFuncName, link);
}

void UIMyButtonScale::OnPointerDown(engine::ui::PointerEventData&) { tw::Scale(transform(), 0.9f, 0.2f); }

// Returns to 1, not to the scale before the press, so the control is expected to rest at scale 1.
void UIMyButtonScale::OnPointerUp(engine::ui::PointerEventData&) { tw::Scale(transform(), 1.0f, 0.2f); }

void UIMyPlaySound::OnPointerClick(engine::ui::PointerEventData&) {
  if (click_sound_name.empty()) return;
  if (auto* sound = VelGame::Manager::SoundMgr<VelGame::Manager>()) sound->PlayClickSound(click_sound_name);
}

}  // namespace VelBase

// ---- VelHelper::SkillCircleDrag ----------------------------------------------------------------------

namespace VelHelper {

void SkillCircleDrag::Awake() {
  rectTrasnform = Ref<engine::ui::RectTransform>(dynamic_cast<engine::ui::RectTransform*>(transform()));
  preZRotate = transform()->eulerAngles().z;
  safeAngle = std::fabs(safeAngle);
  // A safeAngle of 30 gives (330, 30) and (150, 210). The first range wraps past 0, which is why
  // OnEndDrag joins its bounds with "or" and those of the second with "and".
  angleCheckArray = {Vector2(360.0f - safeAngle, safeAngle), Vector2(180.0f - safeAngle, 180.0f + safeAngle)};
}

void SkillCircleDrag::InitSkillCircle() {
  preZRotate = 0.0f;
  transform()->SetRotation(engine::Quaternion::Euler(Vector3(0, 0, 0)));
}

void SkillCircleDrag::OnBeginDrag(engine::ui::PointerEventData& d) { startPosition = d.position; }

void SkillCircleDrag::OnDrag(engine::ui::PointerEventData& d) {
  // The direction of this event's movement only: at most angleSpeed degrees per event.
  const Vector2 dir = d.delta.normalized();
  // Only the horizontal share turns the circle: with angleSpeed 5 a purely sideways movement gives
  // 5 degrees, a diagonal one about 3.5.
  transform()->Rotate(Vector3(0, 0, -1), dir.x * angleSpeed, engine::Space::Self);
}

// Snaps the circle to 0 or 180 after a long drag; one no longer than switchLength returns it to
// preZRotate. With the angle check, an end close to a rest angle overrides the flip. Starting from
// 0 with safeAngle 30, ending at 20 degrees goes back to 0, while ending at 90 keeps the flip to
// 180.
void SkillCircleDrag::OnEndDrag(engine::ui::PointerEventData& d) {
  if (Vector2::Distance(startPosition, d.position) > switchLength) {
    preZRotate = preZRotate == 0.0f ? 180.0f : 0.0f;
    if (EnableAngleCheck) {
      const float a = std::fabs(transform()->eulerAngles().z);
      if (a >= angleCheckArray[0].x || a <= angleCheckArray[0].y)
        preZRotate = 0.0f;
      else if (a >= angleCheckArray[1].x && a <= angleCheckArray[1].y)
        preZRotate = 180.0f;
    }
  }
  transform()->SetRotation(engine::Quaternion::Euler(Vector3(0, 0, preZRotate)));
}

}  // namespace VelHelper
