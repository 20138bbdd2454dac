/*
 * Makes the script-driven interface components known to the component factory and to Lua.
 * RegisterScriptBehaviours enters the component types, their settable fields and a binder;
 * BindScriptBehaviours is that binder and adds the classes to one Lua state. The binding depends
 * on the engine's component class being bound on the same state first.
 */
#include "core/script/ScriptBehaviours.h"

#include "core/script/EventTransfer.h"
#include "core/script/LuaBehaviour.h"
#include "core/script/MyButtonEvent.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/ui/Widgets.h"

namespace VelGame {

using engine::lua::Class;
using engine::lua::LuaFunction;
using VelHelper::EventTransfer;

// Finds the first and last characters that are not blank and copies the span between them, so
// blanks inside the text stay. For " ui.main " b is 1 and e is 7, which gives 7 characters.
std::string TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t b = text.find_first_not_of(kBlanks);
  // Empty or all-blank text has no first character to keep, and substr would throw if it were
  // given npos as its start.
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(kBlanks);
  return std::string(text.substr(b, e - b + 1));
}

void BindScriptBehaviours(lua_State* L) {
  // The classes below have engine::Component as a base, directly or through View, so a state
  // without it gets none of them.
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  // The message views: what every LuaBehaviour inherits. Messages are native only, so a script
  // hands OnMessage nothing (nil).
  Class<View>(L, "View")
      .Base<engine::Component>()
      .Method("OnMessage", [](View& v, IMessage* message) { v.OnMessage(message); })
      .Method("InitComponent", [](View& v) { v.InitComponent(); });
  // Names View as its base, so it has to come after the View binding above. The entries added with
  // Static need no LuaBehaviour instance, unlike those added with Method.
  Class<LuaBehaviour>(L, "LuaBehaviour", "VelGame")
      .Base<View>()
      .Method("OnInit", &LuaBehaviour::OnInit)
      .Method("OnClick", &LuaBehaviour::OnClick)
      .Method("OnClickEvent", &LuaBehaviour::OnClickEvent)
      .Method("AddClick", &LuaBehaviour::AddClick)
      .Method("AddTogClick", &LuaBehaviour::AddTogClick)
      .Method("AddLongPress", &LuaBehaviour::AddLongPress)
      .Static("SetDropDownOption", &LuaBehaviour::SetDropDownOption)
      .Static("AddSliderOnValueChange", &LuaBehaviour::AddSliderOnValueChange)
      .Method("AddDropDownOnValueChanged", &LuaBehaviour::AddDropDownOnValueChanged)
      .Static("SetInputFieldOnSubmit", &LuaBehaviour::SetInputFieldOnSubmit)
      .Method("RemoveClick", &LuaBehaviour::RemoveClick)
      .Method("ClearClick", &LuaBehaviour::ClearClick);
  // The strings are the names scripts use and are independent of the C++ names, so a renamed C++
  // method should keep its string here.
  Class<EventTransfer>(L, "EventTransfer", "VelHelper")
      .Base<engine::Component>()
      .Method("SetCall", &EventTransfer::SetCall)
      .Method("OnPointerClick", &EventTransfer::OnPointerClick)
      .Method("OnBeginDrag", &EventTransfer::OnBeginDrag)
      .Method("OnDrag", &EventTransfer::OnDrag)
      .Method("OnEndDrag", &EventTransfer::OnEndDrag)
      .Method("SetColliderPointLength", &EventTransfer::SetColliderPointLength)
      .Method("SetColliderPoint", &EventTransfer::SetColliderPoint);
}

void RegisterScriptBehaviours() {
  // Registered directly, with no field list, while the two components below are registered through
  // a table of their fields.
  engine::ComponentFactory::Register<LuaBehaviour>("LuaBehaviour");
  // A field is known by its string, not by its C++ name. A new Send flag needs a line here as well
  // as in the class.
  engine::Fields<MyButtonEvent>()
      .Plain("CallLuaModel", &MyButtonEvent::CallLuaModel)
      .Plain("CallLuaMethod", &MyButtonEvent::CallLuaMethod)
      .Plain("SendPointerEnter", &MyButtonEvent::SendPointerEnter)
      .Plain("SendPointerDown", &MyButtonEvent::SendPointerDown)
      .Plain("SendPointerUp", &MyButtonEvent::SendPointerUp)
      .Plain("SendPointerExit", &MyButtonEvent::SendPointerExit)
      .Plain("SendBeginDrag", &MyButtonEvent::SendBeginDrag)
      .Plain("SendOnDrag", &MyButtonEvent::SendOnDrag)
      .Plain("SendEndDrag", &MyButtonEvent::SendEndDrag)
      .Register("MyButtonEvent");
  engine::Fields<EventTransfer>()
      .Ref("go", &EventTransfer::go)
      .Ref("myPolygon", &EventTransfer::myPolygon)
      .Plain("callBackLuaFile", &EventTransfer::callBackLuaFile)
      .Plain("callBackMethod", &EventTransfer::callBackMethod)
      .Plain("needPosCheck", &EventTransfer::needPosCheck)
      .Register("EventTransfer");
  // The same three names as in the registrations above, so a component goes by one name in both
  // places.
  engine::lua::RegisterComponentType<LuaBehaviour>("LuaBehaviour");
  engine::lua::RegisterComponentType<MyButtonEvent>("MyButtonEvent");
  engine::lua::RegisterComponentType<EventTransfer>("EventTransfer");
  engine::lua::RegisterUiBinders();
  // This hands the function over without running it, as binding needs a Lua state and there is
  // none here.
  engine::lua::RegisterBinder("core.behaviours", BindScriptBehaviours);
}

}  // namespace VelGame
