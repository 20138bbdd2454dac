// The one field table of the engine: how a component type names the fields that templates and
// scenes may set (engine/Template.h), how each value is read from JSON, and how the fields are
// copied when a live object tree is copied (engine::Instantiate).
//
//   engine::Fields<Foo>()
//       .Plain("speed", &Foo::speed)                  // bool, integers, float/double, string, vectors, Color, Rect
//       .Enum("mode", &Foo::mode, Foo::Mode::A, Foo::Mode::C)
//       .Ref("target", &Foo::target)                  // Ref<SceneObject>, Ref<SomeComponent>, Ref<Transform>
//       .List("points", &Foo::points)                 // std::vector of a plain kind or of Refs
//       .Prop("alpha", &Foo::alpha, &Foo::SetAlpha)   // getter and setter (member functions or lambdas)
//       .Register("Foo");
//
// The rule of each kind, the one log line of a refused value and how copies treat each kind are
// written down once, in engine/README.md ("Fields from templates"). In short: a value of the
// wrong kind or out of range is not applied (the field keeps its value) and gives one warning
// naming the component type, the field, the value and the rule, e.g.
// `Template field Text.fontSize: 1000000000000 is out of range for int (-2147483648..2147483647)`.
// Unknown field names are logged by the template.
//
// Another value type becomes a plain kind by specialising `engine::FieldKind<T>` with
// `static bool Read(const nlohmann::json& v, T& out, std::string& why)` (why: see FieldRefusal).
// Main thread only, like templates.
#pragma once
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ComponentFactory.h"
#include "engine/Geometry.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace engine {

inline constexpr size_t kMaxFieldListLength = 100000;

// The refusal text for a value: the value (shortened JSON) followed by the rule it breaks,
// e.g. `"high" is not a number (float)`.
std::string FieldRefusal(const nlohmann::json& v, std::string_view rule);
// A readable C++ type name for log lines ("engine::render::LightShadows").
std::string FieldTypeName(const std::type_info& type);

// ---- Plain kinds --------------------------------------------------------------------------------

template <class T>
struct FieldKind;  // no specialisation: not a plain kind

template <class T>
concept PlainFieldKind = requires(const nlohmann::json& v, T& out, std::string& why) {
  { FieldKind<T>::Read(v, out, why) } -> std::same_as<bool>;
};

template <>
struct FieldKind<bool> {
  static bool Read(const nlohmann::json& v, bool& out, std::string& why);
};

namespace field_detail {
// "int", "uint8", ...: the name of an integer type in log lines.
std::string IntegerName(bool isSigned, size_t bytes);
// "is out of range for int (-2147483648..2147483647)"
std::string IntegerRangeRule(bool isSigned, size_t bytes);
}  // namespace field_detail

template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>)
struct FieldKind<T> {
  static bool Read(const nlohmann::json& v, T& out, std::string& why) {
    constexpr bool kSigned = std::is_signed_v<T>;
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (std::in_range<T>(u)) return out = static_cast<T>(u), true;
    } else if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if (std::in_range<T>(n)) return out = static_cast<T>(n), true;
    } else if (v.is_number_float()) {
      // A number beyond the type's range says so (the clearer fault); any other one is a fraction.
      double d = v.get<double>();
      if (d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
        why = FieldRefusal(v, "is not an integer (" + field_detail::IntegerName(kSigned, sizeof(T)) + ")");
        return false;
      }
    } else {
      why = FieldRefusal(v, "is not an integer (" + field_detail::IntegerName(kSigned, sizeof(T)) + ")");
      return false;
    }
    why = FieldRefusal(v, field_detail::IntegerRangeRule(kSigned, sizeof(T)));
    return false;
  }
};

template <>
struct FieldKind<float> {
  static bool Read(const nlohmann::json& v, float& out, std::string& why);
};
template <>
struct FieldKind<double> {
  static bool Read(const nlohmann::json& v, double& out, std::string& why);
};
template <>
struct FieldKind<std::string> {
  static bool Read(const nlohmann::json& v, std::string& out, std::string& why);
};
template <>
struct FieldKind<Vector2> {
  static bool Read(const nlohmann::json& v, Vector2& out, std::string& why);
};
template <>
struct FieldKind<Vector3> {
  static bool Read(const nlohmann::json& v, Vector3& out, std::string& why);
};
template <>
struct FieldKind<Vector4> {
  static bool Read(const nlohmann::json& v, Vector4& out, std::string& why);
};
template <>
struct FieldKind<Quaternion> {
  static bool Read(const nlohmann::json& v, Quaternion& out, std::string& why);
};
template <>
struct FieldKind<Color> {
  static bool Read(const nlohmann::json& v, Color& out, std::string& why);
};
template <>
struct FieldKind<Rect> {
  static bool Read(const nlohmann::json& v, Rect& out, std::string& why);
};

// ---- Values of any kind: plain, references, lists -----------------------------------------------

namespace field_detail {

template <class T>
struct IsRef : std::false_type {};
template <class C>
struct IsRef<Ref<C>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class X, class A>
struct IsList<std::vector<X, A>> : std::true_type {};

template <class T>
constexpr bool IsFieldValue() {
  if constexpr (IsRef<T>::value) return true;
  else if constexpr (IsList<T>::value) return !IsList<typename T::value_type>::value && IsFieldValue<typename T::value_type>();
  else return PlainFieldKind<T>;
}

// The local id of a reference value ({"ref": N} or N); nullopt for anything else.
std::optional<int64_t> RefId(const nlohmann::json& v);
// The object a local id names: the object itself, or a component's object.
SceneObject* ObjectOf(const TemplateRefs& refs, int64_t id);

template <class C>
bool ReadRef(const nlohmann::json& v, Ref<C>& out, const TemplateRefs& refs, std::string& why) {
  if (v.is_null()) return out = Ref<C>(), true;
  std::optional<int64_t> id = RefId(v);
  if (!id) {
    why = FieldRefusal(v, "is not a reference ({\"ref\": id}, an id or null)");
    return false;
  }
  C* found = nullptr;
  if constexpr (std::is_same_v<C, SceneObject>) {
    found = ObjectOf(refs, *id);
  } else if constexpr (std::is_base_of_v<Transform, C>) {
    SceneObject* o = ObjectOf(refs, *id);
    found = o ? dynamic_cast<C*>(o->transform()) : nullptr;
  } else {
    static_assert(std::is_base_of_v<Component, C>, "a reference field names a SceneObject or a component type");
    Component* c = refs.FindComponent(*id);
    found = dynamic_cast<C*>(c);
    if (!found)
      if (SceneObject* o = c ? c->gameObject() : refs.FindObject(*id)) found = o->GetComponent<C>();
  }
  if (found) return out = Ref<C>(found), true;
  if (!refs.FindObject(*id) && !refs.FindComponent(*id))
    why = FieldRefusal(v, "names no object or component of this template (unknown id)");
  else
    why = FieldRefusal(v, "names no " + FieldTypeName(typeid(C)));
  return false;
}

template <class M>
bool ReadValue(const nlohmann::json& v, M& out, const TemplateRefs& refs, std::string& why) {
  if constexpr (IsRef<M>::value) {
    return ReadRef(v, out, refs, why);
  } else if constexpr (IsList<M>::value) {
    if (v.is_null()) return out.clear(), true;
    if (!v.is_array()) {
      why = FieldRefusal(v, "is not a list (a JSON array or null)");
      return false;
    }
    if (v.size() > kMaxFieldListLength) {
      why = FieldRefusal(v, "has more than " + std::to_string(kMaxFieldListLength) + " elements");
      return false;
    }
    M list;
    list.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      typename M::value_type e{};
      if (!ReadValue(v[i], e, refs, why)) {
        why = "element " + std::to_string(i) + ": " + why;
        return false;
      }
      list.push_back(std::move(e));
    }
    out = std::move(list);
    return true;
  } else {
    return FieldKind<M>::Read(v, out, why);
  }
}

template <class C>
Ref<C> MapRef(const Ref<C>& r, const CloneRefs& refs) {
  C* p = r.Get();
  if (!p) return Ref<C>();
  if constexpr (std::is_same_v<C, SceneObject>) {
    return Ref<C>(refs.Map(p));
  } else if constexpr (std::is_base_of_v<Transform, C>) {
    SceneObject* o = refs.Map(p->gameObject());
    return Ref<C>(o ? dynamic_cast<C*>(o->transform()) : nullptr);
  } else {
    return Ref<C>(dynamic_cast<C*>(refs.Map(static_cast<Component*>(p))));
  }
}

// A value as it is in a copy: references inside the copied tree point to the copies.
template <class M>
M CopyValue(const M& v, const CloneRefs& refs) {
  if constexpr (IsRef<M>::value) {
    return MapRef(v, refs);
  } else if constexpr (IsList<M>::value) {
    if constexpr (IsRef<typename M::value_type>::value) {
      M out;
      out.reserve(v.size());
      for (auto& e : v) out.push_back(MapRef(e, refs));
      return out;
    } else {
      return v;
    }
  } else {
    return v;
  }
}

// The allowed integers of an enum field, as sorted closed ranges.
struct EnumRange {
  std::vector<std::pair<int64_t, int64_t>> spans;
  bool Contains(int64_t n) const;
  std::string Describe() const;  // "0..3" or "0..10, 100"
};
// Reads an enum field's integer; on failure `rule` is the rule it breaks.
bool ReadEnumValue(const nlohmann::json& v, const EnumRange& range, const std::string& enumName, int64_t& out,
                   std::string& rule);

}  // namespace field_detail

// ---- One field's value while a template is being instantiated -----------------------------------

// Handed to Custom setters: reads the value by a kind's rule, or refuses it with the one log line.
class FieldInput {
 public:
  FieldInput(const nlohmann::json& value, const TemplateRefs& refs, std::string_view typeName, std::string field,
             std::string_view objectName)
      : value_(value), refs_(refs), typeName_(typeName), field_(std::move(field)), objectName_(objectName) {}

  const nlohmann::json& json() const { return value_; }
  const TemplateRefs& refs() const { return refs_; }

  // Reads the value by the rule of M's kind; false (logged) when it does not fit.
  template <class M>
  bool Read(M& out) const {
    static_assert(field_detail::IsFieldValue<M>(), "no field rule for this type (see engine/FieldTable.h)");
    std::string why;
    if (field_detail::ReadValue(value_, out, refs_, why)) return true;
    Report(why);
    return false;
  }
  // Logs that the value breaks `rule` (e.g. "is not an object"); the value is not applied.
  void Refuse(std::string_view rule) const { Report(FieldRefusal(value_, rule)); }
  // The input of member `key` of an object value, named "field.key" in log lines.
  FieldInput Member(std::string_view key, const nlohmann::json& value) const {
    return FieldInput(value, refs_, typeName_, field_ + "." + std::string(key), objectName_);
  }

 private:
  void Report(const std::string& why) const;

  const nlohmann::json& value_;
  const TemplateRefs& refs_;
  std::string_view typeName_;
  std::string field_;
  std::string_view objectName_;
};

// ---- The table of one component type ------------------------------------------------------------

template <class T>
class Fields {
 public:
  using Setter = std::function<void(T&, const FieldInput&)>;
  using Copier = std::function<void(const T& from, T& to, const CloneRefs&)>;

  // A member of a plain kind (not an enum, reference or list: those have their own calls).
  template <class M, class B>
  Fields& Plain(std::string name, M B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    static_assert(!std::is_enum_v<M>, "an enum field needs its range: Enum(name, member, lo, hi)");
    static_assert(!field_detail::IsRef<M>::value, "a reference field is declared with Ref()");
    static_assert(!field_detail::IsList<M>::value, "a list field is declared with List()");
    static_assert(PlainFieldKind<M>, "no field rule for this type (see engine/FieldTable.h)");
    return Member(std::move(name), member);
  }

  // An enum member and the integers it may take: lo..hi (as numbers or as enumerators), or a
  // list of allowed values.
  template <class E, class B>
    requires std::is_enum_v<E>
  Fields& Enum(std::string name, E B::*member, std::type_identity_t<E> lo, std::type_identity_t<E> hi) {
    return Enum(std::move(name), member, static_cast<long long>(lo), static_cast<long long>(hi));
  }
  template <class E, class B>
    requires std::is_enum_v<E>
  Fields& Enum(std::string name, E B::*member, long long lo, long long hi) {
    field_detail::EnumRange range;
    range.spans.push_back({lo, hi});
    return EnumRows(std::move(name), member, std::move(range));
  }
  template <class E, class B>
    requires std::is_enum_v<E>
  Fields& Enum(std::string name, E B::*member, const std::vector<E>& allowed) {
    std::vector<int64_t> values;
    for (E e : allowed) values.push_back(static_cast<int64_t>(e));
    std::sort(values.begin(), values.end());
    field_detail::EnumRange range;
    for (int64_t n : values) {
      if (!range.spans.empty() && n <= range.spans.back().second + 1)
        range.spans.back().second = std::max(range.spans.back().second, n);
      else
        range.spans.push_back({n, n});
    }
    return EnumRows(std::move(name), member, std::move(range));
  }

  // A reference member (Ref<SceneObject>, Ref<SomeComponent>, Ref<SomeTransform>).
  template <class C, class B>
  Fields& Ref(std::string name, engine::Ref<C> B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    return Member(std::move(name), member);
  }

  // A list member: std::vector of a plain kind or of references.
  template <class X, class B>
  Fields& List(std::string name, std::vector<X> B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    static_assert(field_detail::IsFieldValue<std::vector<X>>(), "no field rule for this element type");
    return Member(std::move(name), member);
  }

  // A property: the getter's value type names the kind; set(obj, value) applies it. Getter and
  // setter may be member functions or callables.
  template <class Get, class Set>
  Fields& Prop(std::string name, Get get, Set set) {
    using M = std::remove_cvref_t<std::invoke_result_t<Get&, const T&>>;
    static_assert(!std::is_enum_v<M>, "an enum property needs a Custom row with its range");
    static_assert(field_detail::IsFieldValue<M>(), "no field rule for the property's type");
    rows_.push_back({std::move(name),
                     [set](T& t, const FieldInput& in) {
                       M value{};
                       if (in.Read(value)) std::invoke(set, t, std::move(value));
                     },
                     [get, set](const T& from, T& to, const CloneRefs& refs) {
                       std::invoke(set, to, field_detail::CopyValue<M>(std::invoke(get, from), refs));
                     }});
    return *this;
  }

  // A field with its own reading (through `in.Read` / `in.Refuse`, so refusals read the same)
  // and its own copying. `copy` may take (from, to) or (from, to, refs); null copies nothing.
  template <class F>
  Fields& Custom(std::string name, Setter set, F copy) {
    rows_.push_back({std::move(name), std::move(set), AsCopier(std::move(copy))});
    return *this;
  }

  // State that is copied but not set from templates (runtime records, shared assets).
  template <class F>
  Fields& Copy(F copy) {
    rows_.push_back({std::string(), nullptr, AsCopier(std::move(copy))});
    return *this;
  }

  // Registers T under `typeName` with the component factory: templates set the fields named
  // here (others are logged by the template as unknown); copies copy every row in order.
  void Register(std::string typeName) const {
    auto rows = std::make_shared<const std::vector<Row>>(rows_);
    auto name = std::make_shared<const std::string>(typeName);
    ComponentFactory::Register<T>(
        std::move(typeName),
        [rows, name](Component& c, std::string_view field, const nlohmann::json& v, const TemplateRefs& refs) {
          auto* t = dynamic_cast<T*>(&c);
          if (!t || field.empty()) return false;
          for (auto& r : *rows) {
            if (r.name != field || !r.set) continue;
            SceneObject* o = c.gameObject();
            r.set(*t, FieldInput(v, refs, *name, r.name, o ? std::string_view(o->name) : std::string_view()));
            return true;  // a refused value was logged by the row
          }
          return false;
        },
        [rows](const Component& from, Component& to, const CloneRefs& refs) {
          auto* f = dynamic_cast<const T*>(&from);
          auto* t = dynamic_cast<T*>(&to);
          if (!f || !t) return;
          for (auto& r : *rows)
            if (r.copy) r.copy(*f, *t, refs);
        });
  }

 private:
  struct Row {
    std::string name;  // empty for copy-only rows
    Setter set;
    Copier copy;
  };

  template <class M, class B>
  Fields& Member(std::string name, M B::*member) {
    rows_.push_back({std::move(name),
                     [member](T& t, const FieldInput& in) {
                       M value{};
                       if (in.Read(value)) t.*member = std::move(value);
                     },
                     [member](const T& from, T& to, const CloneRefs& refs) {
                       to.*member = field_detail::CopyValue<M>(from.*member, refs);
                     }});
    return *this;
  }

  template <class E, class B>
  Fields& EnumRows(std::string name, E B::*member, field_detail::EnumRange range) {
    static_assert(std::is_base_of_v<B, T>);
    using U = std::underlying_type_t<E>;
    for (auto& s : range.spans) {
      s.first = std::clamp<int64_t>(s.first, std::numeric_limits<U>::min(), std::numeric_limits<U>::max());
      s.second = std::clamp<int64_t>(s.second, std::numeric_limits<U>::min(), std::numeric_limits<U>::max());
    }
    rows_.push_back({std::move(name),
                     [member, range, enumName = FieldTypeName(typeid(E))](T& t, const FieldInput& in) {
                       int64_t n = 0;
                       std::string rule;
                       if (field_detail::ReadEnumValue(in.json(), range, enumName, n, rule))
                         t.*member = static_cast<E>(static_cast<U>(n));
                       else
                         in.Refuse(rule);
                     },
                     [member](const T& from, T& to, const CloneRefs&) { to.*member = from.*member; }});
    return *this;
  }

  template <class F>
  static Copier AsCopier(F copy) {
    if constexpr (std::is_null_pointer_v<F>) {
      return nullptr;
    } else if constexpr (std::is_invocable_v<F&, const T&, T&, const CloneRefs&>) {
      return Copier(std::move(copy));
    } else {
      static_assert(std::is_invocable_v<F&, const T&, T&>, "a copier takes (from, to) or (from, to, refs)");
      return [copy = std::move(copy)](const T& from, T& to, const CloneRefs&) { copy(from, to); };
    }
  }

  std::vector<Row> rows_;
};

}  // namespace engine
