/*
 * Turns values and date-times into text by composite, numeric and calendar patterns. FormatList
 * calls TryFormatList, which parses the items and hands each argument to FormatValue; that chooses
 * between a standard letter format and a custom pattern. Both number paths first convert the value
 * to a Decimal, a string of decimal digits with an exponent, so rounding, padding and grouping
 * work on characters instead of binary fractions. The date half rests on two day-count
 * conversions, which the DateTime accessors and FormatDateTime share. Nothing here keeps mutable
 * state between calls.
 */
#include "core/Format.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/LOG.h"

namespace VelHelper {
namespace {

// Largest padding a format item may ask for (alignment, precision): keeps script texts from
// requesting huge allocations.
constexpr int kMaxWidth = 10000;
constexpr int kMaxPrecision = 99;

// A non-negative decimal value 0.d1d2d3... x 10^exp; `digits` has no leading zeros, empty for 0.
struct Decimal {
  // The sign is stored apart from the digits and can remain set on a zero, so code that writes a
  // minus also checks IsZero. Examples of the layout: 123.45 is digits "12345" with exp 3, and
  // 0.05 is digits "5" with exp -1.
  bool neg = false;
  std::string digits;
  int exp = 0;
  bool IsZero() const { return digits.empty(); }
};

// Restores the normal form after digits change. Dropping a leading zero moves the point, so exp
// falls with it; dropping trailing zeros leaves exp alone because it counts from the front. Digits
// "0050" with exp 4 become "5" with exp 2, still 50.
void TrimDecimal(Decimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) { d.digits.clear(); d.exp = 0; return; }
  if (lead > 0) { d.digits.erase(0, lead); d.exp -= static_cast<int>(lead); }
  size_t last = d.digits.find_last_not_of('0');
  d.digits.resize(last + 1);
}

Decimal FromUnsigned(unsigned long long v, bool neg) {
  Decimal d;
  d.neg = neg;
  d.digits = std::to_string(v);
  // With the point after the last digit, exp equals the digit count: 1200 gives "1200" with exp 4,
  // trimmed to "12" with exp 4.
  d.exp = static_cast<int>(d.digits.size());
  TrimDecimal(d);
  return d;
}

Decimal FromInteger(long long v) {
  // The negation happens in unsigned arithmetic because the smallest long long has no positive
  // counterpart and negating it directly would overflow.
  unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  return FromUnsigned(mag, v < 0);
}

// Digits of a finite floating value with `sig` significant digits (0: shortest round trip).
template <typename F>
Decimal FromFloating(F v, int sig) {
  Decimal d;
  d.neg = std::signbit(v);
  F a = std::fabs(v);
  if (a == 0) return d;
  // Room for the longest text: a leading digit, the point, kMaxPrecision - 1 more digits and
  // the exponent ("e+308"); a precision of G73 or more did not fit 64 bytes.
  char buf[kMaxPrecision + 16];
  std::to_chars_result r;
  if (sig <= 0) {
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  } else {
    // Scientific notation puts one digit before the point, so `sig` significant digits need a
    // precision of sig - 1.
    r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, std::min(sig, kMaxPrecision) - 1);
  }
  if (r.ec != std::errc()) return d;
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int ex = std::atoi(s.c_str() + e + 1);
  for (char c : mant)
    if (c != '.') d.digits.push_back(c);
  // The text has its point after the first digit while Decimal has it before, hence the extra one:
  // 150 is written as 1.5e+02 and becomes digits "15" with exp 3.
  d.exp = ex + 1;
  TrimDecimal(d);
  if (d.IsZero()) d.neg = std::signbit(v);
  return d;
}

// Rounds half away from zero so that `frac` digits remain after the decimal point.
void RoundFraction(Decimal& d, int frac) {
  if (d.IsZero()) return;
  // Counts from the first digit, so it can be negative when that digit lies beyond the last kept
  // place. 0.05 rounded to no fraction digits has exp -1 and keep -1, which becomes zero without
  // looking at any digit.
  long long keep = static_cast<long long>(d.exp) + frac;  // digits kept
  if (keep >= static_cast<long long>(d.digits.size())) return;
  if (keep < 0) { d.digits.clear(); d.exp = 0; return; }
  // Only the first dropped digit decides. For 2.675 at two places keep is 3, the digit there is 5,
  // and "267" goes up to "268".
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    long long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') { d.digits[static_cast<size_t>(i)] = '0'; --i; }
    // All kept digits were nines, or none were kept, so the carry creates a new leading digit and
    // exp grows. 9.996 at two places goes from "999" to "1000" with exp 2, which is 10; 0.5 at
    // zero places becomes 1.
    if (i < 0) { d.digits.insert(d.digits.begin(), '1'); d.exp += 1; }
    else d.digits[static_cast<size_t>(i)] += 1;
  }
  TrimDecimal(d);
}

// Rounds half away from zero to `sig` significant digits.
void RoundSignificant(Decimal& d, int sig) {
  if (d.IsZero() || sig <= 0) return;
  // The fraction count may be negative, which rounds left of the point: 1234 to two significant
  // digits passes -2, keeps two digits and yields 1200.
  RoundFraction(d, sig - d.exp);
}

// Returns an empty text for values below one, leaving each caller to decide whether a "0" is
// written. Zeros trimmed from the end are put back here: "5" with exp 3 gives "500".
std::string IntegerPart(const Decimal& d) {
  if (d.IsZero() || d.exp <= 0) return "";
  std::string s = d.digits.substr(0, std::min<size_t>(d.digits.size(), static_cast<size_t>(d.exp)));
  s.append(static_cast<size_t>(d.exp) - s.size(), '0');
  return s;
}

// Exactly `frac` fraction digits (the value must already be rounded to them).
std::string FractionPart(const Decimal& d, int frac) {
  std::string s;
  s.reserve(static_cast<size_t>(frac));
  for (int i = 0; i < frac; ++i) {
    // A negative index stands for a zero between the point and the first stored digit, and an
    // index past the end for a trimmed zero. 0.05 with two places reads index -1 as '0' and index
    // 0 as '5'.
    long long idx = static_cast<long long>(d.exp) + i;
    char c = (idx >= 0 && idx < static_cast<long long>(d.digits.size())) ? d.digits[static_cast<size_t>(idx)] : '0';
    s.push_back(c);
  }
  return s;
}

std::string Group(const std::string& intDigits) {
  std::string out;
  int n = static_cast<int>(intDigits.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes in wherever the number of digits still to come is a multiple of three:
    // "1234567" gets one before index 1 and one before index 4, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(intDigits[static_cast<size_t>(i)]);
  }
  return out;
}

std::string FixedText(Decimal d, int frac, bool group) {
  // Rounding must come before the integer part is read, since a carry can lengthen it, and before
  // the sign test, since a value rounded to zero loses its minus: -0.001 with two places prints
  // "0.00".
  RoundFraction(d, frac);
  std::string ip = IntegerPart(d);
  if (ip.empty()) ip = "0";
  if (group) ip = Group(ip);
  std::string out;
  if (d.neg && !d.IsZero()) out.push_back('-');
  out += ip;
  if (frac > 0) { out.push_back('.'); out += FractionPart(d, frac); }
  return out;
}

std::string ExponentText(int e, int minDigits, bool plusSign) {
  std::string out;
  if (e < 0) out.push_back('-');
  else if (plusSign) out.push_back('+');
  std::string digits = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - digits.size(), '0');
  return out + digits;
}

std::string ScientificText(Decimal d, int fracDigits, char eChar, int expDigits) {
  // One digit stands before the point, so the significant digits are one more than the fraction
  // digits. 1234.5 with two fraction digits rounds to "123" and prints as 1.23E+003.
  RoundSignificant(d, fracDigits + 1);
  std::string out;
  if (d.neg && !d.IsZero()) out.push_back('-');
  std::string digits = d.digits.empty() ? "0" : d.digits;
  // Pads digits that trimming removed, so the fraction has its full length.
  digits.resize(static_cast<size_t>(fracDigits) + 1, '0');
  out.push_back(digits[0]);
  if (fracDigits > 0) { out.push_back('.'); out.append(digits, 1, std::string::npos); }
  out.push_back(eChar);
  // Decimal's exponent is one higher than the scientific one; zero has no leading digit and is
  // written with exponent 0.
  out += ExponentText(d.IsZero() ? 0 : d.exp - 1, expDigits, true);
  return out;
}

// General form: fixed notation unless the exponent is below -5 or reaches `limit`.
std::string GeneralText(Decimal d, int sig, int limit, char eChar) {
  // A `sig` of 0 means the digits are used as they came. Rounding precedes the choice of notation
  // because a carry can raise the exponent to the limit.
  if (sig > 0) RoundSignificant(d, sig);
  if (d.IsZero()) return "0";
  int e10 = d.exp - 1;
  std::string out;
  if (d.neg) out.push_back('-');
  // Both bounds are exclusive. 0.0001 has exponent -4 and stays fixed, while 0.00001 has exponent
  // -5 and prints as 1E-05.
  if (e10 > -5 && e10 < limit) {
    std::string ip = IntegerPart(d);
    out += ip.empty() ? "0" : ip;
    // The number of stored digits behind the point, including zeros that follow it directly: 12.5
    // gives 3 - 2 = 1, and 0.05 gives 1 - (-1) = 2.
    int frac = static_cast<int>(d.digits.size()) - d.exp;
    if (frac > 0) { out.push_back('.'); out += FractionPart(d, frac); }
    return out;
  }
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) { out.push_back('.'); out.append(d.digits, 1, std::string::npos); }
  out.push_back(eChar);
  out += ExponentText(e10, 2, true);
  return out;
}

enum class Kind { Null, Bool, Signed, Unsigned, Double, Float, Text };

// The case numbers follow the order of the alternatives in FormatArg::Value; reordering that
// variant requires the same change here.
Kind KindOf(const FormatArg::Value& v) {
  switch (v.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2: return Kind::Signed;
    case 3: return Kind::Unsigned;
    case 4: return Kind::Double;
    case 5: return Kind::Float;
    default: return Kind::Text;
  }
}

bool IsInteger(Kind k) { return k == Kind::Signed || k == Kind::Unsigned; }

// `floatSig` matters for floating values only, integers keep all their digits. Null, bool and text
// yield zero.
Decimal ToDecimal(const FormatArg::Value& v, int floatSig) {
  switch (KindOf(v)) {
    case Kind::Signed: return FromInteger(std::get<long long>(v));
    case Kind::Unsigned: return FromUnsigned(std::get<unsigned long long>(v), false);
    case Kind::Double: return FromFloating(std::get<double>(v), floatSig);
    case Kind::Float: return FromFloating(std::get<float>(v), floatSig);
    default: return Decimal{};
  }
}

// Precision used for the digits of floating values in fixed formats.
int FloatPrecision(Kind k) { return k == Kind::Float ? 7 : 15; }

// Has to run before ToDecimal, since NaN and infinity have no decimal digits. When it returns true
// `out` holds the finished text and the pattern is ignored; otherwise `out` is untouched.
bool NonFinite(const FormatArg::Value& v, std::string& out) {
  double x;
  if (KindOf(v) == Kind::Double) x = std::get<double>(v);
  else if (KindOf(v) == Kind::Float) x = std::get<float>(v);
  else return false;
  if (std::isnan(x)) { out = "NaN"; return true; }
  if (std::isinf(x)) { out = x < 0 ? "-Infinity" : "Infinity"; return true; }
  return false;
}

// Returns false for an unknown letter and for D or X on a non-integer. The case of the letter
// matters only for X, whose digits follow it, and for the exponent mark of E and G.
bool StandardFormat(const FormatArg::Value& v, char letter, int prec, bool hasPrec, std::string& out) {
  Kind k = KindOf(v);
  char up = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  switch (up) {
    case 'D': {
      if (!IsInteger(k)) return false;
      Decimal d = ToDecimal(v, 0);
      std::string digits = d.IsZero() ? "0" : IntegerPart(d);
      // Precision is a minimum digit count that leaves the sign out, so D5 turns -42 into
      // "-00042".
      if (static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      out = (d.neg ? "-" : "") + digits;
      return true;
    }
    case 'X': {
      if (!IsInteger(k)) return false;
      unsigned long long u;
      if (k == Kind::Signed) {
        long long s = std::get<long long>(v);
        // FormatArg widens every signed integer to long long, so the original width is gone.
        // Negative values that fit 32 bits are printed as 32-bit ones: -1 gives FFFFFFFF, while
        // anything below that range gives 16 digits.
        u = (s < 0 && s >= std::numeric_limits<int32_t>::min()) ? static_cast<uint32_t>(s) : static_cast<unsigned long long>(s);
      } else {
        u = std::get<unsigned long long>(v);
      }
      char buf[32];
      std::snprintf(buf, sizeof buf, letter == 'X' ? "%llX" : "%llx", u);
      out = buf;
      if (static_cast<int>(out.size()) < prec) out.insert(0, static_cast<size_t>(prec) - out.size(), '0');
      return true;
    }
    case 'F':
    case 'N':
    case 'P': {
      if (NonFinite(v, out)) return true;
      Decimal d = ToDecimal(v, FloatPrecision(k));
      int frac = hasPrec ? prec : 2;
      if (up == 'P') {
        // Raising the exponent by two multiplies by 100 without arithmetic on the digits: 0.256
        // prints as "25.60 %" with the default two places.
        if (!d.IsZero()) d.exp += 2;
        out = FixedText(d, frac, true) + " %";
      } else {
        out = FixedText(d, frac, up == 'N');
      }
      return true;
    }
    case 'E': {
      if (NonFinite(v, out)) return true;
      Decimal d = ToDecimal(v, k == Kind::Float ? 9 : 17);
      out = ScientificText(d, hasPrec ? prec : 6, letter, 3);
      return true;
    }
    case 'G':
    case 'R': {
      if (NonFinite(v, out)) return true;
      char eChar = letter == 'g' ? 'e' : 'E';
      if (IsInteger(k)) {
        Decimal d = ToDecimal(v, 0);
        // Without a precision the limit of 100 exceeds any 64-bit integer's length, so no exponent
        // appears. With G2, 1234 rounds to 1200, its exponent 3 reaches the limit 2, and the text
        // is 1.2E+03.
        out = GeneralText(d, hasPrec && up == 'G' ? prec : 0, hasPrec && up == 'G' && prec > 0 ? prec : 100, eChar);
        return true;
      }
      // Applies to shortest round-trip text: a double of 1e14 is still written out in full, while
      // 1e15 becomes 1E+15. R always takes this path for floating values, whatever precision was
      // given.
      int limit = k == Kind::Float ? 7 : 15;
      if (up == 'G' && hasPrec && prec > 0) {
        out = GeneralText(ToDecimal(v, prec), prec, prec, eChar);
      } else {
        out = GeneralText(ToDecimal(v, 0), 0, limit, eChar);
      }
      return true;
    }
    default:
      return false;
  }
}

// ---- Custom numeric formats ----------------------------------------------------------------
// '0' and '#' placeholders, '.', ',' (grouping or scaling), '%', quoted literals, backslash
// escapes, and up to three ';' sections (positive, negative, zero).

struct CustomToken {
  enum Type { IntPh, FracPh, Point, Literal } type;
  char ph;  // the placeholder character of IntPh and FracPh
  std::string text;
};

// One section of a custom pattern, read into tokens and the counts the layout needs.
struct CustomSection {
  std::vector<CustomToken> tokens;
  bool seenPoint = false;
  bool grouping = false;  // a ',' between integer placeholders
  int percent = 0;        // each '%' multiplies by 100
  int scaleCommas = 0;    // each ',' right before the point (or the end) divides by 1000
  int intCount = 0;       // integer placeholders
  int fracMax = 0;        // fraction placeholders
  int fracMin = 0;        // fraction digits up to the last '0' placeholder
  int firstZero = -1;     // index of the first '0' integer placeholder, -1 when none
};

// Splits the pattern at unquoted ';'. False when a quote is left open.
bool SplitSections(std::string_view pattern, std::vector<std::string_view>& sections) {
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote) { if (c == quote) quote = 0; continue; }
    // Skips the escaped character too, so that an escaped quote or semicolon has no effect on the
    // split.
    if (c == '\\') { ++i; continue; }
    if (c == '\'' || c == '"') { quote = c; continue; }
    if (c == ';') { sections.push_back(pattern.substr(start, i - start)); start = i + 1; }
  }
  if (quote) return false;
  // Runs even for an empty remainder, so success means at least one section, which PickSection
  // relies on. The sections are views into the pattern and must not outlive it.
  sections.push_back(pattern.substr(start));
  return true;
}

// The section for the value; `signFromSection` is set when the negative section is taken (it
// writes its own sign, if any).
std::string_view PickSection(const Decimal& value, const std::vector<std::string_view>& sections,
                             bool& signFromSection) {
  // An empty negative or zero section counts as absent and the first one is used; a negative value
  // then gets its minus from CustomFormat. Sections past the third are never chosen.
  if (value.neg && !value.IsZero() && sections.size() >= 2 && !sections[1].empty()) {
    signFromSection = true;
    return sections[1];
  }
  if (value.IsZero() && sections.size() >= 3 && !sections[2].empty()) return sections[2];
  return sections[0];
}

// Reads one section into tokens and counts its placeholders. False on an open quote or a
// trailing backslash.
bool ReadSection(std::string_view section, CustomSection& s) {
  // The meaning of a comma is known only from what follows, so commas are held back. Another
  // integer placeholder turns them into grouping, as in "#,##0"; the point or the end turns them
  // into scaling, as in "0,,". Commas before the first placeholder have no effect.
  int pendingCommas = 0;
  bool intPhSeen = false;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '\'' || c == '"') {
      size_t end = section.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      s.tokens.push_back({CustomToken::Literal, 0, std::string(section.substr(i + 1, end - i - 1))});
      i = end;
    } else if (c == '\\') {
      if (i + 1 >= section.size()) return false;
      s.tokens.push_back({CustomToken::Literal, 0, std::string(1, section[++i])});
    } else if (c == '0' || c == '#') {
      if (s.seenPoint) {
        s.tokens.push_back({CustomToken::FracPh, c, {}});
      } else {
        if (pendingCommas > 0 && intPhSeen) s.grouping = true;
        pendingCommas = 0;
        intPhSeen = true;
        s.tokens.push_back({CustomToken::IntPh, c, {}});
      }
    } else if (c == '.' && !s.seenPoint) {
      s.seenPoint = true;
      s.scaleCommas += pendingCommas;
      pendingCommas = 0;
      s.tokens.push_back({CustomToken::Point, 0, {}});
    } else if (c == ',' && !s.seenPoint) {
      ++pendingCommas;
    } else if (c == '%') {
      ++s.percent;
      s.tokens.push_back({CustomToken::Literal, 0, "%"});
    } else {
      // Besides ordinary characters, this takes a second point and any comma after the first
      // point, which are copied as text.
      s.tokens.push_back({CustomToken::Literal, 0, std::string(1, c)});
    }
  }
  if (!s.seenPoint) s.scaleCommas += pendingCommas;

  for (const CustomToken& t : s.tokens) {
    if (t.type == CustomToken::IntPh) {
      if (t.ph == '0' && s.firstZero < 0) s.firstZero = s.intCount;
      ++s.intCount;
    } else if (t.type == CustomToken::FracPh) {
      ++s.fracMax;
      // Holds the position of the latest '0', so the last one wins: "0.0#0#" ends with fracMin 3
      // and fracMax 4, and only the fourth digit is optional.
      if (t.ph == '0') s.fracMin = s.fracMax;
    }
  }
  return true;
}

// The integer and fraction digits of the (scaled and rounded) value as the section asks for
// them: zero-padded to its '0' placeholders, optional fraction zeros dropped, grouped.
void SectionDigits(const Decimal& value, const CustomSection& s, std::string& intDigits, std::string& fracDigits) {
  intDigits = IntegerPart(value);
  // Every placeholder from the first '0' onward requires a digit, even a '#': "#00#" has four
  // placeholders with the first '0' at index 1, so at least three digits appear.
  int minInt = s.firstZero >= 0 ? s.intCount - s.firstZero : 0;
  if (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(0, static_cast<size_t>(minInt) - intDigits.size(), '0');
  fracDigits = FractionPart(value, s.fracMax);
  while (static_cast<int>(fracDigits.size()) > s.fracMin && fracDigits.back() == '0') fracDigits.pop_back();
  // Grouping follows the padding, so added zeros get separators as well: 12 under "0,000" is
  // padded to "0012" and becomes "0,012".
  if (s.grouping) intDigits = Group(intDigits);
}

// Places the digits into the section's tokens: integer digits beyond the placeholders go before
// the first one; a grouped integer part is written whole at the first placeholder. A section
// without placeholders prints only its literals.
std::string LayOut(const CustomSection& s, const std::string& intDigits, const std::string& fracDigits) {
  std::string body;
  int intSeen = 0, fracSeen = 0;
  bool intEmitted = false;
  int L = static_cast<int>(intDigits.size());
  for (const CustomToken& t : s.tokens) {
    switch (t.type) {
      case CustomToken::IntPh:
        if (s.grouping) {
          if (!intEmitted) body += intDigits;
          intEmitted = true;
        } else {
          // Surplus leading digits are written at the first placeholder. 12345 under "00-00" has
          // one digit too many, so "1" goes out first and the placeholders take 2, 3, 4 and 5,
          // giving "123-45".
          if (intSeen == 0 && L > s.intCount) body.append(intDigits, 0, static_cast<size_t>(L - s.intCount));
          int idx = L - s.intCount + intSeen;
          // A negative index means the number is shorter than the placeholders, and the unused '#'
          // prints nothing: 7 under "##0" skips two places.
          if (idx >= 0) body.push_back(intDigits[static_cast<size_t>(idx)]);
          intEmitted = true;
        }
        ++intSeen;
        break;
      case CustomToken::FracPh:
        if (fracSeen < static_cast<int>(fracDigits.size())) body.push_back(fracDigits[static_cast<size_t>(fracSeen)]);
        ++fracSeen;
        break;
      case CustomToken::Point:
        // With no integer placeholder before the point the whole integer part is written here, so
        // 12.5 under ".00" gives "12.50".
        if (!intEmitted) { body += intDigits; intEmitted = true; }
        // Drops the point when no fraction digits are left, so 3 under "0.##" prints "3".
        if (!fracDigits.empty()) body.push_back('.');
        break;
      case CustomToken::Literal:
        body += t.text;
        break;
    }
  }
  return body;
}

bool CustomFormat(const FormatArg::Value& v, std::string_view pattern, std::string& out) {
  if (NonFinite(v, out)) return true;
  Kind k = KindOf(v);
  Decimal value = ToDecimal(v, IsInteger(k) ? 0 : FloatPrecision(k));

  std::vector<std::string_view> sections;
  if (!SplitSections(pattern, sections)) return false;
  bool signFromSection = false;
  CustomSection section;
  if (!ReadSection(PickSection(value, sections, signFromSection), section)) return false;

  // Scaling has to precede rounding, because the placeholders describe the scaled number: 0.1234
  // under "0.0%" becomes 12.34 and then 12.3, while 1234567 under "0,," becomes 1.234567 and then
  // 1.
  if (!value.IsZero()) value.exp += 2 * section.percent - 3 * section.scaleCommas;
  RoundFraction(value, section.fracMax);
  std::string intDigits, fracDigits;
  SectionDigits(value, section, intDigits, fracDigits);

  out.clear();
  // The automatic minus stands before the whole section, literals included, so -5 under "$0"
  // prints "-$5". A value that rounded to zero gets none.
  if (value.neg && !value.IsZero() && !signFromSection) out.push_back('-');
  out += LayOut(section, intDigits, fracDigits);
  return true;
}

std::string PlainText(const FormatArg::Value& v) {
  switch (KindOf(v)) {
    case Kind::Null: return "";
    case Kind::Bool: return std::get<bool>(v) ? "True" : "False";
    case Kind::Text: return std::get<std::string>(v);
    default: {
      std::string out;
      StandardFormat(v, 'G', 0, false, out);
      return out;
    }
  }
}

}  // namespace

std::string FormatArg::ToString() const { return PlainText(value_); }

bool FormatValue(const FormatArg& arg, std::string_view pattern, std::string& out) {
  const auto& v = arg.value();
  Kind k = KindOf(v);
  // Null, booleans and text ignore any pattern instead of failing.
  if (pattern.empty() || k == Kind::Null || k == Kind::Bool || k == Kind::Text) {
    out = PlainText(v);
    return true;
  }
  // Standard format: one letter and up to two digits of precision.
  char c0 = pattern[0];
  bool letter = (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z');
  if (letter && pattern.size() <= 3) {
    bool digitsOnly = true;
    for (size_t i = 1; i < pattern.size(); ++i)
      if (pattern[i] < '0' || pattern[i] > '9') digitsOnly = false;
    // A letter followed only by digits is committed to the standard path: an unknown one such as
    // "Q2" fails instead of being read as literal text. A short pattern such as "abc" goes on to
    // CustomFormat.
    if (digitsOnly) {
      int prec = 0;
      for (size_t i = 1; i < pattern.size(); ++i) prec = prec * 10 + (pattern[i] - '0');
      if (prec > kMaxPrecision) return false;
      return StandardFormat(v, c0, prec, pattern.size() > 1, out);
    }
  }
  return CustomFormat(v, pattern, out);
}

bool TryFormatList(std::string_view fmt, const FormatArgs& args, std::string& out) {
  // Text collects here and moves to `out` only after the last item succeeded, which keeps `out`
  // untouched on failure.
  std::string result;
  result.reserve(fmt.size() + 16);
  size_t i = 0, n = fmt.size();
  while (i < n) {
    char c = fmt[i];
    if (c == '}') {
      if (i + 1 < n && fmt[i + 1] == '}') { result.push_back('}'); i += 2; continue; }
      return false;
    }
    if (c != '{') { result.push_back(c); ++i; continue; }
    if (i + 1 < n && fmt[i + 1] == '{') { result.push_back('{'); i += 2; continue; }
    ++i;
    // Index.
    while (i < n && fmt[i] == ' ') ++i;
    // The index is mandatory, so "{}" and "{name}" are rejected.
    if (i >= n || fmt[i] < '0' || fmt[i] > '9') return false;
    long long index = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      index = index * 10 + (fmt[i] - '0');
      // Checked after each digit, so a long run of digits cannot overflow the number.
      if (index > 1000000) return false;
      ++i;
    }
    while (i < n && fmt[i] == ' ') ++i;
    // Alignment.
    long long align = 0;
    if (i < n && fmt[i] == ',') {
      ++i;
      while (i < n && fmt[i] == ' ') ++i;
      bool left = false;
      if (i < n && fmt[i] == '-') { left = true; ++i; }
      if (i >= n || fmt[i] < '0' || fmt[i] > '9') return false;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        align = align * 10 + (fmt[i] - '0');
        if (align > kMaxWidth) return false;
        ++i;
      }
      while (i < n && fmt[i] == ' ') ++i;
      // A negative alignment means left-aligned; its absolute value is the minimum width, and
      // longer text is never cut.
      if (left) align = -align;
    }
    // Format specifier.
    std::string pattern;
    if (i < n && fmt[i] == ':') {
      ++i;
      // The specifier ends at the first closing brace, so it cannot contain a brace, not even
      // inside quotes.
      while (i < n && fmt[i] != '}') {
        if (fmt[i] == '{') return false;
        pattern.push_back(fmt[i]);
        ++i;
      }
    }
    if (i >= n || fmt[i] != '}') return false;
    ++i;
    if (index >= static_cast<long long>(args.size())) return false;
    std::string piece;
    if (!FormatValue(args[static_cast<size_t>(index)], pattern, piece)) return false;
    long long width = align < 0 ? -align : align;
    // Pad by characters (UTF-8 continuation bytes do not count).
    long long chars = 0;
    for (unsigned char ch : piece)
      if ((ch & 0xC0) != 0x80) ++chars;
    if (chars < width) {
      // "é" takes two bytes in UTF-8 but counts as one character, so an alignment of 5 adds four
      // spaces.
      std::string pad(static_cast<size_t>(width - chars), ' ');
      piece = align < 0 ? piece + pad : pad + piece;
    }
    result += piece;
  }
  out = std::move(result);
  return true;
}

std::string FormatList(std::string_view fmt, const FormatArgs& args) {
  std::string out;
  if (TryFormatList(fmt, args, out)) return out;
  LOG::LogErrorAlways("Format: bad format text (" + std::to_string(args.size()) + " arguments): " + std::string(fmt));
  return std::string(fmt);
}

// ---- Date-times -------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February therefore belong to the year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. The month term is 0 for March and 11 for February, and the 153/5 slope
  // reproduces the alternating month lengths: April gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves the origin from 1 March of year 0 to
  // 1970-01-01. For that date the sum is 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365, otherwise late days of the era
  // would land in the wrong year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year.
  y = static_cast<int>(yy + (m <= 2));
}

// Rounds toward negative infinity, unlike plain division, so moments before 1970 fall on the right
// day: -1 ms gives day -1, and FloorMod gives 86399999, the last millisecond of that day.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
long long FloorMod(long long a, long long b) { return a - FloorDiv(a, b) * b; }

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The width counts digits only; a minus sign comes on top.
std::string Pad(long long v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

}  // namespace

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The parts are summed without range checks, so an excess carries over: hour 24 is midnight of
  // the next day.
  return DateTime{((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + millisecond};
}

// The date is not cached, so Year, Month and Day each repeat the full conversion; FormatDateTime
// converts once and uses all three results.
int DateTime::Year() const { int y, m, d; CivilFromDays(FloorDiv(ms, 86400000), y, m, d); return y; }
int DateTime::Month() const { int y, m, d; CivilFromDays(FloorDiv(ms, 86400000), y, m, d); return m; }
int DateTime::Day() const { int y, m, d; CivilFromDays(FloorDiv(ms, 86400000), y, m, d); return d; }
int DateTime::Hour() const { return static_cast<int>(FloorMod(ms, 86400000) / 3600000); }
int DateTime::Minute() const { return static_cast<int>(FloorMod(ms, 3600000) / 60000); }
int DateTime::Second() const { return static_cast<int>(FloorMod(ms, 60000) / 1000); }
int DateTime::Millisecond() const { return static_cast<int>(FloorMod(ms, 1000)); }
// Day 0 was a Thursday, index 4 when Sunday is 0.
int DateTime::DayOfWeek() const { return static_cast<int>(FloorMod(FloorDiv(ms, 86400000) + 4, 7)); }
// A millisecond has 10000 ticks, and the constant is the 719162 days from 0001-01-01 to 1970-01-01
// in ticks.
long long DateTime::Ticks() const { return ms * 10000LL + 621355968000000000LL; }

std::string FormatDateTime(const DateTime& t, std::string_view fmt) {
  std::string_view f = fmt;
  if (f.empty()) f = "MM/dd/yyyy HH:mm:ss";
  // A single letter is first looked up as a standard format and expanded to a custom one. Letters
  // not in the table, such as "H", stay as they are and are read as custom specifiers.
  if (f.size() == 1) {
    switch (f[0]) {
      case 'd': f = "MM/dd/yyyy"; break;
      case 'D': f = "dddd, dd MMMM yyyy"; break;
      case 't': f = "HH:mm"; break;
      case 'T': f = "HH:mm:ss"; break;
      case 'f': f = "dddd, dd MMMM yyyy HH:mm"; break;
      case 'F': f = "dddd, dd MMMM yyyy HH:mm:ss"; break;
      case 'g': f = "MM/dd/yyyy HH:mm"; break;
      case 'G': f = "MM/dd/yyyy HH:mm:ss"; break;
      case 's': f = "yyyy'-'MM'-'dd'T'HH':'mm':'ss"; break;
      case 'u': f = "yyyy'-'MM'-'dd HH':'mm':'ss'Z'"; break;
      case 'M': case 'm': f = "MMMM dd"; break;
      case 'Y': case 'y': f = "yyyy MMMM"; break;
      case 'O': case 'o': f = "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffff"; break;
      case 'R': case 'r': f = "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'"; break;
      default: break;
    }
  }
  int y, mo, d;
  CivilFromDays(FloorDiv(t.ms, 86400000), y, mo, d);
  std::string out;
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    // The length of a run of equal letters selects the form, for example number, short name or
    // full name.
    size_t run = 1;
    while (i + run < f.size() && f[i + run] == c) ++run;
    switch (c) {
      case 'y':
        // One or two letters print the year within its century, more print the full year padded to
        // the run length: 2024 gives "24" for "yy".
        out += run <= 2 ? Pad(y % 100, static_cast<int>(run)) : Pad(y, static_cast<int>(run));
        break;
      case 'M':
        if (run <= 2) out += Pad(mo, static_cast<int>(run));
        else if (run == 3) out += std::string(kMonths[mo - 1]).substr(0, 3);
        else out += kMonths[mo - 1];
        break;
      case 'd':
        if (run <= 2) out += Pad(d, static_cast<int>(run));
        else if (run == 3) out += std::string(kDays[t.DayOfWeek()]).substr(0, 3);
        else out += kDays[t.DayOfWeek()];
        break;
      case 'H': out += Pad(t.Hour(), run >= 2 ? 2 : 1); break;
      // On the 12-hour clock both midnight and noon are written as 12.
      case 'h': { int h = t.Hour() % 12; out += Pad(h == 0 ? 12 : h, run >= 2 ? 2 : 1); break; }
      case 'm': out += Pad(t.Minute(), run >= 2 ? 2 : 1); break;
      case 's': out += Pad(t.Second(), run >= 2 ? 2 : 1); break;
      case 'f':
      case 'F': {
        size_t n = std::min<size_t>(run, 7);
        // Milliseconds supply three digits and the rest are zeros: 45 ms becomes "0450000".
        // Shorter runs cut this text without rounding, so "ff" prints "04".
        std::string frac = Pad(t.Millisecond(), 3) + "0000";
        frac.resize(n);
        if (c == 'F') while (!frac.empty() && frac.back() == '0') frac.pop_back();
        out += frac;
        break;
      }
      case 't':
        out += t.Hour() < 12 ? (run == 1 ? "A" : "AM") : (run == 1 ? "P" : "PM");
        break;
      case '\'':
      case '"': {
        size_t end = f.find(c, i + 1);
        // An unclosed quote takes the rest of the format as literal text.
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        // The position already lies past the closing quote, so the loop continues without adding
        // the run length.
        i = end + 1;
        continue;
      }
      case '\\':
        // The next character is copied as it is; a backslash at the very end prints nothing.
        if (i + 1 < f.size()) out.push_back(f[i + 1]);
        i += 2;
        continue;
      case '%':
        // Prints nothing itself, but makes a lone specifier two characters long and so keeps it
        // out of the standard table: "%d" gives the day number, "d" the whole date.
        i += 1;
        continue;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

DateTime LocalNow() {
  using namespace std::chrono;
  long long nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(FloorDiv(nowMs, 1000));
  std::tm tm{};
  localtime_r(&secs, &tm);
  // tm_gmtoff is the local offset from UTC in seconds, daylight saving included. Adding it to the
  // original count keeps the milliseconds that `secs` dropped.
  return DateTime{nowMs + static_cast<long long>(tm.tm_gmtoff) * 1000};
}

}  // namespace VelHelper
