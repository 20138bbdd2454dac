// Helper: static helpers shared with the scripts (namespace VelHelper): content package names,
// the name-derived bytes, the configuration-file cipher, MD5 texts, bit and number helpers,
// text checks, times and durations as display texts, compound display texts, the colour
// markup conversion of language tables, file listings and device facts.
//
// Members that take lengths, indexes or counts from the scripts check them and throw
// engine::lua::ArgError (a script error once it crosses the binding layer).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Format.h"

namespace VelHelper {

// Content kinds and their package name prefixes. `NULL_` is the kind scripts see as "NULL".
enum class AssetType : uint8_t {
  NULL_ = 0,
  Base = 1,
  UI = 2,
  Object = 3,
  Data = 4,
  Texture = 5,
  Effect = 6,
  Scene = 7,
  Sound = 8,
  Material = 9,
  Equip = 10,
  Shader = 11,
  Lua = 12,
  Atlas = 13,
  SpritePacker = 14,
};

// Result of the internal cipher calls (the script-visible ones hand the input back on failure).
enum class CipherStatus { Ok, BadLength, BadPadding, Unavailable };

using Bytes = std::vector<uint8_t>;
using TextList = std::optional<std::vector<std::string>>;  // nullopt: null for the scripts

class Helper {
 public:
  Helper() = default;  // scripts may construct one; members are static

  static constexpr double DOUBLE_DELTA = 1e-6;
  static constexpr const char* AssetNameFormat = "{0}{1}.kpak";
  static constexpr const char* AssetNameFormatByPre = "_{0}.{1}";
  static constexpr const char* AssetNameFormatByEditor = "_{0}.{1}{2}.kpak";
  // Base URL of an HTTP service endpoint (build setting); no native code uses it.
  static const char* const ApiURL;

  // Report of the last markup conversion run (scripts read and write them).
  static inline std::string ErrorLanguageInfo;
  static inline int ErrorLanguageNum = 0;
  // Set by SetDeviceIsIponeX.
  static inline bool bIponeX = false;

  // ---- Where texts come from. The string table and the localisation table belong to the
  // content layer, which installs these sources at start-up. Without a source a string id reads
  // as "" and no name has a language variant.
  static void SetStringTextSource(std::function<std::string(int id)> source);
  static void SetLocalizationNameSource(std::function<std::optional<std::string>(const std::string& name)> source);
  static std::string GetStringText(int id);

  // ---- Content package names and name-derived bytes.
  static std::string AssetPreName(AssetType kind);
  static std::string AssetPreName(int kind);
  static std::string GetAssetName(AssetType kind, std::string_view assetName);
  static std::string GetAssetName(AssetType kind, std::string_view assetName, std::string_view preLan);
  static std::string GetAssetNameLua(int kind, std::string_view assetName);
  // Filler byte count at the start of a content package file: lower-cased name's length in
  // UTF-16 units + UTF-16 code of its first character + a build-time addend, kept to 8 bits.
  static uint8_t GetAssetOffsetByName(std::string_view name);
  // XOR key byte of a script chunk: the same form with a second build-time addend.
  static uint8_t GetNameKey(std::string_view fileName);

  // ---- Configuration file cipher: DES, CBC, PKCS7, key and IV from the build settings.
  static CipherStatus TryEncryptDES(const Bytes& data, Bytes& out);
  static CipherStatus TryDecryptDES(const Bytes& data, Bytes& out);
  // With an explicit 8-byte key and IV (the self-test and the tools).
  static CipherStatus DesCbc(bool encrypt, const Bytes& data, const uint8_t key[8], const uint8_t iv[8], Bytes& out);
  // Script-visible forms: any failure gives the input back unchanged.
  static Bytes EncryptDES(const Bytes& data);
  static Bytes DecryptDES(const Bytes& data);
  // Known-answer test of the DES cipher; logs an error and returns false when it is unusable.
  static bool DesSelfTest();

  // ---- MD5 texts (32 lower-case hex digits).
  static std::string StringMD5(std::string_view str);
  static std::string GetFileMD5(const std::string& fPath);  // "" when the file does not exist

  // ---- Bits and numbers.
  static constexpr uint32_t ROL(uint32_t opr, int n) {
    unsigned s = static_cast<unsigned>(n) & 31u;
    return s == 0 ? opr : (opr << s) | (opr >> (32u - s));
  }
  static constexpr uint32_t ROR(uint32_t opr, int n) {
    unsigned s = static_cast<unsigned>(n) & 31u;
    return s == 0 ? opr : (opr >> s) | (opr << (32u - s));
  }
  static uint32_t MyBitConvertToUint(const Bytes& value, int startIndex);
  // floor(d + 0.5), saturated to the int range (NaN gives 0).
  static int DoubleToInt(double d);
  static std::string IntToString(int source, int length);
  static std::string GetNumShowString(uint64_t num, uint8_t type);

  // ---- Texts.
  static std::string TrimEnd(std::string_view s);
  static std::string MyStringFormat(std::string_view str, std::string_view formatInfo, std::string_view spitStr);
  static std::string GetStringFormatLong(std::string_view strFormat, std::string_view strLong);
  // Case-insensitive search for a pattern (PCRE2 with match limits; a bad pattern is false).
  static bool RegexSuccess(std::string_view str, std::string_view reg);
  static void StringToInts(std::string_view s, std::vector<int>& lists);
  static bool CheckStrSpecial(std::string_view str);
  static bool CheckStrOnlyHaveNumAndEn(std::string_view str);
  static bool CheckStrOnlyHaveNum(std::string_view str);
  static std::string GetReplace(int len);
  static int GetStringLength(std::string_view str);
  static bool CheckStrContainColorStr(std::string_view str);
  static void LogArray(const Bytes& bytes, int len);

  // ---- Times (server-clock based; the epoch is 1970-01-01 00:00:00 with no zone).
  static DateTime GetServerUTCTime();
  static DateTime GetServerUTCTime(long long serverT);
  static uint32_t GetServerUTCTime_Sec();
  static std::string GetServerUTCTimeForLog(uint32_t serverT, std::string_view strFormat);
  static double GetUnixUTCTimeStamp(int year, int month, int day, int hour, int minute, int second);
  static bool CheckTime_SameDay(long long clientTime);
  static std::string CalculationActiveTime(std::string_view TimeFormat, int DayChange, uint32_t ServerTime);
  // Durations (seconds) as display texts from the string table.
  static std::string GetTimeShowAll(long long time);
  static std::string TimeToString(long long time);
  static std::string TimeToStringByBig(long long time);
  static std::string TimeToStringNew(long long time);
  static std::string SetLastTimeShow(long long lastTime, int flag);

  // ---- Compound display texts.
  static std::string DisposRoomString(std::string_view desValue, int strid, bool bGetValue);

  // ---- Colour markup conversion: "[rrggbb]...[-]" to "<color=#rrggbb>...</color>", "[b]" to "<b>".
  static std::string BrakToVesk(int id, std::string_view source);
  // Converts every (ID, Str) entry of a language table in place and logs the errors once.
  static void BrakToVesk(std::vector<std::pair<int, std::string>>& xml, std::string_view strArea);

  // ---- Files and folders.
  static TextList GetDirectorys(const std::string& path);
  static TextList GetFiles(const std::string& path);
  static TextList GetSubNames(const std::string& path, int type);
  static TextList GetAllFiles(const std::string& path);
  static TextList GetAllFilesOnlyTop(const std::string& path);
  static std::string CreateDirectory(const std::string& path);
  static void BuildUILuaCode(const std::string& path, const std::string& luaName);

  // ---- Device and platform.
  static std::string DeviceID();
  static std::string GetMacStr();
  static int GetTarnPlaform();
  static bool IsDevices(std::string_view device);
  static std::string GetIOSDevice();
  static void SetDeviceIsIponeX();
  static bool DeviceIphoneX();
  static int CheckMachineQuality();
  static void copy_to_system(const std::string& str);
  static std::string copy_by_system();
  static std::string GetNoCacheURL(std::string_view url);

  static void ResetForTests();
};

// UTF-8 text as UTF-16 code units (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Lower-cases ASCII and the Latin-1/Greek/Cyrillic letters that change case in UTF-16.
std::string ToLowerText(std::string_view text);

}  // namespace VelHelper
