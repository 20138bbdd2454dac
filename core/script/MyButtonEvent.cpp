/*
 * Turns pointer and drag callbacks into script calls. A handler checks its own Send flag and
 * passes its event type to CallLuaFunction, which copies the event into a plain record with
 * MakeJson, prints it with ToJson and calls the function whose module and name are set on the
 * component. The event data is read but not changed, and nothing is remembered between events.
 */
#include "core/script/MyButtonEvent.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/LOG.h"
#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "core/script/ScriptBehaviours.h"

namespace {

// The float as the shortest decimal that reads back as the same float, so 0.1f is written as
// 0.1 and not as the longer text of its double value.
double ShortestDouble(float v) {
  // JSON has no number for infinity or NaN and the library would write null, so the script gets 0
  // instead.
  if (!std::isfinite(v)) return 0.0;
  char buf[32];
  // One byte is held back because to_chars writes no terminator and strtod needs one.
  auto res = std::to_chars(buf, buf + sizeof buf - 1, v);
  *res.ptr = '\0';
  return std::strtod(buf, nullptr);
}

nlohmann::ordered_json Point(const engine::Vector2& p) {
  nlohmann::ordered_json o;
  o["x"] = ShortestDouble(p.x);
  o["y"] = ShortestDouble(p.y);
  return o;
}

}  // namespace

std::string MyButtonEvent::MyButtonEventJson::ToJson() const {
  // The ordered variant keeps insertion order, so the order of these assignments is the key order
  // in the text.
  nlohmann::ordered_json o;
  o["eventType"] = eventType;
  o["position"] = Point(position);
  o["clickCount"] = clickCount;
  o["clickTime"] = ShortestDouble(clickTime);
  o["delta"] = Point(delta);
  return o.dump();
}

MyButtonEvent::MyButtonEventJson MyButtonEvent::MakeJson(MyButtonEventType type,
                                                         const engine::ui::PointerEventData& d) {
  MyButtonEventJson j;
  // The script sees the number, for example 5 for BeginDrag, so renumbering the enum changes what
  // scripts receive.
  j.eventType = static_cast<int>(type);
  j.position = d.position;
  j.clickCount = d.clickCount;
  j.clickTime = d.clickTime;
  j.delta = d.delta;
  return j;
}

void MyButtonEvent::CallLuaFunction(MyButtonEventType type, const engine::ui::PointerEventData& d) {
  std::string json = MakeJson(type, d).ToJson();
  std::string module = VelGame::TrimBlanks(CallLuaModel);
  std::string method = VelGame::TrimBlanks(CallLuaMethod);
  // A name made of blanks trims to empty and counts as unset, which leads to the error below.
  if (!module.empty() && !method.empty()) {
    // Without a script manager the event is dropped silently.
    if (auto* lua = VelGame::Manager::LuaMgr()) lua->Call(module, method, json);
    return;
  }
  if (VelHelper::LOG::UseError())
    VelHelper::LOG::LogErrorBare((gameObject() ? gameObject()->name : std::string()) +
                                 " 上的 MyButtonEvent 脚本没有指明要调用的lua方法");
}

void MyButtonEvent::OnPointerEnter(engine::ui::PointerEventData& d) {
  if (SendPointerEnter) CallLuaFunction(MyButtonEventType::PointerEnter, d);
}
void MyButtonEvent::OnPointerDown(engine::ui::PointerEventData& d) {
  if (SendPointerDown) CallLuaFunction(MyButtonEventType::PointerDown, d);
}
void MyButtonEvent::OnPointerUp(engine::ui::PointerEventData& d) {
  if (SendPointerUp) CallLuaFunction(MyButtonEventType::PointerUp, d);
}
void MyButtonEvent::OnPointerExit(engine::ui::PointerEventData& d) {
  if (SendPointerExit) CallLuaFunction(MyButtonEventType::PointerExit, d);
}
void MyButtonEvent::OnBeginDrag(engine::ui::PointerEventData& d) {
  if (SendBeginDrag) CallLuaFunction(MyButtonEventType::BeginDrag, d);
}
void MyButtonEvent::OnDrag(engine::ui::PointerEventData& d) {
  if (SendOnDrag) CallLuaFunction(MyButtonEventType::OnDrag, d);
}
void MyButtonEvent::OnEndDrag(engine::ui::PointerEventData& d) {
  if (SendEndDrag) CallLuaFunction(MyButtonEventType::EndDrag, d);
}
