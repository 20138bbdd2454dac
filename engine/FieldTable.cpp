/*
 * Reads JSON values into typed fields and words the refusal when a value doesn't fit. Each
 * FieldKind reader checks the value, then either assigns the result and returns true, or fills
 * `why` through FieldRefusal and returns false. FieldInput in the header calls these readers and
 * sends the refusal to Report, which logs it. The helpers in field_detail do the same work for
 * integer names and ranges, reference ids and enums, whose callers are the header's templates.
 */
#include "engine/FieldTable.h"

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>

#include "engine/Log.h"

namespace engine {

namespace {

using Json = nlohmann::json;

constexpr size_t kMaxShownValue = 80;

// Finite float numbers from a JSON array of `minCount`..`maxCount` numbers.
bool Floats(const Json& v, size_t minCount, size_t maxCount, float* out) {
  // The size test also bounds the writes: `out` must have room for maxCount floats. On failure it
  // may be partly filled, so callers use it only after true.
  if (!v.is_array() || v.size() < minCount || v.size() > maxCount) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) return false;
    float f = static_cast<float>(v[i].get<double>());
    // Tested after narrowing, because a finite double such as 1e39 becomes infinity as a float.
    if (!std::isfinite(f)) return false;
    out[i] = f;
  }
  return true;
}

// A value of exactly N finite numbers, built by `make` from them; else refused by `rule`.
template <size_t N, class T, class Make>
bool ReadNumbers(const Json& v, T& out, std::string& why, std::string_view rule, Make make) {
  float f[N];
  // The comma expression assigns and then yields true; a refusal leaves `out` untouched.
  if (Floats(v, N, N, f)) return out = make(f), true;
  why = FieldRefusal(v, rule);
  return false;
}

}  // namespace

std::string FieldRefusal(const Json& v, std::string_view rule) {
  // The replace handler substitutes invalid UTF-8; the default one would throw while the message
  // is being built.
  std::string shown = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (shown.size() > kMaxShownValue) shown = shown.substr(0, kMaxShownValue) + "...";
  shown += ' ';
  shown.append(rule);
  return shown;
}

std::string FieldTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc'd buffer, hence std::free below. On failure the raw type name
  // is used, and freeing null does nothing.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

namespace field_detail {

std::string IntegerName(bool isSigned, size_t bytes) {
  std::string n = isSigned ? "int" : "uint";
  // Four bytes is the plain "int" or "uint"; one unsigned byte gives "uint8".
  if (bytes != 4) n += std::to_string(bytes * 8);
  return n;
}

std::string IntegerRangeRule(bool isSigned, size_t bytes) {
  std::string lo, hi;
  if (isSigned) {
    // Eight bytes is handled apart because the shift would overflow. For two bytes, (1 << 15) - 1
    // = 32767 and the low end is -32767 - 1 = -32768.
    int64_t max = bytes >= 8 ? INT64_MAX : (int64_t{1} << (bytes * 8 - 1)) - 1;
    lo = std::to_string(-max - 1);
    hi = std::to_string(max);
  } else {
    uint64_t max = bytes >= 8 ? UINT64_MAX : (uint64_t{1} << (bytes * 8)) - 1;
    lo = "0";
    hi = std::to_string(max);
  }
  return "is out of range for " + IntegerName(isSigned, bytes) + " (" + lo + ".." + hi + ")";
}

std::optional<int64_t> RefId(const Json& v) {
  const Json* id = &v;
  if (v.is_object()) {
    auto it = v.find("ref");
    if (it == v.end()) return std::nullopt;
    id = &*it;
  }
  // An unsigned id above INT64_MAX would turn negative in the conversion, so it is refused. So is
  // a float, even 3.0.
  if (id->is_number_integer() && (!id->is_number_unsigned() || id->get<uint64_t>() <= INT64_MAX))
    return id->get<int64_t>();
  return std::nullopt;
}

SceneObject* ObjectOf(const TemplateRefs& refs, int64_t id) {
  // Object ids are tried first; a component's id stands for the object that owns it.
  if (SceneObject* o = refs.FindObject(id)) return o;
  Component* c = refs.FindComponent(id);
  return c ? c->gameObject() : nullptr;
}

bool EnumRange::Contains(int64_t n) const {
  for (auto& [lo, hi] : spans)
    if (n >= lo && n <= hi) return true;
  return false;
}

// Spans {0, 3} and {7, 7} read "0..3, 7".
std::string EnumRange::Describe() const {
  std::string out;
  for (auto& [lo, hi] : spans) {
    if (!out.empty()) out += ", ";
    out += std::to_string(lo);
    if (hi != lo) out += ".." + std::to_string(hi);
  }
  return out;
}

// Gives back only the rule, without the value; the enum setter passes it to FieldInput::Refuse,
// which puts the value in front.
bool ReadEnumValue(const Json& v, const EnumRange& range, const std::string& enumName, int64_t& out, std::string& rule) {
  const std::string outOfRange = "is out of range for " + enumName + " (" + range.Describe() + ")";
  if (v.is_number_integer()) {
    if (!v.is_number_unsigned() || v.get<uint64_t>() <= INT64_MAX) {
      int64_t n = v.get<int64_t>();
      if (range.Contains(n)) return out = n, true;
    }
    rule = outOfRange;
    return false;
  }
  // As for integers: a number beyond every allowed value is out of range, any other is a fraction.
  if (v.is_number_float() && !range.spans.empty()) {
    double d = v.get<double>();
    // Relies on sorted spans: the first low and last high are the outer limits. For 0..3, 4.0 is
    // out of range, while 3.5 and even 2.0 fall through to "is not an integer".
    if (d < static_cast<double>(range.spans.front().first) || d >= static_cast<double>(range.spans.back().second) + 1.0) {
      rule = outOfRange;
      return false;
    }
  }
  rule = "is not an integer (" + enumName + " " + range.Describe() + ")";
  return false;
}

}  // namespace field_detail

bool FieldKind<bool>::Read(const Json& v, bool& out, std::string& why) {
  // No conversion from other kinds: 0, 1 and "true" are refused.
  if (v.is_boolean()) return out = v.get<bool>(), true;
  why = FieldRefusal(v, "is not a bool (true or false)");
  return false;
}

bool FieldKind<float>::Read(const Json& v, float& out, std::string& why) {
  if (!v.is_number()) {
    why = FieldRefusal(v, "is not a number (float)");
    return false;
  }
  // Integers are accepted as well, and may lose precision in the narrowing.
  float f = static_cast<float>(v.get<double>());
  if (!std::isfinite(f)) {
    why = FieldRefusal(v, "is out of range for float");
    return false;
  }
  out = f;
  return true;
}

bool FieldKind<double>::Read(const Json& v, double& out, std::string& why) {
  if (!v.is_number()) {
    why = FieldRefusal(v, "is not a number (double)");
    return false;
  }
  double d = v.get<double>();
  if (!std::isfinite(d)) {
    why = FieldRefusal(v, "is out of range for double");
    return false;
  }
  out = d;
  return true;
}

bool FieldKind<std::string>::Read(const Json& v, std::string& out, std::string& why) {
  if (v.is_string()) return out = v.get<std::string>(), true;
  why = FieldRefusal(v, "is not a string");
  return false;
}

bool FieldKind<Vector2>::Read(const Json& v, Vector2& out, std::string& why) {
  return ReadNumbers<2>(v, out, why, "is not a Vector2 ([x, y] of finite numbers)",
                        [](const float* f) { return Vector2(f[0], f[1]); });
}

bool FieldKind<Vector3>::Read(const Json& v, Vector3& out, std::string& why) {
  return ReadNumbers<3>(v, out, why, "is not a Vector3 ([x, y, z] of finite numbers)",
                        [](const float* f) { return Vector3(f[0], f[1], f[2]); });
}

bool FieldKind<Vector4>::Read(const Json& v, Vector4& out, std::string& why) {
  return ReadNumbers<4>(v, out, why, "is not a Vector4 ([x, y, z, w] of finite numbers)",
                        [](const float* f) { return Vector4(f[0], f[1], f[2], f[3]); });
}

bool FieldKind<Quaternion>::Read(const Json& v, Quaternion& out, std::string& why) {
  float f[4];
  if (Floats(v, 4, 4, f)) {
    // Summed in double, since squaring a large float such as 1e30 would overflow float.
    double len = std::sqrt(double(f[0]) * f[0] + double(f[1]) * f[1] + double(f[2]) * f[2] + double(f[3]) * f[3]);
    // A near-zero length gives no usable direction to divide by. Otherwise the stored value is
    // normalised: [0, 0, 0, 2] has length 2 and becomes (0, 0, 0, 1).
    if (len > 1e-6 && std::isfinite(len)) {
      auto n = [len](float x) { return static_cast<float>(x / len); };
      out = Quaternion(n(f[0]), n(f[1]), n(f[2]), n(f[3]));
      return true;
    }
  }
  why = FieldRefusal(v, "is not a Quaternion ([x, y, z, w] of finite numbers, not all zero)");
  return false;
}

bool FieldKind<Color>::Read(const Json& v, Color& out, std::string& why) {
  // Alpha starts at 1 and keeps that when the array has three numbers: [1, 0, 0] gives (1, 0, 0,
  // 1).
  float f[4] = {0, 0, 0, 1};
  // A string is parsed straight into `out`; only an array goes through `f` and needs the
  // assignment below.
  if (v.is_string() ? ParseHtmlColor(v.get_ref<const std::string&>(), &out) : Floats(v, 3, 4, f)) {
    if (!v.is_string()) out = Color(f[0], f[1], f[2], f[3]);
    return true;
  }
  why = FieldRefusal(v, "is not a Color ([r, g, b] or [r, g, b, a] of finite numbers, \"#RRGGBB[AA]\" or a colour name)");
  return false;
}

bool FieldKind<Rect>::Read(const Json& v, Rect& out, std::string& why) {
  // Only finiteness is checked, so a negative width or height is accepted.
  return ReadNumbers<4>(v, out, why, "is not a Rect ([x, y, width, height] of finite numbers)",
                        [](const float* f) { return Rect(f[0], f[1], f[2], f[3]); });
}

// Both Read and Refuse end here, which keeps a refusal to one line. A nested input made by Member
// shows as "field.key".
void FieldInput::Report(const std::string& why) const {
  LogWarning("Template field " + std::string(typeName_) + "." + field_ + ": " + why, objectName_);
}

}  // namespace engine
