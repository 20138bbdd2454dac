/*
 * Implements the text, naming, number and pattern helpers that native code and scripts share.
 * Names and display texts go from UTF-8 to UTF-16 and back wherever case, length or single
 * characters matter, so the converters lie beneath much of the rest. Package names join a prefix,
 * a lower-cased name and possibly a language variant, while number texts take their format from a
 * string table. Both tables are reached through installed callbacks, the only state here that
 * changes at run time, kept under one mutex.
 */
#include "core/Helper.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

#include "client_config.h"
#include "core/HelperDetail.h"
#include "core/LOG.h"
#include "engine/ResetHooks.h"
#include "engine/ui/TextMeasurer.h"
#include "engine/lua/LuaError.h"

namespace VelHelper {
namespace {

// Bounds of script-supplied sizes: large enough for any real use, small enough to never
// exhaust memory.
constexpr int kMaxScriptLength = 1 << 20;
// PCRE2 limits for patterns that come from the scripts.
constexpr uint32_t kRegexMatchLimit = 200000;
// Caps nested backtracking. Reaching this limit or the match limit ends the search, which Search
// then reports as no match.
constexpr uint32_t kRegexDepthLimit = 2000;
// In bytes, checked by RegexSuccess before it compiles the pattern.
constexpr size_t kMaxPatternLength = 4096;

// Guards both sources below. Readers copy the function under the lock and call it after release,
// so a source may itself use these helpers without deadlock.
std::mutex g_sources_mutex;
std::function<std::string(int)> g_string_source;
std::function<std::optional<std::string>(const std::string&)> g_localization_source;

// Indexed by the numeric value of AssetType, so the order must follow that enum: 0 is "nu.", 2 is
// "ui.", 14 is "sp.".
const char* const kAssetPrefixes[] = {"nu.", "ba.", "ui.", "ob.", "da.", "te.", "ef.", "sc.",
                                      "so.", "ma.", "eq.", "sd.", "lu.", "at.", "sp."};

// Maps one UTF-16 unit to one unit, so the text keeps its length and surrogate pairs pass through
// unchanged. 0xD7 is the multiplication sign and 0x3A2 is unassigned, hence the two gaps.
char16_t LowerUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;       // Latin-1 capitals
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;      // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;                    // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Adds length, lower-cased first unit and addend, then keeps the low 8 bits. "Ab" with addend 5
// gives 2 + 97 + 5 = 104, and a sum of 322 would give 66. A negative addend works too, because
// unsigned arithmetic wraps. An empty name has no first unit and yields the addend's low byte
// alone.
uint8_t NameByte(std::string_view name, long long addend) {
  std::u16string u = Utf8ToUtf16(name);
  if (u.empty()) return static_cast<uint8_t>(addend & 0xFF);
  unsigned long long sum = static_cast<unsigned long long>(u.size()) + LowerUnit(u[0]) +
                           static_cast<unsigned long long>(addend);
  return static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace

// Reads the lead byte for the sequence length, then adds six bits from each continuation byte.
// Malformed input does not fail; it leaves U+FFFD in the result.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c >> 5) == 0x6) { cp = c & 0x1F; len = 2; }
    else if ((c >> 4) == 0xE) { cp = c & 0x0F; len = 3; }
    else if ((c >> 3) == 0x1E) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    // A sequence cut off by the end of the text becomes a single U+FFFD, and its remaining bytes
    // are dropped.
    if (i + len > s.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Skips only the lead byte, so a good character after it survives: C3 41 gives U+FFFD and then
    // "A".
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += len;
    // Code points above the 16-bit range need two units. U+1F600 less 0x10000 is 0xF600, which
    // splits into D83D and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(0xFFFD);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view u) {
  // Pair the surrogates into code points (a lone one becomes U+FFFD), then encode.
  std::u32string cps;
  cps.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t cp = u[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // is handled as a lone one.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(cp);
  }
  return engine::ui::EncodeUtf8(cps);
}

// Goes through UTF-16, so malformed bytes come back as U+FFFD instead of unchanged.
std::string ToLowerText(std::string_view text) {
  std::u16string u = Utf8ToUtf16(text);
  for (auto& c : u) c = LowerUnit(c);
  return Utf16ToUtf8(u);
}

uint8_t Helper::GetAssetOffsetByName(std::string_view name) {
  return NameByte(name, client_config::ASSET_OFFSET_ADDEND);
}

uint8_t Helper::GetNameKey(std::string_view fileName) {
  // An empty name is only logged. The caller still gets a key, the low byte of the addend.
  if (fileName.empty()) LOG::LogErrorAlways("GetNameKey is NULL");
  return NameByte(fileName, client_config::NAME_KEY_ADDEND);
}

// ---- Parsing helpers -------------------------------------------------------------------

namespace detail {

namespace {
// A fixed ASCII set, so the result does not depend on the locale and bytes of multi-byte
// characters do not count as space.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view TrimSpace(std::string_view t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}
}  // namespace

// Accepts outer white space, one optional sign and then digits only, so "12a", "1 2" and a bare
// "-" give nullopt. A negative value is compared with lo alone and any other with hi alone, so the
// range passed in must include 0.
std::optional<long long> ParseInteger(std::string_view text, long long lo, long long hi) {
  std::string_view t = TrimSpace(text);
  bool neg = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  unsigned long long mag = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tested before the multiplication so that mag cannot wrap. Anything refused here would
    // already be beyond the long long range with its next digit.
    if (mag > (ULLONG_MAX - 9) / 10) return std::nullopt;
    mag = mag * 10 + static_cast<unsigned>(c - '0');
  }
  if (neg) {
    // The negative side reaches one further than the positive. LLONG_MIN has no positive
    // counterpart, so it is chosen directly instead of by negation.
    if (mag > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) return std::nullopt;
    long long v = mag == static_cast<unsigned long long>(LLONG_MAX) + 1ULL ? LLONG_MIN : -static_cast<long long>(mag);
    if (v < lo) return std::nullopt;
    return v;
  }
  if (mag > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
  long long v = static_cast<long long>(mag);
  if (v > hi) return std::nullopt;
  return v;
}

// Same form as ParseInteger but without a minus sign, so even "-0" gives nullopt.
std::optional<unsigned long long> ParseUnsigned(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Includes the digit in the test, which makes the limit exact: 18446744073709551615 is
    // accepted and 18446744073709551616 is refused.
    if (v > (ULLONG_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Keeps empty pieces, so positions stay meaningful: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty piece.
std::vector<std::string> Split(std::string_view text, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would be found at the same place again and again, and the loop would not
  // end.
  if (sep.empty()) { out.emplace_back(text); return out; }
  size_t start = 0;
  while (true) {
    size_t pos = text.find(sep, start);
    if (pos == std::string_view::npos) { out.emplace_back(text.substr(start)); break; }
    out.emplace_back(text.substr(start, pos - start));
    start = pos + sep.size();
  }
  return out;
}

}  // namespace detail

const char* const Helper::ApiURL = client_config::HELPER_API_URL;

// ---- Text sources ------------------------------------------------------------------------

void Helper::SetStringTextSource(std::function<std::string(int id)> source) {
  std::lock_guard<std::mutex> lock(g_sources_mutex);
  g_string_source = std::move(source);
}

void Helper::SetLocalizationNameSource(std::function<std::optional<std::string>(const std::string& name)> source) {
  std::lock_guard<std::mutex> lock(g_sources_mutex);
  g_localization_source = std::move(source);
}

std::string Helper::GetStringText(int id) {
  std::function<std::string(int)> source;
  {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    source = g_string_source;
  }
  return source ? source(id) : std::string();
}

// ---- Package names -----------------------------------------------------------------------

std::string Helper::AssetPreName(int kind) {
  // Kinds can come from scripts as plain integers. Anything outside the table falls back to the
  // prefix of kind 0, which keeps the index in bounds.
  if (kind < 1 || kind > 14) return kAssetPrefixes[0];
  return kAssetPrefixes[kind];
}

std::string Helper::AssetPreName(AssetType kind) { return AssetPreName(static_cast<int>(kind)); }

namespace {

// prefix + lower-cased name + ".kpak", under its language variant when the table names one.
std::string LocalizedAssetName(const std::string& prefix, std::string_view assetName) {
  // Prefix "ui." with "Main" gives "ui.main.kpak". This complete name is the key for the language
  // lookup, and a variant "en" turns it into "_en.ui.main.kpak".
  std::string n = prefix + ToLowerText(assetName) + ".kpak";
  std::function<std::optional<std::string>(const std::string&)> source;
  {
    std::lock_guard<std::mutex> lock(g_sources_mutex);
    source = g_localization_source;
  }
  if (source) {
    if (std::optional<std::string> variant = source(n); variant && !variant->empty()) return "_" + *variant + "." + n;
  }
  return n;
}

}  // namespace

std::string Helper::GetAssetName(AssetType kind, std::string_view assetName) {
  return LocalizedAssetName(AssetPreName(kind), assetName);
}

// The caller names the language here, so the localisation source is not asked. An empty preLan
// gives the plain name.
std::string Helper::GetAssetName(AssetType kind, std::string_view assetName, std::string_view preLan) {
  std::string n = AssetPreName(kind) + ToLowerText(assetName) + ".kpak";
  if (preLan.empty()) return n;
  return "_" + std::string(preLan) + "." + n;
}

std::string Helper::GetAssetNameLua(int kind, std::string_view assetName) {
  return LocalizedAssetName(AssetPreName(kind), assetName);
}

// ---- Bits and numbers --------------------------------------------------------------------

uint32_t Helper::MyBitConvertToUint(const Bytes& value, int startIndex) {
  // The negative test must come first, since the cast would turn it into a huge index. Adding 4 as
  // size_t avoids int overflow near INT_MAX.
  if (startIndex < 0 || static_cast<size_t>(startIndex) + 4 > value.size())
    throw engine::lua::ArgError("MyBitConvertToUint: index " + std::to_string(startIndex) + " outside " +
                                std::to_string(value.size()) + " bytes");
  size_t i = static_cast<size_t>(startIndex);
  // The lowest byte comes first whatever the machine's byte order: 01 02 00 00 gives 513. Each
  // byte is widened before its shift so that the top one does not reach a sign bit.
  return static_cast<uint32_t>(value[i]) | (static_cast<uint32_t>(value[i + 1]) << 8) |
         (static_cast<uint32_t>(value[i + 2]) << 16) | (static_cast<uint32_t>(value[i + 3]) << 24);
}

int Helper::DoubleToInt(double d) {
  // Halves go upward, also below zero: 2.5 gives 3 and -2.5 gives -2. NaN and the limits are dealt
  // with before the cast, because converting an out-of-range double to int is undefined.
  double r = std::floor(d + 0.5);
  if (std::isnan(r)) return 0;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

std::string Helper::IntToString(int source, int length) {
  if (length < 0 || length > 1000) throw engine::lua::ArgError("IntToString: length " + std::to_string(length) + " out of range");
  // Widened so that INT_MIN can be negated. The length counts digits without the sign: -5 with
  // length 3 gives "-005", and longer numbers are not cut.
  long long v = source;
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(digits.size()) < length) digits.insert(0, static_cast<size_t>(length) - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

// Shortens from 10000 up in units of ten thousand, and from 100000000 up in units of a hundred
// million. Type 1 passes the quotient with its fraction, types 0 and 2 pass it truncated: 25000
// gives 2.5 for type 1 and 2 for the others. Each type has its own text id per unit, and an
// unknown type gets the plain digits.
std::string Helper::GetNumShowString(uint64_t num, uint8_t type) {
  if (num < 10000) return std::to_string(num);
  if (num <= 99999999ULL) {
    switch (type) {
      case 1: return FormatList(GetStringText(545231), {static_cast<float>(num) / 10000.0f});
      case 2: return FormatList(GetStringText(545235), {num / 10000});
      case 0: return FormatList(GetStringText(545233), {num / 10000});
      default: return std::to_string(num);
    }
  }
  switch (type) {
    case 1: return FormatList(GetStringText(545232), {static_cast<float>(num) / 100000000.0f});
    case 2: return FormatList(GetStringText(545236), {num / 100000000});
    case 0: return FormatList(GetStringText(545234), {num / 100000000});
    default: return std::to_string(num);
  }
}

// ---- Texts -------------------------------------------------------------------------------

std::string Helper::TrimEnd(std::string_view s) {
  // Cuts at the first NUL, dropping whatever follows it. Trailing spaces stay.
  size_t nul = s.find('\0');
  return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

// Every character of spitStr separates on its own; it is not matched as a whole. Separators side
// by side yield empty arguments, so later placeholders keep their numbers.
std::string Helper::MyStringFormat(std::string_view str, std::string_view formatInfo, std::string_view spitStr) {
  std::u16string info = Utf8ToUtf16(formatInfo);
  std::u16string seps = Utf8ToUtf16(spitStr);
  auto isSep = [&](char16_t c) {
    if (seps.empty())  // no separators: split at white space
      return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x3000 || c == 0xA0;
    return seps.find(c) != std::u16string::npos;
  };
  FormatArgs args;
  std::u16string piece;
  for (char16_t c : info) {
    if (isSep(c)) { args.emplace_back(Utf16ToUtf8(piece)); piece.clear(); }
    else piece.push_back(c);
  }
  // The last piece has no separator after it and is added here. Empty formatInfo therefore still
  // gives one empty argument.
  args.emplace_back(Utf16ToUtf8(piece));
  return FormatList(str, args);
}

std::string Helper::GetStringFormatLong(std::string_view strFormat, std::string_view strLong) {
  // Text that is not a whole number in the long long range gives "" instead of a format with a
  // missing argument.
  std::optional<long long> v = detail::ParseInteger(strLong, LLONG_MIN, LLONG_MAX);
  if (!v) return "";
  return FormatList(strFormat, {*v});
}

namespace {

// Lets CodePtr own a compiled pattern, so it is freed on every way out of a caller.
struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

// Returns null for a bad pattern and fills error if one was passed. The invalid-UTF option lets
// subjects with malformed bytes be searched instead of refused.
CodePtr CompileCaseless(std::string_view pattern, std::string* error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  if (!re && error) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code, buf, sizeof buf);
    *error = reinterpret_cast<const char*>(buf);
  }
  return CodePtr(re);
}

// Searches with the match limits; false on no match and on a limit reached.
bool Search(const pcre2_code* re, std::string_view subject) {
  pcre2_match_context* ctx = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(ctx, kRegexMatchLimit);
  pcre2_set_depth_limit(ctx, kRegexDepthLimit);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, nullptr);
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, ctx);
  pcre2_match_data_free(md);
  pcre2_match_context_free(ctx);
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT)
    LOG::LogError("RegexSuccess: match limit reached");
  // No match and all errors are negative codes, so one comparison covers them.
  return rc >= 0;
}

}  // namespace

// Finds the pattern anywhere in the text, so a whole-text check needs anchors in the pattern
// itself. The pattern is compiled anew on each call.
bool Helper::RegexSuccess(std::string_view str, std::string_view reg) {
  if (reg.size() > kMaxPatternLength) {
    LOG::LogError("RegexSuccess: pattern too long (" + std::to_string(reg.size()) + " bytes)");
    return false;
  }
  std::string error;
  CodePtr re = CompileCaseless(reg, &error);
  if (!re) {
    LOG::LogError("RegexSuccess: bad pattern: " + error);
    return false;
  }
  return Search(re.get(), str);
}

// The size of lists sets how many values are read; it is not grown. "7,x" into three elements
// writes 7 and 0 and leaves the third as it was. An empty text changes nothing, and a number
// outside int becomes 0.
void Helper::StringToInts(std::string_view s, std::vector<int>& lists) {
  if (s.empty()) return;
  std::vector<std::string> pieces = detail::Split(s, ",");
  for (size_t i = 0; i < pieces.size() && i < lists.size(); ++i) {
    std::optional<long long> v = detail::ParseInteger(pieces[i], INT_MIN, INT_MAX);
    lists[i] = v ? static_cast<int>(*v) : 0;
  }
}

// True means a listed character, space included, was found. A byte search is enough, because ASCII
// bytes do not occur inside multi-byte UTF-8 characters.
bool Helper::CheckStrSpecial(std::string_view str) {
  static const char* const kForbidden[] = {"*", "=", "$", ";", "#", "@", "+", "'", "-", "%",  "^", "&", "?", "(",
                                           ")", "<", ">", "[", "]", "{", "}", "/", "\\", ";", ":", "\"", "\"\"", " "};
  if (str.empty()) return false;
  for (const char* f : kForbidden)
    if (str.find(f) != std::string_view::npos) return true;
  return false;
}

// True means something other than an ASCII letter or digit was found, so accented letters count
// and an empty text gives false.
bool Helper::CheckStrOnlyHaveNumAndEn(std::string_view str) {
  for (char c : str) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return true;
  }
  return false;
}

// True means a non-digit was found; a sign or decimal point counts as one.
bool Helper::CheckStrOnlyHaveNum(std::string_view str) {
  for (char c : str)
    if (c < '0' || c > '9') return true;
  return false;
}

std::string Helper::GetReplace(int len) {
  if (len < 0 || len > kMaxScriptLength) throw engine::lua::ArgError("GetReplace: length " + std::to_string(len) + " out of range");
  return std::string(static_cast<size_t>(len), '*');
}

// Counts display width, not characters: ASCII is 1, except "?" which is 2 like all the rest. "a?é"
// gives 5, and a character stored as a surrogate pair counts 4.
int Helper::GetStringLength(std::string_view str) {
  int n = 0;
  for (char16_t c : Utf8ToUtf16(str)) n += (c > 127 || c == u'?') ? 2 : 1;
  return n;
}

bool Helper::CheckStrContainColorStr(std::string_view str) {
  // Compiled once, at the first call, and shared afterwards; Search creates its own match data for
  // each run. Only opening tags with a colour name or six hex digits match, so a closing tag alone
  // gives false.
  static const CodePtr re = CompileCaseless("<color=[a-zA-Z]+>|<color=#[0-9a-fA-F]{6}>|<#[0-9a-fA-F]{6}>", nullptr);
  return re && Search(re.get(), str);
}

void Helper::LogArray(const Bytes& bytes, int len) {
  // Compared as signed values so that a negative len passes. It runs before the log switch is
  // read, so a wrong length throws even with logging off.
  if (static_cast<long long>(len) > static_cast<long long>(bytes.size()))
    throw engine::lua::ArgError("LogArray: length " + std::to_string(len) + " beyond " + std::to_string(bytes.size()) + " bytes");
  if (!LOG::UseError()) return;
  // Zero or a negative len means the whole array, while the logged count still shows the value
  // passed in.
  size_t count = len <= 0 ? bytes.size() : static_cast<size_t>(len);
  std::string text = "count:" + std::to_string(len) + "\n";
  for (size_t i = 0; i < count; ++i) {
    text += ',';
    text += std::to_string(bytes[i]);
  }
  LOG::LogError(text);
}

}  // namespace VelHelper

namespace {
// The helper's text sources and device flags.
const engine::ResetHook kResetCoreHelper(engine::ResetLayer::Core, "core.helper", [] {
  VelHelper::Helper::ResetForTests();
});
}  // namespace
