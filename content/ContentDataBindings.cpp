// Script view of the configuration, the data tables, the string table and the languages.
#include <stdexcept>
#include <string>

#include "content/AppLocalization.h"
#include "content/BaseData.h"
#include "content/DataManager.h"
#include "content/MyColor.h"
#include "content/MyFile.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"

namespace VelGame {

namespace {

namespace L = engine::lua;

// Finds the field of a record by its key (the record lists its fields once).
template <class X>
struct FieldAccess {
  const std::string& key;
  X* found = nullptr;
  template <class Y>
  void operator()(const char* k, Y& field) {
    if constexpr (std::is_same_v<X, Y>) {
      if (!found && key == k) found = &field;
    }
  }
};

template <class X, class T>
X& FieldOf(T& self, const std::string& key) {
  FieldAccess<X> a{key};
  self.Fields(a);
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
    std::string key = k;
    cls.Property(
        key, [key](T& self) -> X& { return FieldOf<X>(self, key); },
        [key](T& self, const X& v) { FieldOf<X>(self, key) = v; });
  }
};

template <class T>
L::Class<T> BindRecord(lua_State* s, const char* name, const char* ns = "") {
  L::Class<T> cls(s, name, ns);
  cls.template Ctor<>();
  T probe{};
  FieldBinder<T> b{cls};
  probe.Fields(b);
  return cls;
}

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
  struct MyFileScript {};
  L::Class<MyFileScript>(s, "MyFile", "VelHelper")
      .Static("LoadFile", [](const std::string& path, bool enc) { return MyFile::LoadFile(path, enc); })
      .Static("LoadFileString", [](const std::string& path, bool enc) { return MyFile::LoadFileString(path, enc); })
      .Static("LoadFileBytes", [](const L::LuaByteBuffer& b, bool enc) { return MyFile::LoadFileString(b.buffer, enc); })
      .Static("SaveFileEncryption", [](const L::LuaByteBuffer& b, const std::string& path) { MyFile::SaveFileEncryption(b.buffer, path); });
}

void BindData(lua_State* s) {
  using VelHelper::MyColor;
  L::Class<MyColor>(s, "MyColor", "VelHelper")
      .Ctor<>()
      .Static("Init", &MyColor::Init)
      .Static("GetColor", static_cast<std::string (*)(const std::string&, int, bool)>(&MyColor::GetColor))
      .Static("GetColor", static_cast<std::string (*)(int, int)>(&MyColor::GetColor));

  struct AppLocalizationScript {};
  L::Class<AppLocalizationScript>(s, "AppLocalization", "VelGame")
      .StaticProperty("Localization", &AppLocalization::Localization)
      .StaticProperty("LocalizationOwned", &AppLocalization::LocalizationOwned)
      .Static("InitBase", &AppLocalization::InitBase)
      .Static("InitLocal", &AppLocalization::InitLocal)
      .Static("SetLocal", &AppLocalization::SetLocal)
      .Static("GetLocalizationName", &AppLocalization::GetLocalizationName);

  L::Class<MyActionInfo>(s, "MyActionInfo")
      .Ctor<int, int, int>()
      .Property("ID", &MyActionInfo::ID)
      .Property("HashName", &MyActionInfo::HashName)
      .Property("MyWrapMode", &MyActionInfo::MyWrapMode);

  L::Class<Manager>(s, "Manager", "VelGame").StaticProperty("DataMgr", [] { return Manager::DataMgr(); });
  L::Class<DataManager>(s, "DataManager", "VelGame")
      .Base<Manager>()
      .Property("DynamicObject", [](DataManager& d) { return d.DynamicObject; })
      .Property(
          "appConfig", [](DataManager& d) { return d.appConfig; },
          [](DataManager& d, const VelBase::XMLAppConfig& c) { d.appConfig = std::make_shared<VelBase::XMLAppConfig>(c); })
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
      .Method("GetTagInfo", &DataManager::GetTagInfo)
      .Method("GetMapName", &DataManager::GetMapName)
      .Method("GetActionID", &DataManager::GetActionID)
      .Method("GetAction", [](DataManager& d, int id) -> std::optional<MyActionInfo> {
        const MyActionInfo* a = d.GetAction(id);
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

void BindContentData(lua_State* s) {
  BindConfig(s);
  BindData(s);
}

}  // namespace

void RegisterContentDataBindings() { engine::lua::RegisterBinder("content.data", BindContentData); }

}  // namespace VelGame
