/*
 * Compares formatted text with the exact strings expected for numbers, text and dates, in the
 * style of .NET composite formatting. Format takes its arguments directly, FormatList takes them
 * as a ready list, and FormatDateTime applies a date pattern to a DateTime. A format that can't be
 * used throws nothing: it is logged as an error and the raw format text is returned. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/Format.h"
#include "engine/Log.h"

using VelHelper::Format;
using VelHelper::FormatArgs;
using VelHelper::FormatList;

namespace {

// The argument keeps the type of its literal, which matters for the result: 0.1f has to print as
// 0.1 and not as the longer digits it has once widened to double.
struct Case {
  const char* fmt;
  VelHelper::FormatArg arg;
  const char* expected;
};

TEST(Format, SingleArgumentTable) {
  engine::SetLogToStderr(false);
  // Halves round away from zero, so 2.5 becomes 3 and 1.25 becomes 1.3. Rounding follows the
  // decimal digits: 2.005 gives 2.01 although the stored double lies slightly below it. A negative
  // value that rounds to zero loses its sign, as -0.04 does. X writes -1 as a 32-bit pattern, and
  // a number format has no effect on text.
  const Case cases[] = {
      {"{0}", 42, "42"},
      {"{0}", -7, "-7"},
      {"{0}", 1.5, "1.5"},
      {"{0}", 0.1f, "0.1"},
      {"{0}", 1.2345f, "1.2345"},
      {"{0}", 1e20, "1E+20"},
      {"{0}", true, "True"},
      {"{0}", nullptr, ""},
      {"{0}", "text", "text"},
      {"{0:00}", 5, "05"},
      {"{0:00}", 123, "123"},
      {"{0:00}", -5, "-05"},
      {"{0:D3}", 7, "007"},
      {"{0:D3}", -7, "-007"},
      {"{0:d}", 12, "12"},
      {"{0:F2}", 3.14159, "3.14"},
      {"{0:F2}", 2.005, "2.01"},
      {"{0:F}", 1, "1.00"},
      {"{0:F0}", 2.5, "3"},
      {"{0:F1}", -0.04, "0.0"},
      {"{0:F2}", 1.2345f, "1.23"},
      {"{0:N2}", 1234567.891, "1,234,567.89"},
      {"{0:N0}", -1234, "-1,234"},
      {"{0:X}", 255, "FF"},
      {"{0:x4}", 255, "00ff"},
      {"{0:X}", -1, "FFFFFFFF"},
      {"{0:E2}", 12345.0, "1.23E+004"},
      {"{0:P1}", 0.1234, "12.3 %"},
      {"{0:G3}", 3.14159, "3.14"},
      // The general format keeps fixed notation down to 0.0001 and uses an exponent below it.
      {"{0}", 0.0001, "0.0001"},
      {"{0}", 0.00001, "1E-05"},
      {"{0}", -0.00001, "-1E-05"},
      {"{0}", 0.0001f, "0.0001"},
      {"{0}", 0.00001f, "1E-05"},
      {"{0:G3}", 0.0001234, "0.000123"},
      {"{0:G3}", 0.00001234, "1.23E-05"},
      {"{0:##.##}", 3.14159, "3.14"},
      {"{0:##.##}", 3.1, "3.1"},
      {"{0:##.##}", 0.5, ".5"},
      {"{0:0.00}", 0.5, "0.50"},
      {"{0:0.##}", 2, "2"},
      {"{0:#,##0}", 1234567, "1,234,567"},
      {"{0:0.0%}", 0.256, "25.6%"},
      {"{0:0;(0)}", -5, "(5)"},
      {"{0:0'x'}", 5, "5x"},
      {"{0:F2}", "abc", "abc"},
      {"{0,5}", 42, "   42"},
      {"{0,-5}|", 42, "42   |"},
      {"{{{0}}}", 1, "{1}"},
      {"{0:0.0}", 1.25, "1.3"},
      {"{0:00}", 7ULL, "07"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatList(c.fmt, FormatArgs{c.arg}), c.expected) << c.fmt;
}

TEST(Format, SeveralArgumentsAndReuse) {
  EXPECT_EQ(Format("{0:00}:{1:00}:{2:00}", 1, 2, 5), "01:02:05");
  EXPECT_EQ(Format("{1}-{0}-{1}", "a", "b"), "b-a-b");
  EXPECT_EQ(Format("no items"), "no items");
  EXPECT_EQ(Format(""), "");
}

TEST(Format, BadFormatLogsAndReturnsRawText) {
  engine::SetLogToStderr(false);
  // In order: an open item, an index without an argument, a lone brace, an index that is no
  // number, D for a value that is no integer (1.5), an empty width, an open quote and a width
  // beyond the limit.
  const char* bad[] = {"{0", "{1}", "a}b", "{x}", "{0:D3}", "{0,}", "{0:'abc}", "{0,999999}"};
  for (const char* fmt : bad) {
    engine::LogCapture cap;
    EXPECT_EQ(Format(fmt, 1.5), fmt);
    EXPECT_TRUE(cap.Contains("bad format", engine::LogLevel::Error)) << fmt;
  }
}

TEST(Format, GeneralFormatWithTheLargestPrecisions) {
  // Precisions from G17 to G99 ask for more digits than a double holds: the exact binary value
  // is written, trailing zeros dropped.
  EXPECT_EQ(Format("{0:G73}", -7.25), "-7.25");
  // The double nearest to one third has exactly 54 decimals, so G99 must write them all and add
  // nothing.
  EXPECT_EQ(Format("{0:G99}", 1.0 / 3.0), "0.333333333333333314829616256247390992939472198486328125");
  EXPECT_EQ(Format("{0:E80}", 0.5), "5." + std::string(80, '0') + "E-001");
}

TEST(Format, NonFiniteValues) {
  EXPECT_EQ(Format("{0:F2}", std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(Format("{0}", -std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(Format, DateTimes) {
  using VelHelper::DateTime;
  DateTime t = DateTime::FromCivil(2024, 3, 9, 14, 3, 7, 5);
  EXPECT_EQ(VelHelper::FormatDateTime(t, "yyyy-MM-dd HH:mm:ss"), "2024-03-09 14:03:07");
  // Hour 14 is written as 2 by h, with tt adding PM; fff pads the 5 milliseconds to 005.
  EXPECT_EQ(VelHelper::FormatDateTime(t, "yy/M/d h:m:s tt fff"), "24/3/9 2:3:7 PM 005");
  EXPECT_EQ(VelHelper::FormatDateTime(t, "ddd, MMM dd 'at' HH\\h"), "Sat, Mar 09 at 14h");
  EXPECT_EQ(VelHelper::FormatDateTime(t, "T"), "14:03:07");
  EXPECT_EQ(VelHelper::FormatDateTime(DateTime{0}, ""), "01/01/1970 00:00:00");
  // Ticks count units of 100 nanoseconds from the start of year 1, while ms counts from 1970, so
  // zero ms is already a large tick count.
  EXPECT_EQ(DateTime{0}.Ticks(), 621355968000000000LL);
  DateTime before = DateTime::FromCivil(1969, 12, 31, 23, 59, 59);
  // One second before 1970 is -1000 ms. The calendar parts must round down to the earlier day;
  // cutting towards zero would give 1970.
  EXPECT_EQ(before.ms, -1000);
  EXPECT_EQ(before.Year(), 1969);
  EXPECT_EQ(before.Hour(), 23);
}

}  // namespace
