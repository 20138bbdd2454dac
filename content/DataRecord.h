// The data-record codec: plain records to and from JSON objects, one key per public field under
// its exact name, lists as arrays, nested records as objects.
//
// A record lists its fields once, in declaration order:
//
//   struct MyURL {
//     int Type = 0;
//     std::string URL;
//     template <class V> void Fields(V& v) { v("Type", Type); v("URL", URL); }
//   };
//
// Decoding starts from a default-constructed record, so a missing key (or a null value) keeps the
// constructor's default; unknown keys are ignored. A value of the wrong kind, an integer out of
// the field's range or malformed JSON makes the whole decode fail: the caller gets no record and
// an error text, never an exception. Encoding writes the fields in declaration order
// (ordered_json), so the text round-trips and reads the same as the table files.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace VelHelper::record {

using Json = nlohmann::ordered_json;

// Why a decode failed: Argument for an empty input, Parse for anything else.
enum class DecodeErrorKind { None = 0, Argument = 1, Parse = 2 };

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::None;
  std::string message;
};

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A visitor that touches nothing; it only tells records apart from other types.
struct FieldProbe {
  template <class X>
  void operator()(const char*, X&) {}
};

template <class T>
concept Record = requires(T& t, FieldProbe& p) { t.Fields(p); };

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
void ReadValue(const Json& j, T& out, const std::string& where);

template <class T>
Json WriteValue(const T& v);

struct Reader {
  const Json& obj;
  std::string where;
  template <class X>
  void operator()(const char* key, X& field) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return;  // missing keys keep the default
    ReadValue(*it, field, where.empty() ? std::string(key) : where + "." + key);
  }
};

struct Writer {
  Json& obj;
  template <class X>
  void operator()(const char* key, X& field) {
    obj[key] = WriteValue(field);
  }
};

template <class T>
void ReadValue(const Json& j, T& out, const std::string& where) {
  if constexpr (std::is_same_v<T, bool>) {
    if (j.is_boolean()) out = j.get<bool>();
    else if (j.is_number_integer()) out = j.get<long long>() != 0;
    else throw RecordError(where + ": expected a boolean");
  } else if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    U u{};
    ReadValue(j, u, where);
    out = static_cast<T>(u);
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      auto v = j.get<unsigned long long>();
      if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
        throw RecordError(where + ": number out of range");
      out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
      auto v = j.get<long long>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0 || static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
          throw RecordError(where + ": number out of range");
      } else {
        if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max()))
          throw RecordError(where + ": number out of range");
      }
      out = static_cast<T>(v);
    } else {
      throw RecordError(where + ": expected an integer");
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) throw RecordError(where + ": expected a number");
    out = static_cast<T>(j.get<double>());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) throw RecordError(where + ": expected a text");
    out = j.get<std::string>();
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) throw RecordError(where + ": expected a list");
    T list;
    list.reserve(j.size());
    size_t i = 0;
    for (const Json& e : j) {
      typename T::value_type item{};
      ReadValue(e, item, where + "[" + std::to_string(i++) + "]");
      list.push_back(std::move(item));
    }
    out = std::move(list);
  } else {
    static_assert(Record<T>, "field type not supported by the record codec");
    if (!j.is_object()) throw RecordError(where + ": expected an object");
    T rec{};
    Reader r{j, where};
    rec.Fields(r);
    out = std::move(rec);
  }
}

template <class T>
Json WriteValue(const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(v);
  } else if constexpr (std::is_enum_v<T>) {
    return Json(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (IsVector<T>::value) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(WriteValue(e));
    return a;
  } else {
    static_assert(Record<T>, "field type not supported by the record codec");
    Json o = Json::object();
    Writer w{o};
    const_cast<T&>(v).Fields(w);  // the writer only reads the fields
    return o;
  }
}

// Drops a UTF-8 byte-order mark.
inline std::string_view StripBom(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  return text;
}

}  // namespace detail

// Decodes a record from a parsed JSON value.
template <Record T>
std::optional<T> DecodeRecordJson(const Json& j, DecodeError* error = nullptr) {
  try {
    T rec{};
    detail::ReadValue(j, rec, "");
    return rec;
  } catch (const std::exception& e) {
    if (error) *error = {DecodeErrorKind::Parse, e.what()};
    return std::nullopt;
  }
}

// Decodes a record from JSON text (a UTF-8 byte-order mark is skipped). An empty text is an
// argument error; malformed JSON or a field of the wrong kind is a parse error.
template <Record T>
std::optional<T> DecodeRecord(std::string_view text, DecodeError* error = nullptr) {
  text = detail::StripBom(text);
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    if (error) *error = {DecodeErrorKind::Argument, "JSON parse error: empty text"};
    return std::nullopt;
  }
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    if (error) *error = {DecodeErrorKind::Parse, "JSON parse error: malformed text"};
    return std::nullopt;
  }
  return DecodeRecordJson<T>(j, error);
}

template <Record T>
Json EncodeRecord(const T& rec) {
  return detail::WriteValue(rec);
}

template <Record T>
std::string RecordToText(const T& rec) {
  return EncodeRecord(rec).dump();
}

}  // namespace VelHelper::record
