/*
 * Plays the Java side of an Android app inside the process. A call on the activity goes through
 * Dispatch, which records it and answers from a table of handlers; messages in the other direction
 * are queued for the main thread, where Deliver passes them to components of the named object.
 * Settings, handlers and recorded calls share one state behind one mutex.
 */
#include "engine/AndroidBridge.h"

#include <map>
#include <mutex>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/ResetHooks.h"
#include "engine/SceneObject.h"

namespace engine {
namespace {

// An empty lookupThrows means that lookups work. The activity is created once, and successful
// lookups share it.
struct BridgeState {
  std::mutex mutex;
  bool activityMissing = false;
  std::string lookupThrows;
  std::map<std::string, AndroidBridge::Handler> handlers;
  std::vector<AndroidCall> calls;
  std::shared_ptr<AndroidActivityStandIn> activity = std::make_shared<AndroidActivityStandIn>();
};

// Built on first use, so it is ready even when called during static initialisation.
BridgeState& State() {
  static BridgeState state;
  return state;
}

// The object is looked up at delivery and not when the message is sent, so one created in between
// can still receive it.
void Deliver(const std::string& objectName, const std::string& method, const std::string& text) {
  SceneObject* obj = SceneObject::Find(objectName);
  if (obj == nullptr) {
    LogWarning("native message dropped: no object named " + objectName);
    return;
  }
  bool handled = false;
  // Held by handle: a receiver may destroy components (or the object) while handling.
  std::vector<Ref<Component>> receivers;
  for (auto* c : obj->GetComponents<Component>())
    if (dynamic_cast<NativeMessageReceiver*>(c) != nullptr) receivers.emplace_back(c);
  for (auto& ref : receivers) {
    // Resolved again for each receiver, because an earlier one may have destroyed this component;
    // a null result is skipped.
    auto* r = dynamic_cast<NativeMessageReceiver*>(ref.Get());
    // A receiver that knows the method does not stop the loop, so the others get the message too.
    if (r != nullptr && r->OnNativeMessage(method, text)) handled = true;
  }
  if (!handled) LogWarning("native message dropped: no receiver of " + method + " on " + objectName);
}

}  // namespace

void AndroidActivityStandIn::Call(const std::string& method, const std::string& argument) {
  AndroidBridge::Dispatch(method, argument, false);
}

std::string AndroidActivityStandIn::CallString(const std::string& method, const std::string& argument) {
  return AndroidBridge::Dispatch(method, argument, true);
}

std::string AndroidBridge::Dispatch(const std::string& method, const std::string& argument, bool wantsResult) {
  Handler handler;
  {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recorded before the handler is looked up, so a call that ends in an exception is listed as
    // well.
    s.calls.push_back({method, argument, wantsResult});
    auto it = s.handlers.find(method);
    // Copied, so the function stays alive if its entry is replaced or removed while it runs.
    if (it != s.handlers.end()) handler = it->second;
  }
  // The handler runs outside the lock: it may send native messages or change handlers.
  if (!handler) throw AndroidJavaException("java.lang.NoSuchMethodError: no method " + method);
  return handler(argument);
}

std::shared_ptr<AndroidActivityStandIn> AndroidBridge::CurrentActivity() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Checked first, so a failing lookup wins over a missing activity when both are set.
  if (!s.lookupThrows.empty()) throw AndroidJavaException(s.lookupThrows);
  if (s.activityMissing) return nullptr;
  return s.activity;
}

void AndroidBridge::SetActivityMissing(bool missing) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.activityMissing = missing;
}

void AndroidBridge::SetLookupThrows(std::string message) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lookupThrows = std::move(message);
}

void AndroidBridge::SetHandler(const std::string& method, Handler handler) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An empty handler may be stored, but Dispatch then treats the method as missing.
  s.handlers[method] = std::move(handler);
}

void AndroidBridge::SetMethodThrows(const std::string& method, std::string message) {
  SetHandler(method, [message = std::move(message)](const std::string&) -> std::string {
    throw AndroidJavaException(message);
  });
}

void AndroidBridge::RemoveHandler(const std::string& method) {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handlers.erase(method);
}

std::vector<AndroidCall> AndroidBridge::Calls() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls;
}

void AndroidBridge::ClearCalls() {
  auto& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
}

void AndroidBridge::SendNativeMessage(const std::string& objectName, const std::string& method,
                                      const std::string& text) {
  // The texts are captured by value because the caller's strings may be gone when the queue runs
  // this.
  MainThreadQueue::Instance().Post([objectName, method, text] { Deliver(objectName, method, text); });
}

void AndroidBridge::ResetForTests() {
  auto& s = State();
  // The activity object itself is kept, so pointers obtained earlier still refer to the current
  // one.
  std::lock_guard<std::mutex> lock(s.mutex);
  s.activityMissing = false;
  s.lookupThrows.clear();
  s.handlers.clear();
  s.calls.clear();
}

namespace {
const ResetHook kResetAndroidBridge(ResetLayer::Engine, "engine.android-bridge", [] { AndroidBridge::ResetForTests(); },
                                    reset_place::kQueues + 2);
}  // namespace

}  // namespace engine
