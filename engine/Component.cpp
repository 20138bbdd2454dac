/*
 * Passes a component's routines, delayed calls and enable changes on to the Runtime singleton, and
 * answers for its name, transform and active state through the owning object, allowing for a null
 * owner. Only the methods registered by name are stored here, in a side table keyed by the
 * component's address. hasMethods_ guards that table, so calls and teardown skip the lookup for a
 * component that never registered one.
 */
#include "engine/Component.h"

#include <unordered_map>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Transform.h"

namespace engine {

namespace {
// Methods registered by name, by component: few components have any, so they are kept out of
// the component itself. Main thread only.
using MethodMap = std::unordered_map<std::string, std::function<void()>>;
std::unordered_map<const Component*, MethodMap>& MethodTables() {
  static auto* tables = new std::unordered_map<const Component*, MethodMap>();  // outlives every component
  return *tables;
}
}  // namespace

Component::Component() = default;
Component::~Component() {
  // The key is an address, which a later component may be given again; a leftover entry would hand
  // it this one's methods.
  if (hasMethods_) MethodTables().erase(this);
}

Transform* Component::transform() const { return owner_ ? owner_->transform() : nullptr; }

const std::string& Component::Name() const {
  // Callers get a reference, so the ownerless case needs a string that outlives the call.
  static const std::string kNone;
  return owner_ ? owner_->name : kNone;
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // enabled_ is already stored, so on an inactive object the change is only recorded.
  if (!owner_ || destroyed_ || !owner_->activeInHierarchy()) return;
  Runtime& r = Runtime::Instance();
  if (on)
    r.ActivateComponent(this);
  else
    r.DisableComponent(this);
  r.FlushGraveyard();
}

bool Component::isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy() && !destroyed_; }

RoutineHandle Component::StartRoutine(Routine routine) {
  Runtime& r = Runtime::Instance();
  RoutineHandle h = r.StartRoutine(this, std::move(routine));
  // The handle is already in a local, so no member is read once the flush has run.
  r.FlushGraveyard();
  return h;
}

void Component::StopRoutine(RoutineHandle handle) { Runtime::Instance().StopRoutine(this, handle); }

void Component::StopAllRoutines() { Runtime::Instance().KillRoutinesOf(this); }

bool Component::IsRoutineRunning(RoutineHandle handle) const {
  return Runtime::Instance().IsRoutineRunning(this, handle);
}

void Component::Invoke(const std::string& methodName, float delay) {
  // A null function leaves the call to be found by name; -1.0 is a rate not above 0, which means a
  // single call.
  Runtime::Instance().AddInvoke(this, methodName, nullptr, delay, -1.0);
}

void Component::Invoke(std::function<void()> fn, float delay, std::string name) {
  if (!fn) return;
  Runtime::Instance().AddInvoke(this, std::move(name), std::move(fn), delay, -1.0);
}

void Component::InvokeRepeating(const std::string& methodName, float delay, float rate) {
  // Written as a negation so that NaN warns too.
  if (!(rate > 0.0f)) LogWarning("InvokeRepeating: rate must be above 0; calling once", Name());
  Runtime::Instance().AddInvoke(this, methodName, nullptr, delay, rate);
}

void Component::InvokeRepeating(std::function<void()> fn, float delay, float rate, std::string name) {
  if (!fn) return;
  if (!(rate > 0.0f)) LogWarning("InvokeRepeating: rate must be above 0; calling once", Name());
  Runtime::Instance().AddInvoke(this, std::move(name), std::move(fn), delay, rate);
}

void Component::CancelInvoke() { Runtime::Instance().CancelInvokes(this, nullptr); }
void Component::CancelInvoke(const std::string& name) { Runtime::Instance().CancelInvokes(this, &name); }
bool Component::IsInvoking() const { return Runtime::Instance().HasInvoke(this, nullptr); }
bool Component::IsInvoking(const std::string& name) const { return Runtime::Instance().HasInvoke(this, &name); }

void Component::RegisterMethod(std::string name, std::function<void()> fn) {
  if (fn) {
    MethodTables()[this][std::move(name)] = std::move(fn);
    // Stays true after the last method is removed, so the destructor still drops the emptied
    // table.
    hasMethods_ = true;
  } else if (hasMethods_) {
    MethodTables()[this].erase(name);
  }
}

bool Component::CallMethodByName(const std::string& name) {
  if (!hasMethods_) return false;
  MethodMap& methods = MethodTables()[this];
  auto it = methods.find(name);
  if (it == methods.end()) return false;
  auto fn = it->second;  // the method may re-register itself
  fn();
  return true;
}

void DontDestroyOnLoad(SceneObject* obj) {
  if (!obj) return;
  // With parents A > B > C, passing C warns with C's name and marks A.
  SceneObject* root = obj;
  if (obj->parent()) {
    LogWarning("DontDestroyOnLoad applies to root objects; keeping the root", obj->name);
    while (root->parent()) root = root->parent();
  }
  root->kept_ = true;
}

void DontDestroyOnLoad(Component* c) {
  if (c) DontDestroyOnLoad(c->gameObject());
}

}  // namespace engine
