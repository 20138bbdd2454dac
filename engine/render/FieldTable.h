// Field tables for registering components with the component factory: each row reads one field
// from a template's JSON and copies it between objects. Values from content are checked: numbers
// must be finite, enums within their range, arrays of the right length.
#pragma once
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ComponentFactory.h"
#include "engine/Math.h"

namespace engine::render::fields {

using Json = nlohmann::json;

inline bool Read(const Json& v, float* out) {
  if (!v.is_number()) return false;
  // Tested after narrowing, since a number such as 1e300 is finite in JSON but not as a float.
  float f = v.get<float>();
  if (!std::isfinite(f)) return false;
  *out = f;
  return true;
}
inline bool Read(const Json& v, int* out) {
  // Only JSON integers pass; 3.0 is stored as a floating-point number and is refused.
  if (!v.is_number_integer()) return false;
  long long n = v.get<long long>();
  if (n < -2147483648LL || n > 2147483647LL) return false;
  *out = static_cast<int>(n);
  return true;
}
// The comma expression assigns and then yields true, so the result means "was readable": a JSON
// false is stored and still reported as success.
inline bool Read(const Json& v, bool* out) { return v.is_boolean() && (*out = v.get<bool>(), true); }
inline bool Read(const Json& v, std::string* out) { return v.is_string() && (*out = v.get<std::string>(), true); }
// Accepts minCount to N numbers and leaves the remaining elements as the caller set them. A bad
// element can leave f partly written, so callers read into a local array and assign their output
// only on success.
template <size_t N>
bool ReadFloats(const Json& v, float (&f)[N], size_t minCount = N) {
  if (!v.is_array() || v.size() < minCount || v.size() > N) return false;
  for (size_t i = 0; i < v.size(); ++i)
    if (!Read(v[i], &f[i])) return false;
  return true;
}
inline bool Read(const Json& v, Vector2* out) {
  float f[2];
  return ReadFloats(v, f) && (*out = Vector2(f[0], f[1]), true);
}
inline bool Read(const Json& v, Vector3* out) {
  float f[3];
  return ReadFloats(v, f) && (*out = Vector3(f[0], f[1], f[2]), true);
}
inline bool Read(const Json& v, Color* out) {
  // Alpha is preset to 1, so [1, 0.5, 0] reads as an opaque colour.
  float f[4] = {0, 0, 0, 1};
  return ReadFloats(v, f, 3) && (*out = Color(f[0], f[1], f[2], f[3]), true);
}
// Both bounds are inclusive and checked before the cast: with 1 to 4, the values 0 and 5 are
// refused and the target keeps its old value.
template <class E>
  requires std::is_enum_v<E>
bool Read(const Json& v, E* out, int lo, int hi) {
  int n = 0;
  if (!Read(v, &n) || n < lo || n > hi) return false;
  *out = static_cast<E>(n);
  return true;
}

// Collects rows through chained calls, then hands them to the component factory in Register, which
// therefore comes last.
template <class T>
class Table {
 public:
  using Setter = std::function<bool(T&, const Json&)>;
  using Copier = std::function<void(const T&, T&)>;

  template <class M, class B>
  Table& Plain(const char* name, M B::*m) {
    // B is deduced apart from T because a pointer to an inherited member has the base class's
    // type.
    static_assert(std::is_base_of_v<B, T>);
    rows_.push_back({name, [m](T& t, const Json& v) { return Read(v, &(t.*m)); },
                     [m](const T& f, T& t) { t.*m = f.*m; }});
    return *this;
  }
  template <class E, class B>
  Table& Enum(const char* name, E B::*m, int lo, int hi) {
    static_assert(std::is_base_of_v<B, T>);
    rows_.push_back({name, [m, lo, hi](T& t, const Json& v) { return Read(v, &(t.*m), lo, hi); },
                     [m](const T& f, T& t) { t.*m = f.*m; }});
    return *this;
  }
  // Either function may be empty: a row without a setter refuses values from a template, and one
  // without a copier is skipped when cloning.
  Table& Custom(const char* name, Setter s, Copier c) {
    rows_.push_back({name, std::move(s), std::move(c)});
    return *this;
  }

  void Register(const std::string& typeName) {
    // Both callbacks share this copy of the rows, so the table itself may be destroyed after
    // registering, and rows added later do not reach them.
    auto rows = std::make_shared<std::vector<Row>>(rows_);
    ComponentFactory::Register<T>(
        typeName,
        [rows](Component& c, std::string_view field, const Json& v, const TemplateRefs&) {
          auto* t = dynamic_cast<T*>(&c);
          if (!t) return false;
          for (auto& r : *rows)
            if (r.name == field) return r.set ? r.set(*t, v) : false;
          return false;
        },
        [rows](const Component& from, Component& to, const CloneRefs&) {
          auto* f = dynamic_cast<const T*>(&from);
          auto* t = dynamic_cast<T*>(&to);
          if (!f || !t) return;
          for (auto& r : *rows)
            if (r.copy) r.copy(*f, *t);
        });
  }

 private:
  struct Row {
    std::string name;
    Setter set;
    Copier copy;
  };
  std::vector<Row> rows_;
};

}  // namespace engine::render::fields
