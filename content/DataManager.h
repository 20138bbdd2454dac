// DataManager (manager Data 5): the client-side data tables, the string table and its language
// switch, the registered sprite atlases, text-mesh sprite assets and shared materials, and the
// start-up and application configuration members. Main thread only.
//
// Lookups never throw: a miss gives "", 0 or null and (mostly) an error line.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/ConfigRecords.h"
#include "content/DataSource.h"
#include "content/DataTables.h"
#include "core/Manager.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"

namespace VelGame {

// The scene's shadow-light component as the data manager sees it (the world library derives it).
class ShadowLightControlBase : public engine::Component {
 public:
  virtual void CheckShadowShow() {}
  virtual void SetPostProcessingEnable(bool bOpen) { (void)bOpen; }
};

class DataManager : public Manager {
 public:
  using StringTable = std::unordered_map<int, std::string>;

  DataManager();

  // ---- Fields (declaration order of the tables).
  engine::Ref<engine::SceneObject> DynamicObject;
  engine::Ref<ShadowLightControlBase> shadowLightC;
  std::shared_ptr<VelBase::XMLAppConfig> appConfig;  // null until loaded
  std::map<std::string, std::vector<XMLIntString>> basetips;
  std::shared_ptr<StringTable> LanguageData;  // the active string table (never null)
  StringTable LanguageOrgData;
  std::map<std::string, std::shared_ptr<StringTable>> LanguageLocal;
  std::vector<std::string> femaleNameList;
  std::vector<std::string> maleNameList;
  std::vector<std::string> familyNameList;
  std::vector<std::string> midNameList;
  std::vector<std::string> badWord;
  static inline int kpakCount = 0;
  static constexpr int kLoadOverKpakCount = 9;
  int other_count = 99;
  std::vector<std::shared_ptr<SpriteAtlas>> SpriteBundles;
  std::array<std::string, 3> AreaAtlas{"goods1", "ui_2", "chenghao"};
  std::map<std::string, std::shared_ptr<SpriteAtlas>> spriteAtlasInfo;
  std::unordered_map<int, std::string> resIdDic;
  std::unordered_map<int, std::string> mapIdDic;
  std::unordered_map<int, std::string> TagsDic;
  std::vector<std::string> base_bg{"loading_bg01", "loading_bg02", "loading_bg03"};
  std::shared_ptr<XMLLoadings> xmlLoadings;
  std::unordered_map<int, MyActionInfo> actions;
  std::unordered_map<int, int> actions_hash_id;
  std::map<std::string, std::shared_ptr<MaterialAsset>> _materials;
  std::shared_ptr<VelBase::AppConfig_Info> appInfo;
  bool isLoadingAppInfo = false;
  std::shared_ptr<VelBase::AppConfig_Notice> appNoticeInfo;
  bool isLoadingAppNoticeInfo = false;
  // The rich-text label library's fallback sprite assets as the last Init set them.
  std::vector<std::shared_ptr<TextSpriteAsset>> textSpriteFallback;

  void Awake() override;

  // ---- Configuration.
  // BaseData.InitBaseData_, LoadAppConfig, then the info and notice loads after 0.1 s.
  void MyInitialize() override;
  // Development builds read the installed enciphered "AppConfig.kpak"; others clear appConfig.
  void LoadAppConfig();
  // Plain JSON; a parse error leaves no configuration.
  void LoadAppConfig(const std::vector<uint8_t>& bytes);
  std::string LuaGetAppConfig() const;
  bool FunctionCanUseFromAppInfo(int functionID) const;
  std::optional<std::string> LuaGetAppInfo() const;
  std::optional<std::string> LuaGetAppNoticeInfo() const;
  // Start the frame-stepped fetches (nothing starts while one runs or the record exists).
  void StartLoadAppInfo(double delay);
  void StartLoadAppNoticeInfo(double delay);
  // URL id 1 with every ".json" replaced by the suffix ("_info.json", "_Notice.json").
  static std::string SiblingURL(const std::string& url, const std::string& suffix);

  // ---- Game-start load and tables.
  void Init() override;
  void LoadRandomName();
  void LoadAll();
  static void InitBaseObject(engine::Ref<engine::SceneObject>& obj, const std::string& name, bool dontDestroyOnLoad);
  // Spelling kept: the system's own name for it.
  void TrySetAtalsIsLoad(const std::string& atlasName, std::shared_ptr<SpriteAtlas> atals);
  void ReloadAreaAtlas();
  engine::Routine ReloadAreaAtlasSteps();
  // Spelling kept: scripts call it by this name.
  void CheckShawdowLight();
  void SetCameraEffectEnable(bool bOpen);
  void LoadUIInfoOnly() {}
  bool LoadOver() const { return other_count <= 0 && kpakCount == kLoadOverKpakCount; }

  std::string GetResName(int id) const;
  std::shared_ptr<engine::ui::Sprite> GetSprite(int id) const;
  std::shared_ptr<engine::ui::Sprite> GetSpriteByName(const std::string& name) const;
  std::shared_ptr<MaterialAsset> GetMaterial(const std::string& mat) const;
  std::string GetTagInfo(int index) const;
  std::string GetMapName(int id) const;
  int GetActionID(int hash) const;
  const MyActionInfo* GetAction(int id) const;
  int GetActionWrapMode(int id) const;
  int GetActionHash(int id) const;
  std::string GetLoadingTips() const;
  std::string _GetLoadingTips() const;
  std::string GetLoadingBg() const;
  std::string _GetLoadingBg() const;
  std::string GetRandomName(int sex) const;
  bool CheckWords(const std::string& str) const;
  std::string ReplaceWorldToStar(const std::string& str) const;
  std::string GetNewWordsForBad(const std::string& str) const;

  // ---- String table.
  std::string GetString(int languageID) const;
  std::string GetString(int languageID, const std::string& strFormat) const;
  std::string GetOrgString(int languageID) const;
  std::vector<int> GetStringListByID(int minID, int maxID) const;
  void LoadLanguageBase() override;
  void SetBaseLanguage();
  void ReLoadLanguage();
  // Starts the frame-stepped switch; a switch still running is stopped first and replaced.
  // Spelling kept: scripts call it by this name.
  void ReLoadLanguageAnsync();
  bool IsLanguageSwitchRunning() const;
  void LoadLanguage();
  void SetLan(const XMLLanguage* language);

  // ---- Hooks to later layers (defaults: the script manager; tests replace them).
  // Text result of a named script function ("" when missing).
  static inline std::function<std::string(const std::string& module, const std::string& func)> scriptText;
  // Int result of a named script function (0 when missing).
  static inline std::function<int(const std::string& module, const std::string& func)> scriptInt;
  // The panel manager's show-ids switch (off while unset).
  static inline std::function<bool()> showIdsSource;
  // Receives the fallback sprite assets for the rich-text label library's default sprite asset.
  static inline std::function<void(const std::vector<std::shared_ptr<TextSpriteAsset>>&)> textSpriteFallbackSink;
  // The refresh of localised interface texts run at the end of a language switch (default:
  // the refresh passes over the scene objects "UISystem" and "HUDInfo").
  static inline std::function<engine::Routine()> refreshTextsAsync;
  static void ResetHooksForTests();

 private:
  engine::Routine LoadSiblingRoutine(bool notice, double delay);
  engine::Routine LanguageSwitchRoutine();
  // Inserts rows into the active table; the first row of an id wins (duplicates logged).
  void InsertRows(const std::vector<XMLIntString>& rows, bool withOrg);
  void RegisterAtlas(const std::string& name);
  bool ShowIds() const { return showIdsSource && showIdsSource(); }
  std::string InvokeText(const std::string& module, const std::string& func) const;
  int InvokeInt(const std::string& module, const std::string& func) const;
  const SpriceTipListItem* MapEntry(bool tips) const;

  engine::RoutineHandle languageSwitch_;
};

// Registers the data manager's factory (manager Data 5) with the start-up's manager table.
void RegisterDataManager();
// Exposes the configuration, data and localisation classes to the scripts (binder "content.data").
void RegisterContentDataBindings();

}  // namespace VelGame
