/*
 * Converts MyAsset to and from both the ordered and the sorted JSON type through one pair of
 * templates. Write and Read must use the same keys, or a field is lost on the way back. Reading
 * leaves a field untouched when its key is missing or null, and checks integers against the
 * field's range before storing them.
 */
#include "content/MyAsset.h"

#include <cmath>
#include <limits>

namespace VelBase {
namespace {

template <class J>
void Write(J& j, const MyAsset& a) {
  // Starts from a fresh object, dropping whatever j held. With ordered_json, the assignments below
  // set the key order of the output.
  j = J::object();
  j["Version"] = a.Version;
  j["Name"] = a.Name;
  j["MD5Code"] = a.MD5Code;
  j["FileBytes"] = a.FileBytes;
  j["mustDownMe"] = a.mustDownMe;
  j["PackageOrder"] = a.PackageOrder;
  j["Flag"] = a.Flag;
  j["call_first_time"] = a.call_first_time;
  j["call_total_count"] = a.call_total_count;
  j["call_level"] = a.call_level;
}

template <class J, class T>
void Take(const J& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if constexpr (std::is_integral_v<T>) {
    // A number must fit its field as it stands: no wrapping into the field's width, no cut
    // fraction. Anything that is not a number keeps failing as a type error.
    using L = std::numeric_limits<T>;
    // For an int field, 3.0 is stored as 3, while 3.5 and 4294967296 throw MyAssetFieldError.
    bool fits = true;
    // Unsigned has to be tested first, because is_number_integer is true for unsigned numbers as
    // well.
    if (it->is_number_unsigned()) {
      fits = it->template get<uint64_t>() <= static_cast<uint64_t>(L::max());
    } else if (it->is_number_integer()) {
      const int64_t v = it->template get<int64_t>();
      // Negative values skip the unsigned comparison, where the cast would make them huge. For an
      // unsigned field, -1 already fails against the minimum of 0.
      fits = v >= static_cast<int64_t>(L::min()) && (v < 0 || static_cast<uint64_t>(v) <= static_cast<uint64_t>(L::max()));
    } else if (it->is_number_float()) {
      const double v = it->template get<double>();
      fits = std::isfinite(v) && std::floor(v) == v && v >= static_cast<double>(L::min()) && v <= static_cast<double>(L::max());
    }
    if (!fits) throw MyAssetFieldError(std::string(key) + " " + it->dump() + " does not fit its field");
  }
  out = it->template get<T>();
}

template <class J>
void Read(const J& j, MyAsset& a) {
  // Without this check, find on an array or number would match nothing and the entry would pass
  // with its fields unchanged.
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a content file entry must be an object", &j);
  Take(j, "Version", a.Version);
  Take(j, "Name", a.Name);
  Take(j, "MD5Code", a.MD5Code);
  Take(j, "FileBytes", a.FileBytes);
  Take(j, "mustDownMe", a.mustDownMe);
  Take(j, "PackageOrder", a.PackageOrder);
  Take(j, "Flag", a.Flag);
  Take(j, "call_first_time", a.call_first_time);
  Take(j, "call_total_count", a.call_total_count);
  Take(j, "call_level", a.call_level);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const MyAsset& a) { Write(j, a); }
void from_json(const nlohmann::ordered_json& j, MyAsset& a) { Read(j, a); }
void to_json(nlohmann::json& j, const MyAsset& a) { Write(j, a); }
void from_json(const nlohmann::json& j, MyAsset& a) { Read(j, a); }

}  // namespace VelBase
