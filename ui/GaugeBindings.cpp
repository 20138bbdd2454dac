// The template fields and the script view of the text bubble, the scroll lists and layout helpers
// and the timed gauges (binder "ui.gauges"). Numbers from scripts must be finite.
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/RectTransform.h"
#include "engine/anim/Animator.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "engine/tween/AnimationCurve.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "ui/FieldHelpers.h"
#include "ui/Gauges.h"
#include "ui/ScrollLists.h"
#include "ui/TextBubble.h"

namespace VelGame {

namespace {

namespace eui = engine::ui;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using engine::lua::ArgError;
using engine::lua::Class;
using engine::lua::Enum;
using engine::lua::LuaFunction;
using engine::tween::AnimationCurve;
using engine::tween::Keyframe;

// Refuses NaN and infinity with a script argument error. The checked value is returned, so a
// binding can wrap an argument in place and throw before the component is called.
float F(float v) {
  if (!std::isfinite(v)) throw ArgError("expected a finite number");
  return v;
}
// Checks x, y and z through the float overload; one non-finite part throws, so a vector is taken
// whole or not at all.
Vector3 F(const Vector3& v) {
  F(v.x), F(v.y), F(v.z);
  return v;
}

// ---- Template fields --------------------------------------------------------------------------

using fields::CurveSetter;

// Ties the field names found in templates to members. Content is matched by these strings, so
// renaming a member must leave its string alone, odd spellings included.
void RegisterFields() {
  engine::Fields<ImageFitterText>()
      .Ref("rt", &ImageFitterText::rt)
      .Ref("myText", &ImageFitterText::myText)
      .Ref("textMesh", &ImageFitterText::textMesh)
      .Plain("resetText", &ImageFitterText::resetText)
      .Plain("FixWidth", &ImageFitterText::FixWidth)
      .Plain("FixHeight", &ImageFitterText::FixHeight)
      .Plain("BubbleTalkMaxWidth", &ImageFitterText::BubbleTalkMaxWidth)
      .Ref("sizeFitter", &ImageFitterText::sizeFitter)
      .Ref("textRectTransform", &ImageFitterText::textRectTransform)
      .Register("ImageFitterText");
  // A curve is parsed into a local one and moved into the member after its last key is accepted,
  // so a refused curve leaves the member as it was. [[0, 1], [0.5, 2]] gives two keys with zero
  // tangents; [[0, 1], [0, 2]] is refused because time 0 repeats.
  engine::Fields<MyScrollPosContant>()
      .Custom("offsetPos", CurveSetter(&MyScrollPosContant::offsetPos),
              [](const MyScrollPosContant& f, MyScrollPosContant& t) { t.offsetPos = f.offsetPos; })
      .Custom("offsetSacle", CurveSetter(&MyScrollPosContant::offsetSacle),
              [](const MyScrollPosContant& f, MyScrollPosContant& t) { t.offsetSacle = f.offsetSacle; })
      .Plain("CenterPos", &MyScrollPosContant::CenterPos)
      .Plain("GoCenter", &MyScrollPosContant::GoCenter)
      .Plain("UsePos", &MyScrollPosContant::UsePos)
      .Plain("UseSacle", &MyScrollPosContant::UseSacle)
      .Register("MyScrollPosContant");
  // MyScroll is a scroll view: the scroll view's own fields, then the list it passes drags to.
  engine::Fields<MyScroll>()
      .Ref("content", &eui::ScrollRect::content)
      .Ref("viewport", &eui::ScrollRect::viewport)
      .Plain("horizontal", &eui::ScrollRect::horizontal)
      .Plain("vertical", &eui::ScrollRect::vertical)
      .Enum("movementType", &eui::ScrollRect::movementType, eui::ScrollRect::MovementType::Unrestricted,
            eui::ScrollRect::MovementType::Clamped)
      .Plain("elasticity", &eui::ScrollRect::elasticity)
      .Plain("inertia", &eui::ScrollRect::inertia)
      .Plain("decelerationRate", &eui::ScrollRect::decelerationRate)
      .Ref("scroll", &MyScroll::scroll)
      .Register("MyScroll");
  engine::Fields<MyScroll_HV>()
      .Ref("scrollVertical", &MyScroll_HV::scrollVertical)
      .Ref("scrollHorizontal", &MyScroll_HV::scrollHorizontal)
      .Register("MyScroll_HV");
  engine::Fields<MyScrollRect_P>()
      .Ref("myScroll", &MyScrollRect_P::myScroll)
      .Ref("ObjUp", &MyScrollRect_P::ObjUp)
      .Ref("ObjDown", &MyScrollRect_P::ObjDown)
      .Register("MyScrollRect_P");
  engine::Fields<ItemPosForLocal>()
      .List("strArea", &ItemPosForLocal::strArea)
      .List("PosInfo", &ItemPosForLocal::PosInfo)
      .Register("ItemPosForLocal");
  // Width and Height have no script property below, so content sets them here; bUpdatePos and
  // signPos can be changed from both sides.
  engine::Fields<UISpeicalMShow>()
      .Plain("bUpdatePos", &UISpeicalMShow::bUpdatePos)
      .Plain("signPos", &UISpeicalMShow::signPos)
      .Plain("Width", &UISpeicalMShow::Width)
      .Plain("Height", &UISpeicalMShow::Height)
      .Register("UISpeicalMShow");
  engine::Fields<ItemBatchRename>().Plain("strItemNamePre", &ItemBatchRename::strItemNamePre).Register("ItemBatchRename");

  // These are starting links: InitComponent replaces both together, with null as well. The time to
  // count comes from SetTotalTime and has no template field.
  engine::Fields<Item_TimeTick>()
      .Ref("imgTT", &Item_TimeTick::imgTT)
      .Ref("textTT", &Item_TimeTick::textTT)
      .Register("Item_TimeTick");
  using VelHelper::CloseUIAutoItem;
  using VelHelper::Item_CDInfo;
  using VelHelper::ItemBossHpProcess;
  // InitItem can replace the image and the text later. It keeps the text wired here when it is
  // given none, but replaces the image in any case.
  engine::Fields<Item_CDInfo>()
      .Ref("sprCD", &Item_CDInfo::sprCD)
      .Ref("textCD", &Item_CDInfo::textCD)
      .Ref("aniCDEffect", &Item_CDInfo::aniCDEffect)
      .Plain("aniName", &Item_CDInfo::aniName)
      .Register("Item_CDInfo");
  // MoveTime works as a rate, not a duration: each fixed step drains the change times MoveTime
  // times the step length, so a loss takes about 1 / MoveTime seconds whatever its size. With 2 it
  // is gone in half a second; with 0 or less it lands on the next step.
  engine::Fields<ItemBossHpProcess>()
      .Plain("MoveTime", &ItemBossHpProcess::MoveTime)
      .Ref("imageCur", &ItemBossHpProcess::imageCur)
      .Ref("imageSub", &ItemBossHpProcess::imageSub)
      .Plain("TotalHpValue", &ItemBossHpProcess::TotalHpValue)
      .Plain("EndValue", &ItemBossHpProcess::EndValue)
      .Register("ItemBossHpProcess");
  // CloseUIByTime overwrites both values, so what the template sets holds until its first call.
  engine::Fields<CloseUIAutoItem>()
      .Plain("CloseTime", &CloseUIAutoItem::CloseTime)
      .Plain("MyLuaInfo", &CloseUIAutoItem::MyLuaInfo)
      .Register("CloseUIAutoItem");
}

// ---- Script view ------------------------------------------------------------------------------

using fields::RefGet;
using fields::RefSet;

using fields::FloatGet;
using fields::FloatSet;

// Leaves a binding of the curve class that the state already has untouched. The curve properties
// of MyScrollPosContant hand this type to scripts, which need it to build or read one.
void BindCurve(lua_State* L) {
  if (engine::lua::IsBound<AnimationCurve>(L)) return;
  Class<AnimationCurve>(L, "AnimationCurve")
      .Ctor<>()
      .Method("Evaluate", [](AnimationCurve& c, float t) { return c.Evaluate(F(t)); })
      .Method("AddKey", [](AnimationCurve& c, float t, float v) { return c.AddKey(F(t), F(v)); })
      .Method("RemoveKey", [](AnimationCurve& c, int i) {
        // Indices count from 0, unlike Lua tables. With three keys, 0 to 2 remove one, while -1 or
        // 3 is ignored without an error.
        if (i >= 0 && i < c.length()) c.RemoveKey(i);
      })
      .Property("length", [](AnimationCurve& c) { return c.length(); });
}

// Script functions arrive by value and are moved on, so the component becomes their holder. Handle
// properties read as nil once their object is dead, and accept nil to clear the link.
void BindBubbleAndLists(lua_State* L) {
  Class<ImageFitterText>(L, "ImageFitterText", "VelGame")
      .Base<engine::Component>()
      .Method("SetText", [](ImageFitterText& b, const std::string& s, LuaFunction f) { b.SetText(s, std::move(f)); })
      .Method("SetTextWithTime", [](ImageFitterText& b, const std::string& s, int t, LuaFunction f) {
        b.SetTextWithTime(s, t, std::move(f));
      })
      .Property("rt", RefGet(&ImageFitterText::rt), RefSet(&ImageFitterText::rt))
      .Property("myText", RefGet(&ImageFitterText::myText), RefSet(&ImageFitterText::myText))
      .Property("textMesh", RefGet(&ImageFitterText::textMesh), RefSet(&ImageFitterText::textMesh))
      .Property("resetText", &ImageFitterText::resetText)
      .Property("FixWidth", FloatGet(&ImageFitterText::FixWidth), FloatSet(&ImageFitterText::FixWidth))
      .Property("FixHeight", FloatGet(&ImageFitterText::FixHeight), FloatSet(&ImageFitterText::FixHeight));

  // The curve getters return copies: adding a key to the result of offsetPos changes nothing on
  // the component until the curve is assigned back.
  Class<MyScrollPosContant>(L, "MyScrollPosContant", "VelGame")
      .Base<engine::Component>()
      .Method("RefreshList", &MyScrollPosContant::RefreshList)
      .Method("Init", [](MyScrollPosContant& c, LuaFunction a, LuaFunction b) { c.Init(std::move(a), std::move(b)); })
      .Method("UpdatePosByCurve", &MyScrollPosContant::UpdatePosByCurve)
      .Method("ClickToGo", &MyScrollPosContant::ClickToGo)
      .Method("ItemGoCenter", &MyScrollPosContant::ItemGoCenter)
      .Method("OnEndDrag", [](MyScrollPosContant& c, eui::PointerEventData* d) {
        // Scripts may end a drag without an event; nil is replaced by a default one. It lives for
        // this call only, so OnEndDrag must not keep its address.
        eui::PointerEventData none;
        c.OnEndDrag(d ? *d : none);
      })
      .Property("offsetPos", [](MyScrollPosContant& c) { return c.offsetPos; },
                [](MyScrollPosContant& c, const AnimationCurve& v) { c.offsetPos = v; })
      .Property("offsetSacle", [](MyScrollPosContant& c) { return c.offsetSacle; },
                [](MyScrollPosContant& c, const AnimationCurve& v) { c.offsetSacle = v; })
      .Property("CenterPos", FloatGet(&MyScrollPosContant::CenterPos), FloatSet(&MyScrollPosContant::CenterPos))
      .Property("GoCenter", &MyScrollPosContant::GoCenter)
      .Property("UsePos", &MyScrollPosContant::UsePos)
      .Property("UseSacle", &MyScrollPosContant::UseSacle);

  // MyScroll itself is not exposed: the scripts use it as the scroll view it is.
  if (engine::lua::IsBound<eui::ScrollRect>(L))
    engine::lua::SetDynamicClass(typeid(MyScroll), &engine::lua::InfoOf<eui::ScrollRect>());

  Class<ItemPosForLocal>(L, "ItemPosForLocal", "VelGame")
      .Base<engine::Component>()
      .Property("strArea", &ItemPosForLocal::strArea)
      .Property("PosInfo", [](ItemPosForLocal& c) { return c.PosInfo; },
                [](ItemPosForLocal& c, const std::vector<Vector2>& v) {
                  // Every point is checked before the assignment, so one bad point throws and the
                  // old list stays complete. An empty list passes and clears it.
                  for (const Vector2& p : v) F(p.x), F(p.y);
                  c.PosInfo = v;
                });

  // Both ways of setting a position from a script pass through the vector check. Reading signPos
  // gives a copy, so a changed position has to be assigned back.
  Class<UISpeicalMShow>(L, "UISpeicalMShow", "VelGame")
      .Base<engine::Component>()
      .Method("Init", &UISpeicalMShow::Init)
      .Method("SetSpecialPos", [](UISpeicalMShow& c, const Vector3& p) { c.SetSpecialPos(F(p)); })
      .Property("bUpdatePos", &UISpeicalMShow::bUpdatePos)
      .Property("signPos", [](UISpeicalMShow& c) { return c.signPos; },
                [](UISpeicalMShow& c, const Vector3& p) { c.signPos = F(p); });
}

// The scope given to each class follows its C++ namespace: Item_TimeTick is global, the other
// three are under VelHelper.
void BindGauges(lua_State* L) {
  using VelHelper::CloseUIAutoItem;
  using VelHelper::Item_CDInfo;
  using VelHelper::ItemBossHpProcess;
  // SetTotalTime needs no finite check because its times are unsigned integers. Its type and
  // format are plain ints, and FormatFor answers values outside the enums with an empty format.
  Class<Item_TimeTick>(L, "Item_TimeTick")
      .Base<engine::Component>()
      .Method("InitComponent", &Item_TimeTick::InitComponent)
      .Method("SetTotalTime", &Item_TimeTick::SetTotalTime);
  Enum<Item_TimeTick::TimeShowType>(L, "TimeShowType", "Item_TimeTick")
      .Value("Simple", Item_TimeTick::TimeShowType::Simple)
      .Value("Full", Item_TimeTick::TimeShowType::Full);
  using Layout = Item_TimeTick::TimeShowFormat;
  // FormatFor depends on these values running from 1 (Origin) to 8 (DH) in this order. A new
  // layout also needs its entry in both format tables, a wider range check there and a case in
  // TimeText.
  Enum<Layout>(L, "TimeShowFormat", "Item_TimeTick")
      .Value("Origin", Layout::Origin)
      .Value("HMS", Layout::HMS)
      .Value("HM", Layout::HM)
      .Value("MS", Layout::MS)
      .Value("S", Layout::S)
      .Value("DHMS", Layout::DHMS)
      .Value("DHM", Layout::DHM)
      .Value("DH", Layout::DH);

  // ReduceCDTime takes whole seconds as an unsigned integer and is bound directly; the calls that
  // take float times are checked first.
  Class<Item_CDInfo>(L, "Item_CDInfo", "VelHelper")
      .Base<engine::Component>()
      .Method("SetCD", [](Item_CDInfo& c, float cd, float total) { c.SetCD(F(cd), F(total)); })
      .Method("ResetSkillTCD", [](Item_CDInfo& c, float total) { c.ResetSkillTCD(F(total)); })
      .Method("ReduceCDTime", &Item_CDInfo::ReduceCDTime)
      .Method("ClearCD", &Item_CDInfo::ClearCD)
      .Method("InitItem", [](Item_CDInfo& c, eui::Image* im, eui::Text* tx, LuaFunction f) { c.InitItem(im, tx, std::move(f)); })
      .Property("aniCDEffect", RefGet(&Item_CDInfo::aniCDEffect), RefSet(&Item_CDInfo::aniCDEffect))
      .Property("aniName", &Item_CDInfo::aniName);

  // The third argument of SetChanged goes through unchecked because the method ignores it; the
  // speed comes from MoveTime. The end value and the change reach the fills, so they must be
  // finite.
  Class<ItemBossHpProcess>(L, "ItemBossHpProcess", "VelHelper")
      .Base<engine::Component>()
      .Method("InitLuaFunction", [](ItemBossHpProcess& c, LuaFunction n, LuaFunction z) {
        // The first function receives the new whole number of bars when it drops; the second is
        // called without arguments when the moving bar runs out.
        c.InitLuaFunction(std::move(n), std::move(z));
      })
      .Method("SetChanged", [](ItemBossHpProcess& c, float endV, float change, float t) { c.SetChanged(F(endV), F(change), t); })
      .Method("InitHpValue", [](ItemBossHpProcess& c, float n) { c.InitHpValue(F(n)); })
      .Method("ClearInfo", &ItemBossHpProcess::ClearInfo)
      .Method("GetCurTotal", &ItemBossHpProcess::GetCurTotal)
      .Property("imageCur", RefGet(&ItemBossHpProcess::imageCur), RefSet(&ItemBossHpProcess::imageCur))
      .Property("imageSub", RefGet(&ItemBossHpProcess::imageSub), RefSet(&ItemBossHpProcess::imageSub));

  Class<CloseUIAutoItem>(L, "CloseUIAutoItem", "VelHelper")
      .Base<engine::Component>()
      .Method("CloseUIByTime", [](CloseUIAutoItem& c, float t, LuaFunction f, const std::string& info) {
        // The time must be finite because an infinite one would never be reached and a NaN would
        // close the notice on the next fixed step. Zero or a negative time also closes it on that
        // step.
        c.CloseUIByTime(F(t), std::move(f), info);
      });
}

}  // namespace

// The component classes here name engine::Component as their base, so it has to be bound first.
// Without it nothing is bound for this state, the curve class included.
void BindGaugesAndLists(lua_State* L) {
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  BindCurve(L);
  BindBubbleAndLists(L);
  BindGauges(L);
}

// The binder name is checked first, so a repeated call does not register it twice.
void RegisterGaugesAndLists() {
  RegisterFields();
  if (!engine::lua::HasBinder("ui.gauges")) engine::lua::RegisterBinder("ui.gauges", BindGaugesAndLists);
}

}  // namespace VelGame
