// Error raised by the script codecs for misuse and for reads past the end of their data.
// The binding layer turns it into a script error for the calling script.
#pragma once
#include <stdexcept>
#include <string>

namespace VelHelper {

class CodecError : public std::runtime_error {
 public:
  explicit CodecError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace VelHelper
