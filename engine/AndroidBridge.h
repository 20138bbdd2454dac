// Stand-in for the Android Java bridge: the current activity of the player class, calls of its
// public one-string methods by name, and native messages sent back to a named scene object.
// Nothing here talks to a real device: calls are recorded, answers come from scripted handlers,
// and the stand-in can be told that the activity is missing or that its lookup throws.
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// An exception raised on the Java side (missing method, failing native code, failed lookup).
class AndroidJavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One recorded activity call.
struct AndroidCall {
  std::string method;
  std::string argument;
  bool wantsResult = false;  // made through CallString
};

// The current activity object. A method without a handler throws AndroidJavaException, as a
// missing Java method does.
class AndroidActivityStandIn {
 public:
  void Call(const std::string& method, const std::string& argument);
  std::string CallString(const std::string& method, const std::string& argument);
};

// Components that receive native messages implement this; the bridge hands the message to the
// receivers on the active scene object of the target name.
class NativeMessageReceiver {
 public:
  virtual ~NativeMessageReceiver() = default;
  // True when the method name was known to the receiver.
  virtual bool OnNativeMessage(const std::string& method, const std::string& text) = 0;
};

class AndroidBridge {
 public:
  // A scripted answer of an activity method; it may throw AndroidJavaException to fail, and may
  // send native messages back with SendNativeMessage.
  using Handler = std::function<std::string(const std::string& argument)>;

  // The static member "currentActivity" of the player class. Null when told the activity is
  // missing; throws AndroidJavaException when told the lookup fails.
  static std::shared_ptr<AndroidActivityStandIn> CurrentActivity();

  static void SetActivityMissing(bool missing);
  // A non-empty message makes CurrentActivity throw with it; empty restores normal lookups.
  static void SetLookupThrows(std::string message);
  static void SetHandler(const std::string& method, Handler handler);
  // Shorthand for a handler that always throws AndroidJavaException(message).
  static void SetMethodThrows(const std::string& method, std::string message);
  static void RemoveHandler(const std::string& method);

  static std::vector<AndroidCall> Calls();
  static void ClearCalls();

  // What the native code does to talk back: the text is delivered on the main thread, at the
  // start of a later frame, to `method` of the active scene object named `objectName`. Safe from
  // any thread. A message for an object that does not exist is dropped with a warning.
  static void SendNativeMessage(const std::string& objectName, const std::string& method,
                                const std::string& text);

  // Back to defaults: activity present, no handlers, no recorded calls.
  static void ResetForTests();

 private:
  friend class AndroidActivityStandIn;
  static std::string Dispatch(const std::string& method, const std::string& argument, bool wantsResult);
};

}  // namespace engine
