// Registration of the controls, the debug command panel and the masks: their template fields
// (engine/FieldTable.h), their script names for GetComponent / AddComponent, and their script
// bindings (binder "ui.controls").
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/lua/Binders.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/render/Camera.h"
#include "engine/ui/Text.h"
#include "engine/ui/PersistentCalls.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/Widgets.h"
#include "ui/Controls.h"
#include "ui/Masks.h"
#include "ui/UISendGMCMD.h"

namespace VelGame {

namespace {

using engine::Fields;
using engine::SceneObject;
namespace eui = engine::ui;

// Builds one table per control. Plain rows hold values, Ref rows hold links to objects or
// components, and each chain ends with Register under the class name without its namespace. The
// strings are lookup keys: changing one cuts the link to templates that use it, even though the
// code still compiles.
void RegisterFields() {
  // PlayMov and PlayHide overwrite these values, with one exception: PlayMov leaves DurationTime
  // alone when the button already stands at its end position, and the value from here can then
  // time the scale-up.
  Fields<UIMyButtom>()
      .Plain("DurationTime", &UIMyButtom::DurationTime)
      .Plain("fDelayTime", &UIMyButtom::fDelayTime)
      .Plain("hideDurationTime", &UIMyButtom::hideDurationTime)
      .Plain("hideDelayTime", &UIMyButtom::hideDelayTime)
      .Register("UIMyButtom");
  // UI_Button_Tag::Awake reads imageTag and TagIconType, so they must be filled before it runs.
  // obj, objLock and toggle have no row because Awake finds them itself.
  Fields<UI_Button_Tag>()
      .Ref("imageTag", &UI_Button_Tag::imageTag)
      .Ref("objRed", &UI_Button_Tag::objRed)
      .Ref("textTag", &UI_Button_Tag::textTag)
      .Plain("TagIconType", &UI_Button_Tag::TagIconType)
      .Register("UI_Button_Tag");
  // ThisObj may stay empty; the control then reports its own object.
  Fields<UICloseLittleUI>()
      .Ref("ThisObj", &UICloseLittleUI::ThisObj)
      .Plain("LuaFunction", &UICloseLittleUI::LuaFunction)
      .Register("UICloseLittleUI");
  Fields<UIEvent>().Plain("LuaModule", &UIEvent::LuaModule).Plain("LuaFunction", &UIEvent::LuaFunction).Register("UIEvent");
  // Names the script function called when no callback was given through Init, or when the click
  // hit no link.
  Fields<VelBase::Lbl_LinkClick>()
      .Plain("CallFileName", &VelBase::Lbl_LinkClick::CallFileName)
      .Plain("CallFuncName", &VelBase::Lbl_LinkClick::CallFuncName)
      .Register("Lbl_LinkClick");
  // Has no rows, but is still registered so that the name is known.
  Fields<VelBase::UIMyButtonScale>().Register("UIMyButtonScale");
  Fields<VelBase::UIMyPlaySound>().Plain("click_sound_name", &VelBase::UIMyPlaySound::click_sound_name).Register("UIMyPlaySound");
  {
    // Kept in a named variable because PersistentCallRow is a free function that needs the table
    // itself. The "onLongPress" row fills onLongPressCalls, not the onLongPress event;
    // RepeatPressEventTrigger::Update fires both.
    Fields<RepeatPressEventTrigger> t;
    t.Plain("interval", &RepeatPressEventTrigger::interval).Plain("delay", &RepeatPressEventTrigger::delay);
    eui::PersistentCallRow(t, "onLongPress", &RepeatPressEventTrigger::onLongPressCalls);
    t.Register("RepeatPressEventTrigger");
  }
  // Awake makes safeAngle positive and derives the snapping ranges from it, so the template value
  // has to be in place by then.
  Fields<VelHelper::SkillCircleDrag>()
      .Plain("angleSpeed", &VelHelper::SkillCircleDrag::angleSpeed)
      .Plain("safeAngle", &VelHelper::SkillCircleDrag::safeAngle)
      .Plain("switchLength", &VelHelper::SkillCircleDrag::switchLength)
      .Plain("EnableAngleCheck", &VelHelper::SkillCircleDrag::EnableAngleCheck)
      .Register("SkillCircleDrag");
  Fields<DragRotate>().Ref("_targetTrans", &DragRotate::_targetTrans).Register("DragRotate");
  // The three work together: the long press fires only with IsStart set and both Ping and LastTime
  // above 0.
  Fields<ButtonChangAn>()
      .Plain("Ping", &ButtonChangAn::Ping)
      .Plain("IsStart", &ButtonChangAn::IsStart)
      .Plain("LastTime", &ButtonChangAn::LastTime)
      .Register("ButtonChangAn");
  Fields<UISendGMCMD>()
      .Plain("left", &UISendGMCMD::left)
      .Plain("top", &UISendGMCMD::top)
      .Plain("updateInterval", &UISendGMCMD::updateInterval)
      .Register("UISendGMCMD");
  {
    // MaskImage is itself an Image, so the rows of the base are added to the same table before its
    // own.
    Fields<VelHelper::MaskImage> t;
    eui::ImageRows(t);
    t.Plain("useRaycastMask", &VelHelper::MaskImage::useRaycastMask).Register("MaskImage");
  }
  Fields<VelHelper::MaskImage_2>()
      .Plain("smoothTime", &VelHelper::MaskImage_2::smoothTime)
      .Plain("BorderOffset", &VelHelper::MaskImage_2::BorderOffset)
      .Register("MaskImage_2");
  Fields<VelHelper::MaskImage_3>().Register("MaskImage_3");
  Fields<MyImageMeshModify>().Register("MyImageMeshModify");
}

}  // namespace

// Run once at startup, it registers field tables, type names and the binder. BindControls is only
// handed over here; it does its work when called with a Lua state.
void RegisterControls() {
  RegisterFields();
  // Script names for GetComponent / AddComponent.
  using engine::lua::RegisterComponentType;
  // These names match the ones in RegisterFields, so a control is called the same in templates and
  // in script. A new control needs an entry in both lists.
  RegisterComponentType<UIMyButtom>("UIMyButtom");
  RegisterComponentType<UI_Button_Tag>("UI_Button_Tag");
  RegisterComponentType<UICloseLittleUI>("UICloseLittleUI");
  RegisterComponentType<UIEvent>("UIEvent");
  RegisterComponentType<VelBase::Lbl_LinkClick>("Lbl_LinkClick");
  RegisterComponentType<VelBase::UIMyButtonScale>("UIMyButtonScale");
  RegisterComponentType<VelBase::UIMyPlaySound>("UIMyPlaySound");
  RegisterComponentType<RepeatPressEventTrigger>("RepeatPressEventTrigger");
  RegisterComponentType<VelHelper::SkillCircleDrag>("SkillCircleDrag");
  RegisterComponentType<DragRotate>("DragRotate");
  RegisterComponentType<ButtonChangAn>("ButtonChangAn");
  RegisterComponentType<UISendGMCMD>("UISendGMCMD");
  RegisterComponentType<VelHelper::MaskImage>("MaskImage");
  RegisterComponentType<VelHelper::MaskImage_2>("MaskImage_2");
  RegisterComponentType<VelHelper::MaskImage_3>("MaskImage_3");
  RegisterComponentType<MyImageMeshModify>("MyImageMeshModify");
  engine::lua::RegisterBinder("ui.controls", BindControls);
}

// Exposes members of the controls that script drives directly. Types that appear only in the list
// above, such as UIEvent or ButtonChangAn, get no members here.
void BindControls(lua_State* L) {
  using engine::lua::Class;
  using engine::lua::Enum;
  using engine::Ref;
  using engine::Vector2;
  using engine::Vector3;
  // The classes below name Component or Image as their base, so a state without Component gets
  // none of them.
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  // FixedUpdate is callable too: each call from script takes one more fixed step off a pending
  // show or hide delay.
  Class<UIMyButtom>(L, "UIMyButtom", "VelGame")
      .Base<engine::Component>()
      .Method("PlayMov", &UIMyButtom::PlayMov)
      .Method("PlayHide", &UIMyButtom::PlayHide)
      .Method("IsSamePosition", &UIMyButtom::IsSamePosition)
      .Method("SetRed", &UIMyButtom::SetRed)
      .Method("SetButtonShowByState", &UIMyButtom::SetButtonShowByState)
      .Method("HideBtn", &UIMyButtom::HideBtn)
      .Method("GetButtonIsShow", &UIMyButtom::GetButtonIsShow)
      .Method("SetButtonState", &UIMyButtom::SetButtonState)
      .Method("FixedUpdate", [](UIMyButtom& b) { b.FixedUpdate(); });
  // Getters return the raw pointer from Get() and setters wrap it in a new Ref, so script never
  // handles a Ref itself. TagIconType is read in Awake; setting it later does not change the icon
  // by itself.
  Class<UI_Button_Tag>(L, "UI_Button_Tag", "VelGame")
      .Base<engine::Component>()
      .Method("SetTagSpriteName", &UI_Button_Tag::SetTagSpriteName)
      .Method("SetTagText", &UI_Button_Tag::SetTagText)
      .Method("SetTagTextAndSprite", &UI_Button_Tag::SetTagTextAndSprite)
      .Method("SetRedShow", &UI_Button_Tag::SetRedShow)
      .Method("IsOn", &UI_Button_Tag::IsOn)
      .Method("IsRed", &UI_Button_Tag::IsRed)
      .Method("SetBtnState", &UI_Button_Tag::SetBtnState)
      .Property("obj", [](UI_Button_Tag& t) { return t.obj.Get(); },
                [](UI_Button_Tag& t, SceneObject* o) { t.obj = Ref<SceneObject>(o); })
      .Property("objLock", [](UI_Button_Tag& t) { return t.objLock.Get(); },
                [](UI_Button_Tag& t, SceneObject* o) { t.objLock = Ref<SceneObject>(o); })
      .Property("imageTag", [](UI_Button_Tag& t) { return t.imageTag.Get(); },
                [](UI_Button_Tag& t, eui::Image* i) { t.imageTag = Ref<eui::Image>(i); })
      .Property("objRed", [](UI_Button_Tag& t) { return t.objRed.Get(); },
                [](UI_Button_Tag& t, SceneObject* o) { t.objRed = Ref<SceneObject>(o); })
      .Property("textTag", [](UI_Button_Tag& t) { return t.textTag.Get(); },
                [](UI_Button_Tag& t, eui::Text* x) { t.textTag = Ref<eui::Text>(x); })
      .Property("TagIconType", &UI_Button_Tag::TagIconType);
  // LuaFunction is passed on in OnEnable, so a new value counts from the next enable. ThisObj
  // should stay the same while the control is enabled, because OnDisable must report the object
  // that OnEnable announced.
  Class<UICloseLittleUI>(L, "UICloseLittleUI", "VelGame")
      .Base<engine::Component>()
      .Property("ThisObj", [](UICloseLittleUI& c) { return c.ThisObj.Get(); },
                [](UICloseLittleUI& c, SceneObject* o) { c.ThisObj = Ref<SceneObject>(o); })
      .Property("LuaFunction", &UICloseLittleUI::LuaFunction);
  // A callback given to Init takes precedence over CallFileName and CallFuncName for clicks that
  // hit a link.
  Class<VelBase::Lbl_LinkClick>(L, "Lbl_LinkClick", "VelBase")
      .Base<engine::Component>()
      .Method("Init", &VelBase::Lbl_LinkClick::Init)
      .Method("OnPointerClick", &VelBase::Lbl_LinkClick::OnPointerClick)
      .Property("CallFileName", &VelBase::Lbl_LinkClick::CallFileName)
      .Property("CallFuncName", &VelBase::Lbl_LinkClick::CallFuncName);
  // Writing safeAngle from script does not rebuild the ranges OnEndDrag checks; those are derived
  // in Awake.
  Class<VelHelper::SkillCircleDrag>(L, "SkillCircleDrag", "VelHelper")
      .Base<engine::Component>()
      .Method("InitSkillCircle", &VelHelper::SkillCircleDrag::InitSkillCircle)
      .Method("OnDrag", &VelHelper::SkillCircleDrag::OnDrag)
      .Method("OnEndDrag", &VelHelper::SkillCircleDrag::OnEndDrag)
      .Method("OnBeginDrag", &VelHelper::SkillCircleDrag::OnBeginDrag)
      .Property("angleSpeed", &VelHelper::SkillCircleDrag::angleSpeed)
      .Property("safeAngle", &VelHelper::SkillCircleDrag::safeAngle);
  // No namespace is passed, because DragRotate is declared outside VelGame.
  Class<DragRotate>(L, "DragRotate")
      .Base<engine::Component>()
      .Method("SetTargetTransform", &DragRotate::SetTargetTransform)
      .Method("OnDrag", &DragRotate::OnDrag)
      .Method("OnPointerClick", &DragRotate::OnPointerClick)
      .Method("OnEndDrag", &DragRotate::OnEndDrag)
      .Method("OnBeginDrag", &DragRotate::OnBeginDrag);
  Class<UISendGMCMD>(L, "UISendGMCMD", "VelGame")
      .Base<engine::Component>()
      .Property("bShowFPS", &UISendGMCMD::bShowFPS)
      .Property("bShowCMD", &UISendGMCMD::bShowCMD);

  // A second gate for the masks, since MaskImage derives from Image. MaskImage_2 and MaskImage_3
  // need only Component, but they sit behind this check as well.
  if (!engine::lua::IsBound<eui::Image>(L)) return;
  using VelHelper::MaskImage;
  using engine::Color;
  // ShowMask and SetFollowMask are each registered twice under one name; the casts pick the
  // overloads, which differ only in the type of the third argument. ShowMaskToWorldTarget also
  // gets a lambda taking four arguments, because a member pointer carries no default arguments.
  Class<MaskImage>(L, "MaskImage", "VelHelper")
      .Base<eui::Image>()
      .Property("useRaycastMask", &MaskImage::useRaycastMask)
      .Method("ShowMask", static_cast<void (MaskImage::*)(Color, float, eui::RectTransform*)>(&MaskImage::ShowMask))
      .Method("ShowMask", static_cast<void (MaskImage::*)(Color, float, eui::Image*)>(&MaskImage::ShowMask))
      .Method("SetFollowMask", static_cast<void (MaskImage::*)(Color, float, eui::RectTransform*)>(&MaskImage::SetFollowMask))
      .Method("SetFollowMask", static_cast<void (MaskImage::*)(Color, float, eui::Image*)>(&MaskImage::SetFollowMask))
      .Method("ShowMaskToWorldTarget", &MaskImage::ShowMaskToWorldTarget)
      .Method("ShowMaskToWorldTarget",
              [](MaskImage& m, Color c, float atten, engine::Transform* t, Vector2 size) { m.ShowMaskToWorldTarget(c, atten, t, size); })
      .Method("ClearMask", &MaskImage::ClearMask)
      .Method("IsRaycastLocationValid", [](MaskImage& m, Vector2 screenPoint, engine::render::Camera* eventCamera) {
        return m.IsRaycastLocationValid(screenPoint, eventCamera);
      });
  Enum<MaskImage::MaskType>(L, "MaskType", "VelHelper.MaskImage")
      .Value("Rect", MaskImage::MaskType::Rect)
      .Value("Sprite", MaskImage::MaskType::Sprite);
  Class<VelHelper::MaskImage_2>(L, "MaskImage_2", "VelHelper")
      .Base<engine::Component>()
      .Method("FocusOn", &VelHelper::MaskImage_2::FocusOn);
  Class<VelHelper::MaskImage_3>(L, "MaskImage_3", "VelHelper")
      .Base<engine::Component>()
      .Method("FocusOn", &VelHelper::MaskImage_3::FocusOn);
}

}  // namespace VelGame
