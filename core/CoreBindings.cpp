/*
 * Exposes the log, global state, settings, platform and helper functions to Lua scripts.
 * RegisterCoreBindings hands BindCore to the binder registry, and BindCore then fills a given Lua
 * state group by group. Plain functions are bound through typed lambdas, while calls that accept
 * values of any type take the raw lua_State and read the stack themselves. Those raw calls share
 * TextAt, ArgAt and ArgsFrom, which turn stack values into text or format arguments. Class state
 * such as Global and AppSettings lives in C++ statics, so it does not belong to one Lua state.
 */
#include "core/CoreBindings.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/AppSettings.h"
#include "core/Global.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/LuaConst.h"
#include "core/Platform.h"
#include "engine/lua/Binders.h"
#include "engine/lua/Lua.h"
#include "engine/lua/WorldBindings.h"

namespace VelHelper {
namespace {

using engine::lua::Class;
using engine::lua::Enum;
using engine::lua::LuaByteBuffer;

// The text of any script value, as the scripts' tostring gives it (nil: "").
std::string TextAt(lua_State* L, int idx) {
  // A missing argument counts as nil here, so callers may ask for an index past the top of the
  // stack.
  if (lua_isnoneornil(L, idx)) return "";
  // Strings are read in place with their length, so embedded zero bytes survive. Numbers must not
  // take this path: lua_tolstring would turn the number in the caller's stack slot into a string.
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
  }
  lua_getglobal(L, "tostring");
  lua_pushvalue(L, idx);
  lua_call(L, 1, 1);
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // A __tostring metamethod can return something that is not text, in which case s is null and the
  // result is empty. The bytes are copied before the pop, since Lua may free the string once it is
  // off the stack.
  std::string out = s ? std::string(s, n) : std::string();
  lua_pop(L, 1);
  return out;
}

// Keeps the kind of nil, booleans and numbers so that the formatter can tell them apart; the
// remaining types are passed as text.
FormatArg ArgAt(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNIL: return FormatArg();
    case LUA_TBOOLEAN: return FormatArg(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER: {
      double d = lua_tonumber(L, idx);
      // Numbers arrive as doubles, so whole values are turned back into integers: 3.0 becomes the
      // integer 3, while 3.5 stays a double. The limit lies just below 2^53 (about 9.007e15), up
      // to which a double holds every integer exactly, and it also keeps the cast within the range
      // of long long. NaN fails the first test and infinity the second, so both stay doubles.
      if (std::floor(d) == d && std::fabs(d) < 9.0e15) return FormatArg(static_cast<long long>(d));
      return FormatArg(d);
    }
    default: return FormatArg(TextAt(L, idx));
  }
}

// Format arguments from the stack: either one table (an argument array) or the values.
FormatArgs ArgsFrom(lua_State* L, int first) {
  FormatArgs args;
  int top = lua_gettop(L);
  // A table is unpacked only when it is the sole value from first onward. With first = 2, a call
  // ("fmt", {7, 8}) gives two arguments, 7 and 8, whereas ("fmt", t, 8) treats t itself as the
  // first argument.
  if (top == first && lua_istable(L, first)) {
    int n = static_cast<int>(lua_objlen(L, first));
    for (int i = 1; i <= n; ++i) {
      // The raw read bypasses __index, so a nil inside the counted length becomes an empty
      // FormatArg and later arguments keep their positions.
      lua_rawgeti(L, first, i);
      args.push_back(ArgAt(L, -1));
      // Drop the element before the next round, or a long array would overrun the Lua stack.
      lua_pop(L, 1);
    }
    return args;
  }
  // With no values after the format, top is below first, the loop does not run and the argument
  // list is empty.
  for (int i = first; i <= top; ++i) args.push_back(ArgAt(L, i));
  return args;
}

using LineFn = void (*)(std::string_view, std::string_view);
using FormatFn = void (*)(std::string_view, const FormatArgs&, std::string_view);

// Log(message [, context]): any value as message; the context's text names the object.
template <LineFn F>
void LogLine(lua_State* L) {
  // The target function takes string views, so both texts must be owned by strings that outlive
  // the call: context is a local, and the message is a temporary that lasts to the end of the
  // statement.
  std::string context = lua_gettop(L) >= 2 ? TextAt(L, 2) : std::string();
  F(TextAt(L, 1), context);
}

// LogFormat([context,] format, args...) or LogFormat([context,] format, {args}); a context is
// an object (userdata or table) ahead of the format text.
template <FormatFn F, bool (*Switch)()>
void LogFormatted(lua_State* L) {
  // The switch is tested before any argument is converted, so a disabled log call costs no
  // formatting and runs no tostring metamethods.
  if (!Switch()) return;
  int t = lua_type(L, 1);
  // The second value decides whether a leading object is a context. In (obj, "fmt", 5) the
  // arguments start at index 3; in ("fmt", {5}) the first value is a string, so they start at
  // index 2. An object without a string after it is taken as the format, through its text.
  if ((t == LUA_TUSERDATA || t == LUA_TTABLE) && lua_type(L, 2) == LUA_TSTRING) {
    F(TextAt(L, 2), ArgsFrom(L, 3), TextAt(L, 1));
    return;
  }
  F(TextAt(L, 1), ArgsFrom(L, 2), {});
}

void BindLog(lua_State* L) {
  // The message functions take the raw state because scripts may pass values of any type.
  // LogWarningFormat is gated by UseLog, like LogFormat; only LogErrorFormat follows UseError. The
  // build log functions have fixed parameter types and use ordinary typed lambdas.
  Class<LOG>(L, "LOG", "VelHelper")
      .Ctor<>()
      .StaticProperty("UseLog", [] { return LOG::UseLog(); }, [](bool on) { LOG::SetUseLog(on); })
      .StaticProperty("UseError", [] { return LOG::UseError(); }, [](bool on) { LOG::SetUseError(on); })
      .Static("Log", [](lua_State* s) { LogLine<&LOG::Log>(s); })
      .Static("LogWarning", [](lua_State* s) { LogLine<&LOG::LogWarning>(s); })
      .Static("LogError", [](lua_State* s) { LogLine<&LOG::LogError>(s); })
      .Static("LogFormat", [](lua_State* s) { LogFormatted<&LOG::LogFormat, &LOG::UseLog>(s); })
      .Static("LogWarningFormat",
              [](lua_State* s) { LogFormatted<&LOG::LogWarningFormat, &LOG::UseLog>(s); })
      .Static("LogErrorFormat", [](lua_State* s) { LogFormatted<&LOG::LogErrorFormat, &LOG::UseError>(s); })
      .Static("LogLua", [](lua_State* s) { LOG::LogLua(TextAt(s, 1)); })
      .Static("LogWarningLua", [](lua_State* s) { LOG::LogWarningLua(TextAt(s, 1)); })
      .Static("LogErrorLua", [](lua_State* s) { LOG::LogErrorLua(TextAt(s, 1)); })
      .Static("LogBuildInfo", [](const std::string& text, bool is_event) { LOG::LogBuildInfo(text, is_event); })
      .Static("SetBuildLogPath", [](const std::string& path) { LOG::SetBuildLogPath(path); });
}

void BindGlobal(lua_State* L) {
  using VelGame::Global;
  // Entries given as &Global::X bind the variable itself, and the others go through accessor
  // functions. ServerTime also has a setter, while ServerTimeForSecond, WorldTime and ScreenScale
  // are bound with a getter alone, so scripts have no way to assign them here.
  Class<Global>(L, "Global", "VelGame")
      .StaticProperty("LifeTime", &Global::LifeTime)
      .StaticProperty("WaitFightTime", &Global::WaitFightTime)
      .StaticProperty("ChatUIIsOpen", &Global::ChatUIIsOpen)
      .StaticProperty("TimePing", &Global::TimePing)
      .StaticProperty("LastGetPingTime", &Global::LastGetPingTime)
      .StaticProperty("AccontMaxPlayerLevel", &Global::AccontMaxPlayerLevel)
      .StaticProperty("GameType", &Global::GameType)
      .StaticProperty("GameType_", &Global::GameType_)
      .StaticProperty("FontFixed", &Global::FontFixed)
      .StaticProperty("NeedCreateAction", &Global::NeedCreateAction)
      .StaticProperty("ServerTime", [] { return Global::ServerTime(); }, [](uint64_t v) { Global::SetServerTime(v); })
      .StaticProperty("ServerTimeForSecond", [] { return Global::ServerTimeForSecond(); })
      .StaticProperty("WorldTime", [] { return Global::WorldTime(); })
      .StaticProperty("ScreenScale", [] { return Global::ScreenScale(); });
}

void BindSettings(lua_State* L) {
  // Constants are copied into std::string when the class is bound, while properties are looked up
  // at each access. test_pc_pb is carried as an optional in both directions, so an unset value
  // stays distinct from an empty text.
  Class<AppSettings>(L, "AppSettings", "VelHelper")
      .Constant("AppName", std::string(AppSettings::AppName))
      .Constant("LuaTempDir", std::string(AppSettings::LuaTempDir))
      .Constant("ExtName", std::string(AppSettings::ExtName))
      .Constant("AppPrefix", std::string(AppSettings::AppPrefix))
      .Constant("WebUrl", std::string(AppSettings::WebUrl))
      .StaticProperty("UserId", &AppSettings::UserId)
      .StaticProperty("SocketPort", &AppSettings::SocketPort)
      .StaticProperty("SocketAddress", &AppSettings::SocketAddress)
      .StaticProperty("LuaBundleMode", &AppSettings::LuaBundleMode)
      .StaticProperty(
          "test_pc_pb", [] { return AppSettings::test_pc_pb; },
          [](std::optional<std::string> v) { AppSettings::test_pc_pb = std::move(v); })
      .StaticProperty("FrameworkRoot", [] { return AppSettings::FrameworkRoot(); })
      .Static("Initiialize", [] { AppSettings::Initiialize(); });
  Class<AssetsSettings>(L, "AssetsSettings", "VelHelper")
      .Constant("AssetFolderOutputPath", std::string(AssetsSettings::AssetFolderOutputPath))
      .Static("Initiialize", [] { AssetsSettings::Initiialize(); });
  // AppVersion is bound as a variable, so a script reads its current value, not the one present at
  // binding time.
  Class<RuntimeSettings>(L, "RuntimeSettings", "VelHelper")
      .StaticProperty("AppVersion", &RuntimeSettings::AppVersion)
      .Static("Initiialize", [] { RuntimeSettings::Initiialize(); });

  // Paths are bound as getters that call Platform on each read, so scripts get its current answer
  // and not a copy taken at binding time. Check and MobilePersistentPath are functions and need
  // call syntax in scripts.
  Class<Platform>(L, "Platform", "VelHelper")
      .Static("Check", [] { return Platform::Check(); })
      .Static("MobilePersistentPath", [] { return Platform::MobilePersistentPath(); })
      .StaticProperty(
          "test_pc_streaming", [] { return Platform::test_pc_streaming; },
          [](std::optional<std::string> v) { Platform::test_pc_streaming = std::move(v); })
      .StaticProperty("AssetsFolder", [] {
        // An empty folder name is passed on as an empty optional, so scripts can tell "no folder"
        // from a real path.
        std::string f = Platform::AssetsFolder();
        return f.empty() ? std::optional<std::string>() : std::optional<std::string>(f);
      })
      .StaticProperty("StreamingPath", [] { return Platform::StreamingPath(); })
      .StaticProperty("PersistenPath", [] { return Platform::PersistenPath(); })
      .StaticProperty("StartMovieName", [] { return Platform::StartMovieName(); })
      .StaticProperty("AssetPersistenPath", [] { return Platform::AssetPersistenPath(); })
      .StaticProperty("AssetStreamingPath", [] { return Platform::AssetStreamingPath(); });

  using VelBase::LocalSetting;
  // GetInt is registered twice under one name: with the key alone, or with the key and a second
  // integer that is passed on to LocalSetting. A new overload needs a parameter list that differs
  // from both.
  Class<LocalSetting>(L, "LocalSetting", "VelBase")
      .Static("GetString", [](const std::string& k) { return LocalSetting::GetString(k); })
      .Static("GetInt", [](const std::string& k) { return LocalSetting::GetInt(k); })
      .Static("GetInt", [](const std::string& k, int d) { return LocalSetting::GetInt(k, d); })
      .Static("GetFloat", [](const std::string& k) { return LocalSetting::GetFloat(k); })
      .Static("SetInt", [](const std::string& k, int v) { LocalSetting::SetInt(k, v); })
      .Static("SetString", [](const std::string& k, const std::string& v) { LocalSetting::SetString(k, v); })
      .Static("SetFloat", [](const std::string& k, float v) { LocalSetting::SetFloat(k, v); })
      .Static("DelteKeys", [](const std::string& k) { LocalSetting::DelteKeys(k); })
      .Static("GetOnlineSetting", [](const std::string& k) { return LocalSetting::GetOnlineSetting(k); })
      .Static("SetOnlineSetting", [](const std::string& k, int v) { LocalSetting::SetOnlineSetting(k, v); })
      .Static("ClearOnlineSetting", [] { LocalSetting::ClearOnlineSetting(); })
      // A copy of the process-lifetime values (change them through SetOnlineSetting).
      .StaticProperty("OnlineSetting", [](lua_State* s) {
        // Each round pushes key and value above the new table, which puts the table at -3;
        // lua_rawset pops both, so the table is back on top for the next pair. Keys are pushed
        // with their length and may hold any bytes.
        lua_newtable(s);
        for (const auto& [k, v] : LocalSetting::OnlineSetting) {
          lua_pushlstring(s, k.data(), k.size());
          lua_pushinteger(s, v);
          lua_rawset(s, -3);
        }
        // The LuaTable has to be made while the table is still on the stack. The pop then restores
        // the height the stack had on entry.
        engine::lua::LuaTable table(s, -1);
        lua_pop(s, 1);
        return table;
      });

  // Bound without a namespace argument, unlike the other classes here. The two open flags are
  // fixed at binding time; the directories are asked for on each read.
  Class<LuaConst>(L, "LuaConst")
      .StaticProperty("luaDir", [] { return LuaConst::luaDir(); })
      .StaticProperty("bindingLuaDir", [] { return LuaConst::bindingLuaDir(); })
      .StaticProperty("osDir", [] { return LuaConst::osDir(); })
      .StaticProperty("luaResDir", [] { return LuaConst::luaResDir(); })
      .StaticProperty("debuggerDir", [] { return LuaConst::debuggerDir(); })
      .Constant("openLuaSocket", LuaConst::openLuaSocket)
      .Constant("openLuaDebugger", LuaConst::openLuaDebugger);
}

// Returns by value, so the cipher helpers work on bytes apart from the buffer the script passed
// in.
Bytes ToBytes(const LuaByteBuffer& b) { return b.buffer; }

void BindHelper(lua_State* L) {
  // The C++ enumerator is NULL_ because NULL is a macro; scripts see it under the name without the
  // underscore. The names are spelled out by hand, so a new AssetType value stays unknown to
  // scripts until it is added here.
  Enum<AssetType>(L, "AssetType", "VelHelper")
      .Value("NULL", AssetType::NULL_)
      .Value("Base", AssetType::Base)
      .Value("UI", AssetType::UI)
      .Value("Object", AssetType::Object)
      .Value("Data", AssetType::Data)
      .Value("Texture", AssetType::Texture)
      .Value("Effect", AssetType::Effect)
      .Value("Scene", AssetType::Scene)
      .Value("Sound", AssetType::Sound)
      .Value("Material", AssetType::Material)
      .Value("Equip", AssetType::Equip)
      .Value("Shader", AssetType::Shader)
      .Value("Lua", AssetType::Lua)
      .Value("Atlas", AssetType::Atlas)
      .Value("SpritePacker", AssetType::SpritePacker);

  // No constructor is bound, so scripts only get a DateTime from a call that returns one. The
  // parts are bound with getters alone, and ToString comes with or without a format text.
  Class<DateTime>(L, "DateTime", "VelHelper")
      .Property("Year", [](DateTime& t) { return t.Year(); })
      .Property("Month", [](DateTime& t) { return t.Month(); })
      .Property("Day", [](DateTime& t) { return t.Day(); })
      .Property("Hour", [](DateTime& t) { return t.Hour(); })
      .Property("Minute", [](DateTime& t) { return t.Minute(); })
      .Property("Second", [](DateTime& t) { return t.Second(); })
      .Property("Millisecond", [](DateTime& t) { return t.Millisecond(); })
      .Property("DayOfWeek", [](DateTime& t) { return t.DayOfWeek(); })
      .Property("Ticks", [](DateTime& t) { return t.Ticks(); })
      .Method("ToString", [](DateTime& t) { return FormatDateTime(t, ""); })
      .Method("ToString", [](DateTime& t, const std::string& f) { return FormatDateTime(t, f); });

  // Several names are registered more than once, as overloads. GetAssetName and GetServerUTCTime
  // differ in argument count, but both forms of BrakToVesk take two arguments and differ only in
  // the type of the first: an integer id or the language table. Changing either parameter list
  // must keep that difference.
  Class<Helper>(L, "Helper", "VelHelper")
      .Ctor<>()
      .Constant("DOUBLE_DELTA", Helper::DOUBLE_DELTA)
      .Constant("AssetNameFormat", std::string(Helper::AssetNameFormat))
      .Constant("AssetNameFormatByPre", std::string(Helper::AssetNameFormatByPre))
      .Constant("AssetNameFormatByEditor", std::string(Helper::AssetNameFormatByEditor))
      .Constant("ApiURL", std::string(Helper::ApiURL))
      .StaticProperty("ErrorLanguageInfo", &Helper::ErrorLanguageInfo)
      .StaticProperty("ErrorLanguageNum", &Helper::ErrorLanguageNum)
      // Package names and name-derived bytes.
      .Static("GetAssetName", [](AssetType k, const std::string& n) { return Helper::GetAssetName(k, n); })
      .Static("GetAssetName", [](AssetType k, const std::string& n, const std::string& p) {
        return Helper::GetAssetName(k, n, p);
      })
      .Static("GetAssetNameLua", [](int k, const std::string& n) { return Helper::GetAssetNameLua(k, n); })
      .Static("GetAssetOffsetByName", [](const std::string& n) { return Helper::GetAssetOffsetByName(n); })
      .Static("GetNameKey", [](const std::string& n) { return Helper::GetNameKey(n); })
      // Cipher and digests.
      .Static("EncryptDES", [](const LuaByteBuffer& b) { return LuaByteBuffer(Helper::EncryptDES(ToBytes(b))); })
      .Static("DecryptDES", [](const LuaByteBuffer& b) { return LuaByteBuffer(Helper::DecryptDES(ToBytes(b))); })
      .Static("StringMD5", [](const std::string& s) { return Helper::StringMD5(s); })
      .Static("GetFileMD5", [](const std::string& p) { return Helper::GetFileMD5(p); })
      // Bits and numbers.
      .Static("ROL", [](uint32_t v, int n) { return Helper::ROL(v, n); })
      .Static("ROR", [](uint32_t v, int n) { return Helper::ROR(v, n); })
      .Static("MyBitConvertToUint",
              [](const LuaByteBuffer& b, int i) { return Helper::MyBitConvertToUint(b.buffer, i); })
      .Static("DoubleToInt", [](double d) { return Helper::DoubleToInt(d); })
      .Static("IntToString", [](int v, int len) { return Helper::IntToString(v, len); })
      .Static("GetNumShowString", [](uint64_t n, uint8_t t) { return Helper::GetNumShowString(n, t); })
      // Texts.
      .Static("TrimEnd", [](const std::string& s) { return Helper::TrimEnd(s); })
      .Static("MyStringFormat", [](const std::string& s, const std::string& info, const std::string& sep) {
        return Helper::MyStringFormat(s, info, sep);
      })
      .Static("GetStringFormatLong",
              [](const std::string& f, const std::string& v) { return Helper::GetStringFormatLong(f, v); })
      .Static("RegexSuccess", [](const std::string& s, const std::string& r) { return Helper::RegexSuccess(s, r); })
      .Static("StringToInts", [](const std::string& s, std::vector<int>& lists) { Helper::StringToInts(s, lists); })
      .Static("CheckStrSpecial", [](const std::string& s) { return Helper::CheckStrSpecial(s); })
      .Static("CheckStrOnlyHaveNumAndEn", [](const std::string& s) { return Helper::CheckStrOnlyHaveNumAndEn(s); })
      .Static("CheckStrOnlyHaveNum", [](const std::string& s) { return Helper::CheckStrOnlyHaveNum(s); })
      .Static("GetReplace", [](int n) { return Helper::GetReplace(n); })
      .Static("GetStringLength", [](const std::string& s) { return Helper::GetStringLength(s); })
      .Static("CheckStrContainColorStr", [](const std::string& s) { return Helper::CheckStrContainColorStr(s); })
      .Static("LogArray", [](const LuaByteBuffer& b, int len) { Helper::LogArray(b.buffer, len); })
      // Times and durations.
      .Static("GetServerUTCTime", [] { return Helper::GetServerUTCTime(); })
      .Static("GetServerUTCTime", [](long long t) { return Helper::GetServerUTCTime(t); })
      .Static("GetServerUTCTime_Sec", [] { return Helper::GetServerUTCTime_Sec(); })
      .Static("GetServerUTCTimeForLog",
              [](uint32_t t, const std::string& f) { return Helper::GetServerUTCTimeForLog(t, f); })
      .Static("GetUnixUTCTimeStamp", [](int y, int mo, int d, int h, int mi, int s) {
        return Helper::GetUnixUTCTimeStamp(y, mo, d, h, mi, s);
      })
      .Static("CheckTime_SameDay", [](long long t) { return Helper::CheckTime_SameDay(t); })
      .Static("CalculationActiveTime", [](const std::string& f, int day, uint32_t t) {
        return Helper::CalculationActiveTime(f, day, t);
      })
      .Static("GetTimeShowAll", [](long long t) { return Helper::GetTimeShowAll(t); })
      .Static("TimeToString", [](long long t) { return Helper::TimeToString(t); })
      .Static("TimeToStringByBig", [](long long t) { return Helper::TimeToStringByBig(t); })
      .Static("TimeToStringNew", [](long long t) { return Helper::TimeToStringNew(t); })
      .Static("SetLastTimeShow", [](long long t, int flag) { return Helper::SetLastTimeShow(t, flag); })
      .Static("DisposRoomString", [](const std::string& d, int id, bool v) { return Helper::DisposRoomString(d, id, v); })
      .Static("BrakToVesk", [](int id, const std::string& s) { return Helper::BrakToVesk(id, s); })
      // The language table as the scripts hold it: a record whose `list` (or the table itself)
      // is the array of {ID, Str} entries; every converted Str is stored back in its entry.
      .Static("BrakToVesk", [](lua_State* S, engine::lua::LuaTable xml, const std::string& strArea) {
        // Absolute indexes are counted from the height on entry, so later pushes do not shift
        // them. With base = 2, the table lands at 3 and its "list" field at 4.
        const int base = lua_gettop(S);
        xml.Push(S);
        lua_getfield(S, base + 1, "list");
        // When "list" is not a table, the outer table serves as the array. The value that was
        // fetched stays in its slot until the final lua_settop.
        const int list = lua_istable(S, -1) ? base + 2 : base + 1;
        const int n = static_cast<int>(lua_objlen(S, list));
        // The rows are a C++ copy of the entries in array order, which lets the conversion run
        // without touching the Lua stack.
        std::vector<std::pair<int, std::string>> rows;
        for (int i = 1; i <= n; ++i) {
          lua_rawgeti(S, list, i);
          if (!lua_istable(S, -1)) {
            // Restore the stack before throwing. All entries are checked in this first loop,
            // before anything is written back, so a bad one leaves the script's table unchanged.
            lua_settop(S, base);
            throw std::invalid_argument("entry " + std::to_string(i) + " of the language table is not a record");
          }
          lua_getfield(S, -1, "ID");
          // A missing or non-numeric ID becomes 0. lua_isnumber also accepts numeric strings, so
          // "12" is read as 12.
          const int id = lua_isnumber(S, -1) ? static_cast<int>(lua_tointeger(S, -1)) : 0;
          // The ID value is now on top, which moves the entry from -1 to -2.
          lua_getfield(S, -2, "Str");
          std::string str = lua_isstring(S, -1) ? TextAt(S, -1) : std::string();
          // Removes Str, ID and the entry itself, so each round starts at the same height.
          lua_pop(S, 3);
          rows.emplace_back(id, std::move(str));
        }
        // Converts the texts in place. The write-back below matches rows to entries by position,
        // so this call must keep the number and order of the rows.
        Helper::BrakToVesk(rows, strArea);
        for (int i = 1; i <= n; ++i) {
          lua_rawgeti(S, list, i);
          // Lua arrays start at 1 and the vector at 0: entry 1 takes its text from rows[0].
          const std::string& str = rows[static_cast<size_t>(i - 1)].second;
          lua_pushlstring(S, str.data(), str.size());
          // lua_setfield pops the text, leaving only the entry for the pop that follows. The entry
          // is the script's own table, so the script sees the new Str without a return value.
          lua_setfield(S, -2, "Str");
          lua_pop(S, 1);
        }
        // Drops the list slot and the table together, whichever of the two served as the array.
        lua_settop(S, base);
      })
      // Files and folders.
      .Static("GetDirectorys", [](const std::string& p) { return Helper::GetDirectorys(p); })
      .Static("GetFiles", [](const std::string& p) { return Helper::GetFiles(p); })
      .Static("GetAllFiles", [](const std::string& p) { return Helper::GetAllFiles(p); })
      .Static("GetAllFilesOnlyTop", [](const std::string& p) { return Helper::GetAllFilesOnlyTop(p); })
      .Static("CreateDirectory", [](const std::string& p) { return Helper::CreateDirectory(p); })
      .Static("BuildUILuaCode", [](const std::string& p, const std::string& n) { Helper::BuildUILuaCode(p, n); })
      // Device and platform.
      .Static("GetMacStr", [] { return Helper::GetMacStr(); })
      .Static("GetTarnPlaform", [] { return Helper::GetTarnPlaform(); })
      .Static("IsDevices", [](const std::string& d) { return Helper::IsDevices(d); })
      .Static("GetIOSDevice", [] { return Helper::GetIOSDevice(); })
      .Static("SetDeviceIsIponeX", [] { Helper::SetDeviceIsIponeX(); })
      .Static("DeviceIphoneX", [] { return Helper::DeviceIphoneX(); })
      .Static("CheckMachineQuality", [] { return Helper::CheckMachineQuality(); })
      .Static("copy_to_system", [](const std::string& s) { Helper::copy_to_system(s); })
      .Static("copy_by_system", [] { return Helper::copy_by_system(); })
      .Static("GetNoCacheURL", [](const std::string& u) { return Helper::GetNoCacheURL(u); });
}

// Each group registers its own classes in the state it is given. A new group has to be called from
// here to reach scripts, as this is the only function passed to the registry.
void BindCore(lua_State* L) {
  BindLog(L);
  BindGlobal(L);
  BindSettings(L);
  BindHelper(L);
}

}  // namespace

void RegisterCoreBindings() {
  // The engine classes the helpers take come first, then Helper's two halves.
  engine::lua::RegisterWorldEngineBinders();
  // There is no Lua state at this point, so BindCore is handed over as a function pointer together
  // with a name for the binder.
  engine::lua::RegisterBinder("core.a", &BindCore);
  RegisterHelperBBindings();
}

}  // namespace VelHelper
