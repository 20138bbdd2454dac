// Helper: times and durations as display texts, compound display texts and the colour markup
// conversion of language tables.
#include <algorithm>
#include <climits>
#include <ctime>

#include "core/Global.h"
#include "core/Helper.h"
#include "core/HelperDetail.h"
#include "core/LOG.h"
#include "engine/lua/LuaError.h"

namespace VelHelper {
namespace {

constexpr long long kDay = 86400;
constexpr long long kHour = 3600;
constexpr long long kMinute = 60;

std::string Text(int id) { return Helper::GetStringText(id); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// from must not be empty: find would then match at every position and the loop would not end. The
// search resumes behind the inserted text, so a replacement that contains from is not replaced
// again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

// ---- Times -------------------------------------------------------------------------------

DateTime Helper::GetServerUTCTime() { return DateTime{static_cast<long long>(VelGame::Global::ServerTime())}; }

// serverT is in milliseconds, unlike the seconds that GetServerUTCTimeForLog takes.
DateTime Helper::GetServerUTCTime(long long serverT) { return DateTime{serverT}; }

uint32_t Helper::GetServerUTCTime_Sec() {
  // The server date-time read as a local date-time, converted to UTC.
  DateTime t = GetServerUTCTime();
  std::tm tm{};
  tm.tm_year = t.Year() - 1900;
  tm.tm_mon = t.Month() - 1;
  tm.tm_mday = t.Day();
  tm.tm_hour = t.Hour();
  tm.tm_min = t.Minute();
  tm.tm_sec = t.Second();
  // A negative value lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  std::time_t utc = std::mktime(&tm);
  // mktime reports failure as -1; the plain server seconds are the fallback.
  if (utc == static_cast<std::time_t>(-1)) return static_cast<uint32_t>(t.ms / 1000);
  return static_cast<uint32_t>(static_cast<long long>(utc));
}

std::string Helper::GetServerUTCTimeForLog(uint32_t serverT, std::string_view strFormat) {
  // The cast comes before the multiplication because present-day seconds times 1000 do not fit in
  // 32 bits.
  return FormatDateTime(DateTime{static_cast<long long>(serverT) * 1000}, strFormat);
}

// Checks each field before the conversion and throws ArgError on a bad one, so FromCivil gets real
// dates only. For example 29 February passes for 2000 but throws for 1900, which is divisible by
// 100 and not by 400.
double Helper::GetUnixUTCTimeStamp(int year, int month, int day, int hour, int minute, int second) {
  static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool ok = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && hour >= 0 && hour <= 23 && minute >= 0 &&
            minute <= 59 && second >= 0 && second <= 59;
  if (ok) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month is a valid index here because the table is read only after the range check passed.
    int days = kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
    ok = day >= 1 && day <= days;
  }
  if (!ok) throw engine::lua::ArgError("GetUnixUTCTimeStamp: not a valid date-time");
  return static_cast<double>(DateTime::FromCivil(year, month, day, hour, minute, second).ms / 1000);
}

bool Helper::CheckTime_SameDay(long long clientTime) { return DateTime{clientTime}.SameDay(GetServerUTCTime()); }

// A ServerTime of 0 stands for the current server time. DayChange moves the moment by whole days
// of 86400 seconds and may be negative.
std::string Helper::CalculationActiveTime(std::string_view TimeFormat, int DayChange, uint32_t ServerTime) {
  long long secs = ServerTime == 0 ? VelGame::Global::ServerTimeForSecond() : ServerTime;
  secs += static_cast<long long>(DayChange) * kDay;
  return FormatDateTime(DateTime{secs * 1000}, TimeFormat);
}

// ---- Durations ---------------------------------------------------------------------------

std::string Helper::GetTimeShowAll(long long time) {
  if (time < 0) time = 0;
  // Hours are not wrapped into days: 90061 seconds gives 25, 1 and 1.
  return FormatList(Text(500016), {time / kHour, time % kHour / kMinute, time % kMinute});
}

// Shows the two largest units and cuts off the rest: 90061 seconds gives 1 day and 1 hour, without
// the remaining 61 seconds. Under a minute only seconds remain, and negative input shows as 0.
std::string Helper::TimeToString(long long time) {
  if (time < 0) return FormatList(Text(510103), {0});
  if (time >= kDay) return FormatList(Text(510100), {time / kDay, time % kDay / kHour});
  if (time >= kHour) return FormatList(Text(510101), {time / kHour, time % kHour / kMinute});
  if (time >= kMinute) return FormatList(Text(510102), {time / kMinute, time % kMinute});
  return FormatList(Text(510103), {time});
}

// Shows just the largest unit, rounded down, so 7199 seconds reads as 1 hour.
std::string Helper::TimeToStringByBig(long long time) {
  if (time < 0) return FormatList(Text(510103), {0});
  if (time >= kDay) return FormatList(Text(512520), {time / kDay});
  if (time >= kHour) return FormatList(Text(190968), {time % kDay / kHour});
  if (time >= kMinute) return FormatList(Text(571001), {time % kHour / kMinute});
  return FormatList(Text(510103), {time});
}

// Whole days are dropped before formatting: 90061 seconds gives 1, 1 and 1, the same as 3661.
std::string Helper::TimeToStringNew(long long time) {
  if (time < 0) return "";
  if (time % kDay >= kHour) return FormatList(Text(510629), {time % kDay / kHour, time % kHour / kMinute, time % kMinute});
  // With the hour case gone, this holds only for 0 and exact multiples of a day, which give an
  // empty text; 86405 still gives 0 and 5.
  if (time % kHour < kMinute && time % kMinute == 0) return "";
  return FormatList(Text(510630), {time % kHour / kMinute, time % kMinute});
}

std::string Helper::SetLastTimeShow(long long lastTime, int flag) {
  if (lastTime < 0) lastTime = 0;
  long long h = lastTime / kHour, m = lastTime % kHour / kMinute, s = lastTime % kMinute;
  // Flag 2 leaves out the hours while they are zero: 75 seconds gives 01:15, and 00:01:15 with
  // another flag.
  if (flag == 2 && lastTime < kHour) return Format("{0:00}:{1:00}", m, s);
  return Format("{0:00}:{1:00}:{2:00}", h, m, s);
}

// ---- Compound display texts --------------------------------------------------------------

std::string Helper::DisposRoomString(std::string_view desValue, int strid, bool bGetValue) {
  // desValue has the form id_values. The result is the formatted text, a "$" and the id, or the
  // values alone when bGetValue is set.
  if (desValue.empty()) return bGetValue ? "" : Text(strid) + "$" + "0";
  std::vector<std::string> pieces = detail::Split(TrimEnd(desValue), "_");
  // Without a "_" there is neither id nor value, so not even the text of strid is used. Pieces
  // after the second are ignored further down.
  if (pieces.size() < 2) return bGetValue ? "" : "$0";
  std::optional<long long> parsed = detail::ParseInteger(pieces[0], INT_MIN, INT_MAX);
  // An id that does not parse or does not fit an int becomes 0.
  int id = parsed ? static_cast<int>(*parsed) : 0;
  if (pieces[1].empty()) return bGetValue ? "" : Text(strid) + "$" + std::to_string(id);

  std::vector<std::string> parts = detail::Split(pieces[1], "\xEF\xBC\x8C");  // full-width comma
  for (std::string& part : parts) {
    if (part.empty()) continue;
    if (part[0] == '#') {
      // "#" marks a number to be shown through GetNumShowString, "$" the id of another text. A
      // part whose number does not parse stays as it is, prefix included.
      if (auto n = detail::ParseUnsigned(std::string_view(part).substr(1))) part = GetNumShowString(*n, 1);
    } else if (part[0] == '$') {
      if (auto n = detail::ParseInteger(std::string_view(part).substr(1), INT_MIN, INT_MAX))
        part = Text(static_cast<int>(*n));
    }
  }
  if (!bGetValue) {
    FormatArgs args(parts.begin(), parts.end());
    return FormatList(Text(strid), args) + "$" + std::to_string(id);
  }
  std::string joined;
  for (const std::string& part : parts) {
    // The comma is added only once something has been joined, so empty parts at the front leave no
    // comma while later ones do.
    if (!joined.empty()) joined += "\xEF\xBC\x8C";
    joined += part;
  }
  return joined;
}

// ---- Colour markup conversion ------------------------------------------------------------

namespace {

// One marker found in the text; index is the byte offset of its "[".
struct TestIndex {
  int index;
  int type;  // 1 colour start, 2 colour end
};

}  // namespace

// Works in two passes: it records the marker positions, then copies the text around them.
// "[ff0000]Hi[-]" becomes "<color=#ff0000>Hi</color>".
std::string Helper::BrakToVesk(int id, std::string_view source) {
  if (source.empty()) return std::string(source);
  std::string text(source);
  // The bold tags go first, since replacing them after the scan could shift the recorded offsets.
  ReplaceAll(text, "[b]", "<b>");
  ReplaceAll(text, "[/b]", "</b>");

  std::vector<int> starts, ends;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    // A colour start is eight characters, "[", six hex digits and "]"; the length test keeps the
    // look-ahead inside the text.
    if (i + 7 < text.size() && text[i + 7] == ']' &&
        std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 7, IsHex)) {
      starts.push_back(static_cast<int>(i));
    } else if (text.compare(i, 3, "[-]") == 0) {
      ends.push_back(static_cast<int>(i));
    }
  }

  std::vector<TestIndex> marks;
  int missingEnds = 0;
  if (!starts.empty()) {
    // Fewer ends than starts is accepted and made up for at the end of the text. With more ends no
    // marks are recorded, so the colour markers stay unconverted.
    if (ends.size() <= starts.size()) {
      for (int s : starts) marks.push_back({s, 1});
      for (int e : ends) marks.push_back({e, 2});
      missingEnds = static_cast<int>(starts.size() - ends.size());
    } else if (LOG::UseError()) {
      ++ErrorLanguageNum;
      ErrorLanguageInfo += Format("语言包格式错误:{0},{1},{2}\n", id, starts.size(), ends.size());
    }
  }
  if (marks.empty()) return text;

  // Starts and ends were added as two groups; the copy loop needs them in text order so that pos
  // never falls behind cursor.
  std::sort(marks.begin(), marks.end(), [](const TestIndex& a, const TestIndex& b) { return a.index < b.index; });
  std::string out;
  out.reserve(text.size() + marks.size() * 8);
  size_t cursor = 0;
  for (const TestIndex& m : marks) {
    size_t pos = static_cast<size_t>(m.index);
    out.append(text, cursor, pos - cursor);
    if (m.type == 1) {
      out += "<color=#";
      out.append(text, pos + 1, 6);
      out += '>';
      // Skips the whole start marker; the end marker below is three characters long.
      cursor = pos + 8;
    } else {
      out += "</color>";
      cursor = pos + 3;
    }
  }
  out.append(text, cursor, std::string::npos);
  for (int i = 0; i < missingEnds; ++i) out += "</color>";
  return out;
}

void Helper::BrakToVesk(std::vector<std::pair<int, std::string>>& xml, std::string_view strArea) {
  // The single-text overload adds to these two, so they are cleared once per table and the report
  // covers this call only.
  ErrorLanguageInfo.clear();
  ErrorLanguageNum = 0;
  for (auto& [ID, Str] : xml) {
    std::string result = BrakToVesk(ID, Str);
    if (result.empty()) {
      ++ErrorLanguageNum;
      // Spelling kept: the report text is written as it stands.
      ErrorLanguageInfo += "String is NuLL ID:" + std::to_string(ID) + "  Str IS : " + Str + "\n";
      // The entry keeps its empty text.
      continue;
    }
    // Looks for a backslash followed by the letter n, not a real line break. "^" becomes a line
    // break only in texts that also hold this sequence; elsewhere it stays.
    if (result.find("\\n") != std::string::npos) {
      ReplaceAll(result, "\\n", "\n");
      ReplaceAll(result, "^", "\n");
    }
    Str = std::move(result);
  }
  if (!ErrorLanguageInfo.empty() && LOG::UseError())
    LOG::LogErrorBare(std::string(strArea) + "  地區错误的语言包信息，錯誤數量" + std::to_string(ErrorLanguageNum) + "\n" +
                      ErrorLanguageInfo);
}

}  // namespace VelHelper
