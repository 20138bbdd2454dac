// The tolerant composite formatter shared by the whole client.
//
// Format texts are composite formats: "{index[,alignment][:format]}" items, "{{" and "}}" for
// literal braces. Numbers take standard formats (D, F, N, G, E, X, P, R with an optional
// precision) or custom ones ("00", "##.##", "#,##0.00", "0.0%"), in the invariant culture.
// A bad format text (unbalanced braces, an index without argument, a format that does not fit
// the argument) is logged as an error and the raw format text is returned: it never throws.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace VelHelper {

// One argument of a composite format. Null prints as an empty text, booleans as True/False.
class FormatArg {
 public:
  using Value = std::variant<std::monostate, bool, long long, unsigned long long, double, float, std::string>;

  FormatArg() = default;
  FormatArg(std::nullptr_t) {}
  FormatArg(bool v) : value_(v) {}
  FormatArg(float v) : value_(v) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(const char* v) { if (v) value_ = std::string(v); }
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) value_ = static_cast<long long>(v);
    else value_ = static_cast<unsigned long long>(v);
  }

  const Value& value() const { return value_; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  // The argument's text as a plain conversion would give it ("{0}").
  std::string ToString() const;

 private:
  Value value_;
};

using FormatArgs = std::vector<FormatArg>;

// Applies a composite format; on a bad format logs an error and returns `fmt` unchanged.
std::string FormatList(std::string_view fmt, const FormatArgs& args);

template <typename... A>
std::string Format(std::string_view fmt, A&&... args) {
  return FormatList(fmt, FormatArgs{FormatArg(std::forward<A>(args))...});
}

// Like FormatList but reports failure instead of logging: false leaves `out` untouched.
bool TryFormatList(std::string_view fmt, const FormatArgs& args, std::string& out);

// Formats one value with one format specifier (the part after ':' in a format item).
// Returns false when the specifier does not fit the value.
bool FormatValue(const FormatArg& arg, std::string_view pattern, std::string& out);

// A calendar date-time in milliseconds since 1970-01-01 00:00:00, with no time zone attached.
struct DateTime {
  long long ms = 0;

  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0);
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Millisecond() const;
  int DayOfWeek() const;  // 0 = Sunday
  // 100-nanosecond ticks since 0001-01-01, the customary tick count of a date-time.
  long long Ticks() const;
  bool SameDay(const DateTime& o) const { return Year() == o.Year() && Month() == o.Month() && Day() == o.Day(); }
};

// Date-time custom formats: yyyy yy MM M dd d HH H hh h mm m ss s fff ff f tt, ddd/dddd,
// MMM/MMMM, quoted literals and backslash escapes; single-letter standard formats d D t T g G s u.
// An empty format gives the general form "MM/dd/yyyy HH:mm:ss".
std::string FormatDateTime(const DateTime& t, std::string_view fmt);

// The current local date-time (wall clock shifted by the device's zone offset).
DateTime LocalNow();

}  // namespace VelHelper
