// The tolerant composite formatter with format texts from outside (string tables, scripts):
// the whole format over a fixed set of arguments of every kind, one value under a fuzzed
// specifier, and a date-time under a fuzzed custom format. A bad format must log and give the
// text back, never throw.
//
// Input: one byte choosing the entry, then the format text.
#include "FuzzInput.h"
#include "core/Format.h"

using namespace VelHelper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  const std::string fmt = in.RestString();
  static const FormatArgs args = {FormatArg(42), FormatArg(-7.25), FormatArg("text"), FormatArg(true),
                                  FormatArg(nullptr), FormatArg(uint64_t(18446744073709551615ull)),
                                  FormatArg(int64_t(-9223372036854775807ll - 1)), FormatArg(3.4e38f), FormatArg(0.0)};
  switch (pick % 3) {
    case 0: {
      (void)FormatList(fmt, args);
      std::string out;
      (void)TryFormatList(fmt, args, out);
      break;
    }
    case 1: {
      std::string out;
      (void)FormatValue(args[(pick / 3) % args.size()], fmt, out);
      break;
    }
    default: {
      const DateTime t{(long long)(pick) * 86400000LL * 397 - 62135596800000LL};
      (void)FormatDateTime(t, fmt);
      break;
    }
  }
  return 0;
}
