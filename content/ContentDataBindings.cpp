// Script view of the configuration, the data tables, the string table and the languages.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/AppLocalization.h"
#include "content/BaseData.h"
#include "content/DataManager.h"
#include "content/MyColor.h"
#include "content/MyFile.h"
#include "content/ScriptMaps.h"
#include "core/Helper.h"
#include "engine/render/Material.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"

namespace VelGame {

namespace {

namespace L = engine::lua;

// Finds the field of a record by its key (the record lists its fields once).
template <class X>
struct FieldAccess {
  // Borrowed, not copied: the visitor must not outlive the string, which holds because FieldOf
  // creates and drops it within one call.
  const std::string& key;
  X* found = nullptr;
  template <class Y>
  void operator()(const char* k, Y& field) {
    // Fields of another type are compiled out. Without this the assignment below would not compile
    // for a record that mixes ints, strings and lists.
    if constexpr (std::is_same_v<X, Y>) {
      if (!found && key == k) found = &field;
    }
  }
};

// Walks the record's Fields until both key and type fit. For an XMLNet, key "Port" with X = int
// gives the member Port; the same key with X = std::string throws, as no conversion is tried. The
// reference lives only as long as the record.
template <class X, class T>
X& FieldOf(T& self, const std::string& key) {
  FieldAccess<X> a{key};
  self.Fields(a);
  // Properties made by FieldBinder take key and type from the same Fields list, so reaching this
  // means a key or type was given by hand or the list differs between calls.
  if (!a.found) throw std::logic_error("no field " + key);
  return *a.found;
}

// Binds every field of a record as a read-write property under its JSON key. The getter gives
// the field itself: a record field (XMLAppConfig.Version) or a list of records is then read by
// reference, so `c.Version.AppVesion = "2"` writes the configuration.
template <class T>
struct FieldBinder {
  L::Class<T>& cls;
  template <class X>
  void operator()(const char* k, X&) {
    // Both lambdas below capture their own copy of the key, because they run on later property
    // accesses, long after this visit has returned.
    std::string key = k;
    // Only the type of the visited field is used; its value belongs to the probe record. Each
    // access looks the field up again in the object the script holds, so one pair of lambdas
    // serves every instance.
    cls.Property(
        key, [key](T& self) -> X& { return FieldOf<X>(self, key); },
        [key](T& self, const X& v) { FieldOf<X>(self, key) = v; });
  }
};

// A string-table row ({ID, Str, OrgStr}) as a plain table: the table records are not classes of
// the scripts.
struct PushRow {
  // Leaves exactly one new table on the stack. Each value is pushed above the table, which is then
  // at -2, and lua_setfield pops the value again.
  void operator()(lua_State* S, const XMLIntString& r) const {
    lua_createtable(S, 0, 3);
    L::Push(S, r.ID);
    lua_setfield(S, -2, "ID");
    L::Push(S, r.Str);
    lua_setfield(S, -2, "Str");
    L::Push(S, r.OrgStr);
    lua_setfield(S, -2, "OrgStr");
  }
  void operator()(lua_State* S, const std::vector<XMLIntString>& rows) const {
    lua_createtable(S, static_cast<int>(rows.size()), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      (*this)(S, rows[i]);
      // Lua arrays start at 1, so rows[0] is stored at index 1. The call pops the row and leaves
      // the outer table on top for the next turn.
      lua_rawseti(S, -2, static_cast<int>(i + 1));
    }
  }
};
// Reads one row table; an absent key keeps the default of XMLIntString. The index must be
// absolute: each lua_getfield pushes a value, so a negative index would point at something else
// from the second read on.
XMLIntString RowAt(lua_State* S, int idx) {
  if (!lua_istable(S, idx)) throw L::TypeMismatch("table", S, idx);
  XMLIntString r;
  lua_getfield(S, idx, "ID");
  if (!lua_isnil(S, -1)) r.ID = L::Stack<int>::Get(S, -1);
  lua_getfield(S, idx, "Str");
  if (!lua_isnil(S, -1)) r.Str = L::Stack<std::string>::Get(S, -1);
  lua_getfield(S, idx, "OrgStr");
  if (!lua_isnil(S, -1)) r.OrgStr = L::Stack<std::string>::Get(S, -1);
  // The three fetched values stay on the stack until here, nil ones included, so the count is 3
  // whichever keys were present.
  lua_pop(S, 3);
  return r;
}
// Turns a Lua array back into rows, the reverse of PushRow's list form. An element that is not a
// table raises the type mismatch from RowAt, so a bad list is refused as a whole.
struct GetRows {
  std::vector<XMLIntString> operator()(lua_State* S, int idx) const {
    if (!lua_istable(S, idx)) throw L::TypeMismatch("table", S, idx);
    std::vector<XMLIntString> rows;
    const int n = static_cast<int>(lua_objlen(S, idx));
    // Covers 1 to lua_objlen, the array part only; entries under string keys are not read.
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(S, idx, i);
      // The row just pushed is the top of the stack, and lua_gettop names it by the absolute index
      // RowAt needs.
      rows.push_back(RowAt(S, lua_gettop(S)));
      lua_pop(S, 1);
    }
    return rows;
  }
};
// A string table (id -> text) held by pointer.
struct PushStringTable {
  void operator()(lua_State* S, const std::shared_ptr<DataManager::StringTable>& t) const {
    // A null table still has to push one value, since the caller expects one per entry; nil stands
    // for it.
    if (!t) {
      lua_pushnil(S);
      return;
    }
    script_maps::TableOf(S, *t).Push(S);
  }
};
struct GetStringTable {
  // Builds a fresh table on each call, so the stored pointer shares nothing with the Lua table it
  // was read from.
  std::shared_ptr<DataManager::StringTable> operator()(lua_State* S, int idx) const {
    return std::make_shared<DataManager::StringTable>(script_maps::MapOf<DataManager::StringTable>(S, L::LuaTable(S, idx)));
  }
};

// Registers a record class with a default constructor and one property per field, then returns the
// class object so that the caller can chain methods. T must be default-constructible and have a
// Fields template.
template <class T>
L::Class<T> BindRecord(lua_State* s, const char* name, const char* ns = "") {
  L::Class<T> cls(s, name, ns);
  cls.template Ctor<>();
  // Exists only so that Fields can be called once and the visitor sees each key and type; its
  // values are never read.
  T probe{};
  FieldBinder<T> b{cls};
  probe.Fields(b);
  return cls;
}

// Registers the plain records through BindRecord, so a new field in ConfigRecords.h reaches
// scripts without a change here. Methods still have to be chained by hand.
void BindConfig(lua_State* s) {
  using namespace VelBase;
  L::Enum<APPType>(s, "APPType", "VelBase").Value("Development", APPType::Development).Value("Distribute", APPType::Distribute);
  L::Enum<APPNetType>(s, "APPNetType", "VelBase").Value("Local", APPNetType::Local).Value("Real", APPNetType::Real);
  BindRecord<BaseURLInfo>(s, "BaseURLInfo");
  BindRecord<BaseInfo>(s, "BaseInfo").Method("GetURLStringByID", &BaseInfo::GetURLStringByID);
  BindRecord<XMLBaseConfig>(s, "XMLBaseConfig").Method("GetURLStringByID", &XMLBaseConfig::GetURLStringByID);
  BindRecord<MyURL>(s, "MyURL");
  BindRecord<XMLNet>(s, "XMLNet");
  BindRecord<XMLVersion>(s, "XMLVersion");
  BindRecord<XMLAppConfig>(s, "XMLAppConfig")
      .Method("GetURLByType", &XMLAppConfig::GetURLByType)
      .Method("ToString", &XMLAppConfig::ToString);
  BindRecord<SwitchInfo>(s, "SwitchInfo");
  BindRecord<AppConfig_Info>(s, "AppConfig_Info");
  BindRecord<XMLNoticeTips>(s, "XMLNoticeTips");
  BindRecord<AppConfig_ListNotice>(s, "AppConfig_ListNotice");
  BindRecord<AppConfig_Notice>(s, "AppConfig_Notice");

  // An empty tag type to hang the class on: whatever is bound under it is static, so no instance
  // is involved.
  struct BaseDataScript {};
  L::Class<BaseDataScript>(s, "BaseData", "VelBase")
      .StaticProperty("appType", &BaseData::appType)
      .StaticProperty("appNetType", &BaseData::appNetType)
      .StaticProperty("OtherInfo", &BaseData::OtherInfo)
      .StaticProperty("PlatformRechargeType", &BaseData::PlatformRechargeType)
      .StaticProperty("baseURLList", &BaseData::baseURLList)
      .StaticProperty("GameBaseVersion", &BaseData::GameBaseVersion)
      .StaticProperty("Language", &BaseData::Language)
      .Static("InitBaseData_", &BaseData::InitBaseData_)
      .Static("GetURLStringByID", &BaseData::GetURLStringByID)
      .Static("GetOtherInfoStringByID", &BaseData::GetOtherInfoStringByID);

  using VelHelper::MyFile;
  using VelHelper::MyTextReader;
  L::Class<MyTextReader>(s, "MyTextReader", "VelHelper")
      .Method("ReadToEnd", &MyTextReader::ReadToEnd)
      .Method("ReadLine", &MyTextReader::ReadLine)
      .Method("Peek", &MyTextReader::Peek)
      .Method("Close", &MyTextReader::Close);
  // Again only a tag. Each loader is registered twice under one name, once for a path and once for
  // bytes, and the lambdas fix which C++ overload each one calls.
  struct MyFileScript {};
  // A script string is a path; the byte-array forms take the bytes as an array of numbers
  // (a script string cannot tell bytes from a path).
  L::Class<MyFileScript>(s, "MyFile", "VelHelper")
      .Static("LoadFile", [](const std::string& path, bool enc) { return MyFile::LoadFile(path, enc); })
      .Static("LoadFile", [](const std::vector<uint8_t>& bytes, bool enc) { return MyFile::LoadFile(bytes, enc); })
      .Static("LoadFileString", [](const std::string& path, bool enc) { return MyFile::LoadFileString(path, enc); })
      .Static("LoadFileString",
              [](const std::vector<uint8_t>& bytes, bool enc) { return MyFile::LoadFileString(bytes, enc); })
      .Static("SaveFileEncryption", [](const L::LuaByteBuffer& b, const std::string& path) { MyFile::SaveFileEncryption(b.buffer, path); });
}

void BindData(lua_State* s) {
  using VelHelper::MyColor;
  // GetColor is overloaded in C++, so its address alone is ambiguous; the casts select one
  // signature per registration and the script name is shared by both.
  L::Class<MyColor>(s, "MyColor", "VelHelper")
      .Ctor<>()
      .Static("Init", &MyColor::Init)
      .Static("GetColor", static_cast<std::string (*)(const std::string&, int, bool)>(&MyColor::GetColor))
      .Static("GetColor", static_cast<std::string (*)(int, int)>(&MyColor::GetColor));

  struct AppLocalizationScript {};
  // local_assets needs a nested conversion in both directions: the outer map goes by language, and
  // the inner function turns each set into a table or back.
  L::Class<AppLocalizationScript>(s, "AppLocalization", "VelGame")
      .StaticProperty("Localization", &AppLocalization::Localization)
      .StaticProperty("LocalizationOwned", &AppLocalization::LocalizationOwned)
      .Static("InitBase", &AppLocalization::InitBase)
      .Static("InitLocal", &AppLocalization::InitLocal)
      .Static("SetLocal", &AppLocalization::SetLocal)
      .Static("GetLocalizationName", &AppLocalization::GetLocalizationName)
      // language code -> {package name = 0}
      .StaticProperty(
          "local_assets",
          [](lua_State* S) {
            return script_maps::TableOf(S, AppLocalization::local_assets, [](lua_State* T, const auto& set) {
              script_maps::TableOf(T, set).Push(T);
            });
          },
          [](lua_State* S, L::LuaTable t) {
            using Set = std::map<std::string, unsigned char>;
            // Assigning replaces the whole map, so languages missing from the script's table are
            // gone afterwards.
            AppLocalization::local_assets = script_maps::MapOf<std::map<std::string, Set>>(
                S, t, [](lua_State* T, int idx) { return script_maps::MapOf<Set>(T, L::LuaTable(T, idx)); });
          });

  // The three constructor numbers are id, name hash and wrap mode, in the order in which LoadAll
  // builds the same record.
  L::Class<MyActionInfo>(s, "MyActionInfo")
      .Ctor<int, int, int>()
      .Property("ID", &MyActionInfo::ID)
      .Property("HashName", &MyActionInfo::HashName)
      .Property("MyWrapMode", &MyActionInfo::MyWrapMode);

  // DataMgr is a lambda without a setter: it asks for the manager at each read instead of storing
  // one at binding time. Manager is bound ahead of DataManager, which names it as its base.
  L::Class<Manager>(s, "Manager", "VelGame").StaticProperty("DataMgr", [] { return Manager::DataMgr(); });
  // Members with several C++ overloads, or with arguments a script does not pass, go through
  // lambdas or casts; the others are bound directly.
  L::Class<DataManager>(s, "DataManager", "VelGame")
      .Base<Manager>()
      .Property("DynamicObject", [](DataManager& d) { return d.DynamicObject; })
      .Property(
          "appConfig", [](DataManager& d) { return d.appConfig; },
          [](DataManager& d, const VelBase::XMLAppConfig& c) { d.appConfig = std::make_shared<VelBase::XMLAppConfig>(c); })
      // The scene's shadow-light component (a component of the scene, not a script class).
      .Property(
          "shadowLightC", [](DataManager& d) -> engine::Component* { return d.shadowLightC.Get(); },
          [](DataManager& d, engine::Component* c) {
            // The property accepts any component, so the concrete type is tested at run time. The
            // cast gives null both for nil and for a component of another class.
            auto* light = dynamic_cast<ShadowLightControlBase*>(c);
            // Tells those two cases apart: nil passes and clears the reference, while a real
            // component of the wrong class is refused before anything changes.
            if (c && !light) throw std::invalid_argument("expected the shadow-light component");
            d.shadowLightC = engine::Ref<ShadowLightControlBase>(light);
          })
      // The string-table members: tables of rows and texts (copies; writing replaces).
      .Property(
          "basetips", [](lua_State* S, DataManager& d) { return script_maps::TableOf(S, d.basetips, PushRow{}); },
          [](lua_State* S, DataManager& d, L::LuaTable t) {
            d.basetips = script_maps::MapOf<decltype(d.basetips)>(S, t, GetRows{});
          })
      .Property(
          "LanguageData", [](lua_State* S, DataManager& d) { return script_maps::TableOf(S, *d.LanguageData); },
          [](lua_State* S, DataManager& d, L::LuaTable t) {
            // Installs a new table instead of rewriting the old one, so whoever still holds the
            // earlier pointer keeps the earlier texts. The getter dereferences LanguageData
            // without a test, so it must not be set to null.
            d.LanguageData = std::make_shared<DataManager::StringTable>(script_maps::MapOf<DataManager::StringTable>(S, t));
          })
      .Property(
          "LanguageOrgData", [](lua_State* S, DataManager& d) { return script_maps::TableOf(S, d.LanguageOrgData); },
          [](lua_State* S, DataManager& d, L::LuaTable t) {
            d.LanguageOrgData = script_maps::MapOf<DataManager::StringTable>(S, t);
          })
      .Property(
          "LanguageLocal",
          [](lua_State* S, DataManager& d) { return script_maps::TableOf(S, d.LanguageLocal, PushStringTable{}); },
          [](lua_State* S, DataManager& d, L::LuaTable t) {
            // Every inner table becomes its own shared StringTable through GetStringTable;
            // languages absent from the new table are dropped.
            d.LanguageLocal = script_maps::MapOf<decltype(d.LanguageLocal)>(S, t, GetStringTable{});
          })
      .StaticProperty("kpakCount", &DataManager::kpakCount)
      .Property("LoadOver", &DataManager::LoadOver)
      .Method("MyInitialize", [](DataManager& d) { d.MyInitialize(); })
      .Method("Init", [](DataManager& d) { d.Init(); })
      .Method("LoadAppConfig", [](DataManager& d, const L::LuaByteBuffer& b) { d.LoadAppConfig(b.buffer); })
      .Method("LoadAppConfig", [](DataManager& d) { d.LoadAppConfig(); })
      .Method("LuaGetAppConfig", &DataManager::LuaGetAppConfig)
      .Method("FunctionCanUseFromAppInfo", &DataManager::FunctionCanUseFromAppInfo)
      .Method("LuaGetAppInfo", &DataManager::LuaGetAppInfo)
      .Method("LuaGetAppNoticeInfo", &DataManager::LuaGetAppNoticeInfo)
      .Method("ReloadAreaAtlas", &DataManager::ReloadAreaAtlas)
      .Method("CheckShawdowLight", &DataManager::CheckShawdowLight)
      .Method("SetCameraEffectEnable", &DataManager::SetCameraEffectEnable)
      .Method("LoadUIInfoOnly", &DataManager::LoadUIInfoOnly)
      .Method("GetResName", &DataManager::GetResName)
      .Method("GetSprite", &DataManager::GetSprite)
      .Method("GetSpriteByName", &DataManager::GetSpriteByName)
      // The shared render material of that name (what graphics and renderers take); nil when
      // the data manager holds none.
      .Method("GetMaterial",
              [](DataManager&, const std::string& mat) -> std::shared_ptr<engine::render::Material> {
                // Goes to the service hook and ignores the DataManager argument, because
                // DataManager::GetMaterial returns a MaterialAsset, not the render material. The
                // hook may be empty, hence the test before the call.
                const auto& material = VelHelper::Services().material;
                return material ? material(mat) : nullptr;
              })
      .Method("GetTagInfo", &DataManager::GetTagInfo)
      .Method("GetMapName", &DataManager::GetMapName)
      .Method("GetActionID", &DataManager::GetActionID)
      .Method("GetAction", [](DataManager& d, int id) -> std::optional<MyActionInfo> {
        const MyActionInfo* a = d.GetAction(id);
        // Copies the action out of the manager's map, so the script's value does not depend on
        // that entry staying in place. An unknown id gives an empty optional, after GetAction has
        // logged it.
        return a ? std::optional<MyActionInfo>(*a) : std::nullopt;
      })
      .Method("GetActionWrapMode", &DataManager::GetActionWrapMode)
      .Method("GetActionHash", &DataManager::GetActionHash)
      .Method("GetLoadingTips", &DataManager::GetLoadingTips)
      .Method("_GetLoadingTips", &DataManager::_GetLoadingTips)
      .Method("GetLoadingBg", &DataManager::GetLoadingBg)
      .Method("_GetLoadingBg", &DataManager::_GetLoadingBg)
      .Method("GetRandomName", &DataManager::GetRandomName)
      .Method("CheckWords", &DataManager::CheckWords)
      .Method("ReplaceWorldToStar", &DataManager::ReplaceWorldToStar)
      .Method("GetNewWordsForBad", &DataManager::GetNewWordsForBad)
      .Method("GetString", static_cast<std::string (DataManager::*)(int, const std::string&) const>(&DataManager::GetString))
      .Method("GetString", static_cast<std::string (DataManager::*)(int) const>(&DataManager::GetString))
      .Method("GetOrgString", &DataManager::GetOrgString)
      .Method("GetStringListByID", &DataManager::GetStringListByID)
      .Method("LoadLanguageBase", [](DataManager& d) { d.LoadLanguageBase(); })
      .Method("SetBaseLanguage", &DataManager::SetBaseLanguage)
      .Method("ReLoadLanguage", &DataManager::ReLoadLanguage)
      .Method("ReLoadLanguageAnsync", &DataManager::ReLoadLanguageAnsync);
}

// BindConfig goes first: it registers XMLAppConfig, the type behind the appConfig property that
// BindData puts on DataManager.
void BindContentData(lua_State* s) {
  BindConfig(s);
  BindData(s);
}

}  // namespace

// Only hands over the function under the name "content.data"; the binding itself happens when it
// is called with a Lua state.
void RegisterContentDataBindings() { engine::lua::RegisterBinder("content.data", BindContentData); }

}  // namespace VelGame
