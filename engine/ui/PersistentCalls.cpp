/*
 * Runs, reads and copies lists of wired calls, each a target component, a method name and an
 * optional object argument. Running a list skips a call that cannot be made, with a warning, and
 * goes on to the next. Reading is stricter: the first bad entry fails the whole list.
 */
#include "engine/ui/PersistentCalls.h"

#include "engine/Log.h"

namespace engine::ui {

void InvokePersistentCalls(const std::vector<PersistentCall>& calls) {
  // A call may change the list (a script re-wiring the control): walk a copy.
  const std::vector<PersistentCall> copy = calls;
  for (const PersistentCall& c : copy) {
    Component* target = c.target.Get();
    if (target == nullptr) {
      LogWarning("Wired call " + c.method + ": its target is gone");
      continue;
    }
    // An argument never set means a call without one; an argument set but since destroyed skips
    // the call instead of passing null.
    const bool withArgument = !(c.argument == Ref<SceneObject>{});
    if (withArgument && !c.argument.IsAlive()) {
      LogWarning("Wired call " + c.method + ": its argument is gone", target->Name());
      continue;
    }
    bool called = false;
    if (withArgument) {
      if (auto* m = dynamic_cast<IObjectMethods*>(target)) called = m->CallMethodWithObject(c.method, c.argument.Get());
    } else {
      called = target->CallMethodByName(c.method);
    }
    if (!called)
      LogWarning("Wired call: no method " + c.method + " taking " + (withArgument ? "an object" : "nothing"), target->Name());
  }
}

bool ReadPersistentCalls(const FieldInput& in, std::vector<PersistentCall>& out) {
  const nlohmann::json& v = in.json();
  // Cleared first, so null reads as an empty list. After a failure `out` may hold the entries read
  // so far.
  out.clear();
  if (v.is_null()) return true;
  if (!v.is_array() || v.size() > kMaxFieldListLength) {
    in.Refuse("is not a list of wired calls ({\"target\", \"method\", \"argument\"})");
    return false;
  }
  for (const nlohmann::json& e : v) {
    PersistentCall call;
    auto target = e.is_object() ? e.find("target") : e.end();
    auto method = e.is_object() ? e.find("method") : e.end();
    if (!e.is_object() || target == e.end() || method == e.end()) {
      in.Refuse("is not a list of wired calls (each needs \"target\" and \"method\")");
      return false;
    }
    if (!in.Member("target", *target).Read(call.target) || !in.Member("method", *method).Read(call.method)) return false;
    // The argument is optional, but one that is present must read correctly.
    if (auto arg = e.find("argument"); arg != e.end() && !in.Member("argument", *arg).Read(call.argument)) return false;
    out.push_back(std::move(call));
  }
  return true;
}

// Target and argument go through CopyValue with `refs`; the method name is copied unchanged.
std::vector<PersistentCall> CopyPersistentCalls(const std::vector<PersistentCall>& from, const CloneRefs& refs) {
  std::vector<PersistentCall> out;
  out.reserve(from.size());
  for (const PersistentCall& c : from)
    out.push_back({field_detail::CopyValue(c.target, refs), c.method, field_detail::CopyValue(c.argument, refs)});
  return out;
}

}  // namespace engine::ui
