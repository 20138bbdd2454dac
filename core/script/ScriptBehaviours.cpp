#include "core/script/ScriptBehaviours.h"

#include <nlohmann/json.hpp>

#include "core/script/EventTransfer.h"
#include "core/script/LuaBehaviour.h"
#include "core/script/MyButtonEvent.h"
#include "engine/ComponentFactory.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "engine/ui/Widgets.h"

namespace VelGame {

using engine::lua::Class;
using engine::lua::LuaFunction;
using VelHelper::EventTransfer;

std::string TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  size_t b = text.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(kBlanks);
  return std::string(text.substr(b, e - b + 1));
}

namespace {

using Json = nlohmann::json;

bool ReadText(const Json& v, std::string* out) { return v.is_string() && (*out = v.get<std::string>(), true); }
bool ReadBool(const Json& v, bool* out) { return v.is_boolean() && (*out = v.get<bool>(), true); }

bool SetButtonEventField(engine::Component& c, std::string_view field, const Json& v, const engine::TemplateRefs&) {
  auto& e = static_cast<MyButtonEvent&>(c);
  if (field == "CallLuaModel") return ReadText(v, &e.CallLuaModel);
  if (field == "CallLuaMethod") return ReadText(v, &e.CallLuaMethod);
  if (field == "SendPointerEnter") return ReadBool(v, &e.SendPointerEnter);
  if (field == "SendPointerDown") return ReadBool(v, &e.SendPointerDown);
  if (field == "SendPointerUp") return ReadBool(v, &e.SendPointerUp);
  if (field == "SendPointerExit") return ReadBool(v, &e.SendPointerExit);
  if (field == "SendBeginDrag") return ReadBool(v, &e.SendBeginDrag);
  if (field == "SendOnDrag") return ReadBool(v, &e.SendOnDrag);
  if (field == "SendEndDrag") return ReadBool(v, &e.SendEndDrag);
  return false;
}

void CopyButtonEvent(const engine::Component& from, engine::Component& to, const engine::CloneRefs&) {
  const auto& a = static_cast<const MyButtonEvent&>(from);
  auto& b = static_cast<MyButtonEvent&>(to);
  b.CallLuaModel = a.CallLuaModel;
  b.CallLuaMethod = a.CallLuaMethod;
  b.SendPointerEnter = a.SendPointerEnter;
  b.SendPointerDown = a.SendPointerDown;
  b.SendPointerUp = a.SendPointerUp;
  b.SendPointerExit = a.SendPointerExit;
  b.SendBeginDrag = a.SendBeginDrag;
  b.SendOnDrag = a.SendOnDrag;
  b.SendEndDrag = a.SendEndDrag;
}

bool SetTransferField(engine::Component& c, std::string_view field, const Json& v, const engine::TemplateRefs& refs) {
  auto& t = static_cast<EventTransfer&>(c);
  if (field == "go") {
    t.go = engine::Ref<engine::SceneObject>(refs.Object(v));
    return true;
  }
  if (field == "myPolygon") {
    t.myPolygon = engine::Ref<engine::ui::PolygonCollider2D>(dynamic_cast<engine::ui::PolygonCollider2D*>(refs.ComponentRef(v)));
    return true;
  }
  if (field == "callBackLuaFile") return ReadText(v, &t.callBackLuaFile);
  if (field == "callBackMethod") return ReadText(v, &t.callBackMethod);
  if (field == "needPosCheck") return ReadBool(v, &t.needPosCheck);
  return false;
}

void CopyTransfer(const engine::Component& from, engine::Component& to, const engine::CloneRefs& refs) {
  const auto& a = static_cast<const EventTransfer&>(from);
  auto& b = static_cast<EventTransfer&>(to);
  b.go = engine::Ref<engine::SceneObject>(refs.Map(a.go.Get()));
  b.myPolygon = engine::Ref<engine::ui::PolygonCollider2D>(
      dynamic_cast<engine::ui::PolygonCollider2D*>(refs.Map(static_cast<engine::Component*>(a.myPolygon.Get()))));
  b.callBackLuaFile = a.callBackLuaFile;
  b.callBackMethod = a.callBackMethod;
  b.needPosCheck = a.needPosCheck;
}

}  // namespace

void BindScriptBehaviours(lua_State* L) {
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  Class<LuaBehaviour>(L, "LuaBehaviour", "VelGame")
      .Base<engine::Component>()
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
  engine::ComponentFactory::Register<LuaBehaviour>("LuaBehaviour");
  engine::ComponentFactory::Register<MyButtonEvent>("MyButtonEvent", SetButtonEventField, CopyButtonEvent);
  engine::ComponentFactory::Register<EventTransfer>("EventTransfer", SetTransferField, CopyTransfer);
  engine::lua::RegisterComponentType<LuaBehaviour>("LuaBehaviour");
  engine::lua::RegisterComponentType<MyButtonEvent>("MyButtonEvent");
  engine::lua::RegisterComponentType<EventTransfer>("EventTransfer");
  engine::lua::RegisterUiBinders();
  engine::lua::RegisterBinder("core.behaviours", BindScriptBehaviours);
}

}  // namespace VelGame
