// Small interface components that content puts on panel templates: each turns pointer events
// into an animation, a sound, a rotation or a call into the scripts, and the scripts drive the
// stateful ones through their members. Main thread only.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "core/script/LuaBehaviour.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/Tween.h"
#include "engine/ui/EventList.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/PersistentCalls.h"

namespace engine::render {
class Camera;
}
namespace engine::ui {
class Image;
class RectTransform;
class Text;
class Toggle;
}  // namespace engine::ui

namespace VelGame {

// Function-menu button: flies from a start to its place after a delay and scales its "ObjBtn"
// child in, or scales it away on request. Its parts are found on the first operation that needs
// them; without an "ObjBtn" child the operations on it do nothing.
class UIMyButtom : public engine::Component {
 public:
  bool bInit = false;
  engine::Ref<engine::Transform> myTran;
  engine::tween::TweenPtr MovTween;
  engine::tween::TweenPtr ScaleTween;  // kept for the scripts' sake; nothing uses it
  engine::Ref<engine::SceneObject> objLock;  // "ObjBtn/ObjLock"
  engine::Ref<engine::SceneObject> objBtn;   // "ObjBtn"
  engine::Ref<engine::SceneObject> objRed;   // "ObjBtn/Icon_red"
  float DurationTime = 0.0f;
  bool ToBShow = false;
  float fDelayTime = 0.0f;
  bool ToBHide = false;
  float hideDurationTime = 0.0f;
  float hideDelayTime = 0.0f;
  engine::tween::TweenPtr tween;  // the running scale tween of objBtn

  void OnDestroy() override;
  void FixedUpdate() override;

  void PlayMov(float DelayTime, float MovTime, engine::Vector3 sPos, engine::Vector3 ePos);
  void PlayHide(float delayTime, float hideTime);
  bool IsSamePosition(engine::Vector3 pos);
  void SetRed(bool bShow);
  void SetButtonShowByState(int state);
  void HideBtn();
  bool GetButtonIsShow();
  void SetButtonState(int state);

 private:
  void FindParts();
  void StartScale(float to, float duration, bool hideWhenDone);
};

// A tab button: a toggle with a tag text, a tag icon by tag type, a red dot and a lock.
class UI_Button_Tag : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> obj;      // the own object
  engine::Ref<engine::SceneObject> objLock;  // child "ObjLock"
  engine::Ref<engine::ui::Image> imageTag;   // set on the template
  engine::Ref<engine::SceneObject> objRed;   // set on the template
  bool isRed = false;
  engine::Ref<engine::ui::Text> textTag;     // set on the template
  int TagIconType = 0;
  engine::Ref<engine::ui::Toggle> toggle;    // the toggle on the own object

  void Awake() override;

  // What a tag sprite name should change is left open: it changes nothing.
  void SetTagSpriteName(const std::string& spriteName);
  void SetTagText(const std::string& tagName);
  // Sets the text only (the sprite name changes nothing, as above).
  void SetTagTextAndSprite(const std::string& tagName, const std::string& spriteName);
  void SetRedShow(bool bShow);
  void IsOn(bool isOn);
  bool IsRed() const { return isRed; }
  // The own object shows unless state is 0; the lock shows for state 1.
  void SetBtnState(int state);
};

// Registers a popup with the scripts while it is enabled, so that they close it on a touch
// outside it.
class UICloseLittleUI : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> ThisObj;  // the object to report; none: the own object
  std::string LuaFunction;

  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::SceneObject* Reported() const;
};

}  // namespace VelGame

// Calls the script function LuaModule.LuaFunction with an object (wired to a control's click:
// method "OnClick" with the object as the call's argument).
class UIEvent : public engine::Component, public engine::ui::IObjectMethods {
 public:
  std::string LuaModule;
  std::string LuaFunction;
  void OnClick(engine::SceneObject* obj);
  bool CallMethodWithObject(const std::string& name, engine::SceneObject* argument) override;
};

// Fires `onLongPress` while a press is held: first after `delay` seconds, then every time more
// than `interval` seconds have passed since the last firing.
class RepeatPressEventTrigger : public engine::Component,
                                public VelGame::ILongPressTrigger,
                                public engine::ui::IPointerDownHandler,
                                public engine::ui::IPointerUpHandler,
                                public engine::ui::IPointerExitHandler {
 public:
  float interval = 0.1f;
  float delay = 1.0f;
  engine::ui::EventList<> onLongPress;
  std::vector<engine::ui::PersistentCall> onLongPressCalls;  // wired on the template, made after the listeners
  bool isPointDown = false;
  float lastInvokeTime = 0.0f;
  float m_Delay = 0.0f;

  void Start() override;
  void Update() override;
  void OnPointerDown(engine::ui::PointerEventData& d) override;
  void OnPointerUp(engine::ui::PointerEventData& d) override;
  void OnPointerExit(engine::ui::PointerEventData& d) override;
  engine::ui::EventList<>& LongPressEvent() override { return onLongPress; }
};

// Turns a model about its own vertical axis while the pointer drags (one degree per pixel, to
// the left for a drag to the right); a tap that is not the end of a drag calls the click function.
class DragRotate : public engine::Component,
                   public engine::ui::IDragHandler,
                   public engine::ui::IPointerClickHandler,
                   public engine::ui::IEndDragHandler,
                   public engine::ui::IBeginDragHandler {
 public:
  engine::Ref<engine::Transform> _targetTrans;
  engine::lua::LuaFunction clickFunction;
  bool bDragDone = true;

  // The model is always replaced; the click function only when one is given.
  void SetTargetTransform(engine::Transform* target, engine::lua::LuaFunction cfun);
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnPointerClick(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
};

// Shows the skill list (UIBottomRight.ShowSMSkillList) once `Ping` seconds of game time have
// passed since `LastTime`, while armed. Nothing in the client arms it; content may.
class ButtonChangAn : public engine::Component {
 public:
  float Ping = 1.0f;
  bool IsStart = false;
  float LastTime = 0.0f;

  void FixedUpdate() override;
  void LongPress(bool bStart) { (void)bStart; }
  void EndThisDrag() {}
};

namespace VelBase {

// A rich-text label whose links call the scripts when clicked.
class Lbl_LinkClick : public engine::Component, public engine::ui::IPointerClickHandler {
 public:
  std::string CallFileName;
  std::string CallFuncName;
  engine::lua::LuaFunction ClickBackFun;
  engine::Ref<engine::ui::Text> label;  // the rich-text label on the own object
  engine::Ref<engine::render::Camera> m_Camera;

  void Awake() override;
  void Init(engine::lua::LuaFunction luaFun);
  // A hit link goes to ClickBackFun when one is set; otherwise (also for a click outside every
  // link, with "") to CallFileName.CallFuncName.
  void OnPointerClick(engine::ui::PointerEventData& d) override;
  // The id of the link under a screen point, or "".
  std::string LinkAtScreenPoint(const engine::Vector2& screen) const;
};

// Shrinks its object to 0.9 while pressed.
class UIMyButtonScale : public engine::Component,
                        public engine::ui::IPointerDownHandler,
                        public engine::ui::IPointerUpHandler {
 public:
  void OnPointerDown(engine::ui::PointerEventData& d) override;
  void OnPointerUp(engine::ui::PointerEventData& d) override;
};

// Plays a click sound by name on a click.
class UIMyPlaySound : public engine::Component, public engine::ui::IPointerClickHandler {
 public:
  std::string click_sound_name;
  void OnPointerClick(engine::ui::PointerEventData& d) override;
};

}  // namespace VelBase

namespace VelHelper {

// A skill wheel that rests at 0 or 180 degrees about its z axis: a drag turns it, a long enough
// drag flips its resting angle, and every drag end snaps it to the resting angle.
class SkillCircleDrag : public engine::Component,
                        public engine::ui::IDragHandler,
                        public engine::ui::IEndDragHandler,
                        public engine::ui::IBeginDragHandler {
 public:
  float angleSpeed = 10.0f;
  float safeAngle = 0.0f;
  float switchLength = 10.0f;
  bool EnableAngleCheck = false;
  engine::Ref<engine::ui::RectTransform> rectTrasnform;
  float preZRotate = 0.0f;
  engine::Vector2 startPosition;
  // The angle ranges that snap to 0 ([0].x and above or [0].y and below) and to 180 ([1].x..[1].y).
  static inline std::array<engine::Vector2, 2> angleCheckArray{};

  void Awake() override;
  void InitSkillCircle();
  void OnDrag(engine::ui::PointerEventData& d) override;
  void OnEndDrag(engine::ui::PointerEventData& d) override;
  void OnBeginDrag(engine::ui::PointerEventData& d) override;
};

}  // namespace VelHelper

namespace VelGame {
// Registers the controls, the debug command panel and the masks with the component factory
// (their template fields through the field table) and their script binder "ui.controls".
void RegisterControls();
// Exposes them to the scripts (binder "ui.controls").
void BindControls(lua_State* L);
}  // namespace VelGame
