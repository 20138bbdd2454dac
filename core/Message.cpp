/*
 * Renders a message, or its type-erased body alone, as text by testing the body against a fixed
 * set of types.
 */
#include "core/Message.h"

#include <cstdint>
#include <sstream>

// any_cast matches the exact stored type: an int 5 gives "5", an unsigned 5 falls through to
// "object".
std::string Message::BodyText(const MessageBody& body) {
  if (!body.has_value()) return "null";
  if (auto* s = std::any_cast<std::string>(&body)) return *s;
  if (auto* c = std::any_cast<const char*>(&body)) return *c ? std::string(*c) : std::string("null");
  if (auto* b = std::any_cast<bool>(&body)) return *b ? "True" : "False";
  if (auto* i = std::any_cast<int>(&body)) return std::to_string(*i);
  if (auto* l = std::any_cast<long long>(&body)) return std::to_string(*l);
  // int64_t may be long or long long, depending on the platform, so both are tested.
  if (auto* l = std::any_cast<int64_t>(&body)) return std::to_string(*l);
  if (auto* d = std::any_cast<double>(&body)) {
    // Default stream precision is six significant digits: 0.1234567 reads "0.123457".
    std::ostringstream os;
    os << *d;
    return os.str();
  }
  if (auto* f = std::any_cast<float>(&body)) {
    std::ostringstream os;
    os << *f;
    return os.str();
  }
  return "object";
}

std::string Message::ToString() const {
  return "Notification Name: " + std::to_string(id_) + "\nBody:" + BodyText(body_) +
         "\nType:" + (type_ ? *type_ : std::string("null"));
}
