// Errors crossing between native code and the scripts.
#pragma once
#include <stdexcept>
#include <string>

namespace engine::lua {

// A script error that reached native code: the script's message and the traceback taken where
// it was raised. The Lua stack is already back where it was before the call.
class LuaException : public std::runtime_error {
 public:
  LuaException(std::string message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}
  const std::string& Message() const { return message_; }
  const std::string& Traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

// A bad argument handed from a script to a bound function (wrong type, out of range, too few).
// Thrown inside bindings; the binding layer turns it into a Lua error with this message.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine::lua
