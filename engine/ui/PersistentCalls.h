// Calls that a template wires to an event of a component (a button's click, a long press): a
// component of the same template, a method name and an optional object argument. A call without
// an argument reaches its component through CallMethodByName (methods registered by name, script
// behaviours); one with an argument through IObjectMethods. A target that is gone or has no such
// method is skipped with a warning. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/FieldTable.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"

namespace engine::ui {

struct PersistentCall {
  Ref<Component> target;
  std::string method;
  Ref<SceneObject> argument;  // none: the method takes no argument
};

// Implemented by components whose methods take an object argument from a wired call.
class IObjectMethods {
 public:
  virtual ~IObjectMethods() = default;
  // False when there is no method of that name.
  virtual bool CallMethodWithObject(const std::string& name, SceneObject* argument) = 0;
};

void InvokePersistentCalls(const std::vector<PersistentCall>& calls);

// Reads one wired list: [{"target": ref, "method": name, "argument": ref}, ...] ("argument" may
// be left out; at most kMaxFieldListLength calls); one bad call refuses the list.
bool ReadPersistentCalls(const FieldInput& in, std::vector<PersistentCall>& out);
// The copy of a list inside a copied tree: references into the tree point to the copies.
std::vector<PersistentCall> CopyPersistentCalls(const std::vector<PersistentCall>& from, const CloneRefs& refs);

// The template row of a wired list.
template <class T, class B>
void PersistentCallRow(Fields<T>& t, std::string name, std::vector<PersistentCall> B::*member) {
  t.Custom(
      std::move(name),
      [member](T& c, const FieldInput& in) {
        std::vector<PersistentCall> calls;
        if (ReadPersistentCalls(in, calls)) c.*member = std::move(calls);
      },
      [member](const T& from, T& to, const CloneRefs& refs) { to.*member = CopyPersistentCalls(from.*member, refs); });
}

}  // namespace engine::ui
