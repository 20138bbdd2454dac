/*
 * Loads the game's configuration, tables and sprite resources and answers lookups on them for C++
 * and scripts. MyInitialize reads the configuration and starts two background downloads, whose
 * results are stored and announced to the scripts. Init then asks the scripts which atlases,
 * sprite assets and materials to load through the installed data source, and fills the maps the
 * lookups read. Awake must come first, as it installs the text hook and a default data source. The
 * lookups return an empty or neutral value when data is absent.
 */
#include "content/DataManager.h"

#include "content/LocalizationComponents.h"

#include <algorithm>

#include "content/AppLocalization.h"
#include "content/BaseData.h"
#include "content/ContentRequest.h"
#include "content/MyColor.h"
#include "content/MyFile.h"
#include "content/ResourceDataSource.h"
#include "core/AppFacade.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/script/LuaManager.h"
#include "engine/Random.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"

namespace VelGame {

using VelHelper::AssetType;
using VelHelper::Helper;
using VelHelper::LOG;
namespace rec = VelHelper::record;

namespace {

// Decodes a data asset of the expected kind; a kind mismatch or a parse error gives nothing (the
// parse error is logged).
template <class T>
std::optional<T> DecodeAsset(const DataAsset& a, const char* typeName) {
  // An asset without a type is accepted and left to the decoder; only a type that is present and
  // different is turned away, without a log line.
  if (!a.type.empty() && a.type != typeName) return std::nullopt;
  rec::DecodeError err;
  std::optional<T> r = rec::DecodeRecord<T>(a.text, &err);
  if (!r) LOG::LogError("data asset " + a.name + " (" + typeName + "): " + err.message);
  return r;
}

// An empty result covers both a missing data source and a load that gave nothing, and callers
// treat them alike.
std::optional<std::vector<DataAsset>> LoadData(const std::string& name, bool withDeps) {
  IDataSource* src = DataSources::Get();
  if (!src) return std::nullopt;
  return src->LoadDataAssets(Helper::GetAssetName(AssetType::Data, name), withDeps);
}

// Splits at commas and drops empty pieces, so "a,,b," gives "a" and "b". Blanks are kept as part
// of the name.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(',', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) out.push_back(piece);  // empty names between commas are skipped
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Replaces every occurrence, always moving past the inserted text.
bool ReplaceAll(std::string& s, const std::string& word, const std::string& with) {
  // find matches an empty word at every position, so the loop below would never end.
  if (word.empty()) return false;
  bool any = false;
  size_t pos = 0;
  while ((pos = s.find(word, pos)) != std::string::npos) {
    s.replace(pos, word.size(), with);
    // Skips what was just inserted. Replacing "a" by "aa" would otherwise find its own output
    // again and never finish.
    pos += with.size();
    any = true;
  }
  return any;
}

// The list must not be empty, since size 0 leaves no valid index; callers test for that or pass
// base_bg. size() is given as the upper end, so the pick counts on Range excluding it.
template <class T>
const T& Pick(const std::vector<T>& list) {
  return list[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(list.size())))];
}

}  // namespace

// LanguageData starts as an empty table, not as null, because its script property dereferences it
// without a test.
DataManager::DataManager() : LanguageData(std::make_shared<StringTable>()) {}

void DataManager::Awake() {
  Manager::Awake();
  // Captures nothing and asks for the manager at each call, so the installed hook keeps no pointer
  // to this object and gives "" when there is no manager.
  Helper::SetStringTextSource([](int id) {
    DataManager* dm = Manager::DataMgr();
    return dm ? dm->GetString(id) : std::string();
  });
  AppLocalization::InstallNameSource();
  // Tables come from the resource manager unless another source was installed first.
  if (!DataSources::Get()) DataSources::Set(std::make_shared<ResourceDataSource>());
}

void DataManager::ResetHooksForTests() {
  scriptText = nullptr;
  scriptInt = nullptr;
  showIdsSource = nullptr;
  textSpriteFallbackSink = nullptr;
  refreshTextsAsync = nullptr;
}

// Tries the replaceable hook first, then the Lua manager. Init reads the empty result as "nothing
// listed" and skips that step.
std::string DataManager::InvokeText(const std::string& module, const std::string& func) const {
  if (scriptText) return scriptText(module, func);
  if (LuaManager* lm = Manager::LuaMgr()) return lm->Invoke<std::string>(module, func);
  return {};
}

// The fallback 0 is also what MapEntry takes as "no current map", so a missing script state leads
// to the general loading entries.
int DataManager::InvokeInt(const std::string& module, const std::string& func) const {
  if (scriptInt) return scriptInt(module, func);
  if (LuaManager* lm = Manager::LuaMgr()) return lm->Invoke<int>(module, func);
  return 0;
}

// ---- Configuration ----------------------------------------------------------------------

void DataManager::MyInitialize() {
  // Has to run first: LoadAppConfig tests appType, and the two downloads build their addresses
  // from BaseData's URL list.
  VelBase::BaseData::InitBaseData_();
  LoadAppConfig();
  StartLoadAppInfo(0.1);
  StartLoadAppNoticeInfo(0.1);
}

void DataManager::LoadAppConfig() {
  if (VelBase::BaseData::appType != VelBase::APPType::Development) {
    // Clears a configuration loaded earlier, so outside Development this call leaves none behind.
    appConfig.reset();
    return;
  }
  std::string text = VelHelper::MyFile::LoadFileString(VelBase::BaseData::InstalledFolder() + "AppConfig.kpak", true);
  rec::DecodeError err;
  auto cfg = rec::DecodeRecord<VelBase::XMLAppConfig>(text, &err);
  if (!cfg) {
    LOG::LogError("AppConfig.kpak: " + err.message);
    appConfig.reset();
    return;
  }
  appConfig = std::make_shared<VelBase::XMLAppConfig>(std::move(*cfg));
}

// Takes the bytes from the caller and, unlike the form without arguments, does not look at the
// application type. A failed decode drops the previous configuration too.
void DataManager::LoadAppConfig(const std::vector<uint8_t>& bytes) {
  rec::DecodeError err;
  auto cfg = rec::DecodeRecord<VelBase::XMLAppConfig>(VelHelper::MyFile::DecodeText(bytes), &err);
  if (!cfg) {
    LOG::LogError("application configuration: " + err.message);
    appConfig.reset();
    return;
  }
  appConfig = std::make_shared<VelBase::XMLAppConfig>(std::move(*cfg));
}

std::string DataManager::LuaGetAppConfig() const { return appConfig ? rec::RecordToText(*appConfig) : std::string(); }

// Open by default: with no info loaded, or no entry for the id, the function is usable. Otherwise
// the first entry with that id decides, and a CanUse of 0 or 2 both refuse it.
bool DataManager::FunctionCanUseFromAppInfo(int functionID) const {
  if (!appInfo) return true;
  for (const VelBase::SwitchInfo& s : appInfo->MySwitch)
    if (s.ID == functionID) return s.CanUse == 1;
  return true;
}

std::optional<std::string> DataManager::LuaGetAppInfo() const {
  if (!appInfo) return std::nullopt;
  return rec::RecordToText(*appInfo);
}

std::optional<std::string> DataManager::LuaGetAppNoticeInfo() const {
  if (!appNoticeInfo) return std::nullopt;
  return rec::RecordToText(*appNoticeInfo);
}

// Builds the neighbour's address by swapping every ".json": "cfg.json" with "_info.json" gives
// "cfg_info.json". Text without ".json" comes back unchanged.
std::string DataManager::SiblingURL(const std::string& url, const std::string& suffix) {
  std::string out = url;
  ReplaceAll(out, ".json", suffix);
  return out;
}

void DataManager::StartLoadAppInfo(double delay) {
  // Allows one download at a time and none after a success. A failed one leaves appInfo empty and
  // the mark cleared, so a later call may try again.
  if (isLoadingAppInfo || appInfo) return;
  isLoadingAppInfo = true;
  // The routine clears its own mark from inside its body; if it never starts, that code never
  // runs, so the mark is cleared here.
  if (!StartRoutine(LoadSiblingRoutine(false, delay))) isLoadingAppInfo = false;
}

void DataManager::StartLoadAppNoticeInfo(double delay) {
  if (isLoadingAppNoticeInfo || appNoticeInfo) return;
  isLoadingAppNoticeInfo = true;
  if (!StartRoutine(LoadSiblingRoutine(true, delay))) isLoadingAppNoticeInfo = false;
}

// Fetches either sibling file, chosen by notice. Each exit leaves stored data untouched unless the
// answer was decoded, and the mark is cleared on all of them.
engine::Routine DataManager::LoadSiblingRoutine(bool notice, double delay) {
  // Refers to a member of this manager across every wait, so the manager has to outlive the
  // routine.
  bool& loading = notice ? isLoadingAppNoticeInfo : isLoadingAppInfo;
  // Clears the mark however the routine ends (also when it is stopped).
  struct ClearMark {
    bool& flag;
    ~ClearMark() { flag = false; }
  } clear{loading};

  co_await engine::WaitSeconds(delay);
  const std::string url =
      SiblingURL(VelBase::BaseData::GetURLStringByID(1), notice ? "_Notice.json" : "_info.json");
  std::shared_ptr<IContentRequest> req = ContentRequests::Get(Helper::GetNoCacheURL(url));
  if (!req) co_return;
  const double started = engine::Time::realtimeSinceStartupAsDouble();
  while (!req->isDone()) {
    // Measured in real time, so pausing or scaling game time does not stretch the limit. A request
    // begun at 10.0 is given up at the first poll after 60.0.
    if (engine::Time::realtimeSinceStartupAsDouble() - started > 50.0) {
      LOG::LogError(notice ? "Error:_LoadAppNoticeInfo timeout" : "Error:_LoadAppInfo timeout");
      req->Release();
      co_return;
    }
    co_await engine::WaitFrame();
  }
  if (!req->error().empty()) {
    LOG::LogError(req->error());
    req->Release();
    co_return;
  }
  // The text is copied out before Release, after which the request is no longer used.
  const std::string body = req->text();
  req->Release();
  rec::DecodeError err;
  if (notice) {
    auto r = rec::DecodeRecord<VelBase::AppConfig_Notice>(body, &err);
    if (!r) {
      // The digit in the message tells an argument error (1) from the other decode errors (2).
      LOG::LogError((err.kind == rec::DecodeErrorKind::Argument ? "ERROR XMLAppNoticeInfo 1 :" : "ERROR XMLAppNoticeInfo 2 :") + err.message);
      co_return;
    }
    // Stored before the script is called, so a script that reads LuaGetAppNoticeInfo from its
    // handler already gets the new notices.
    appNoticeInfo = std::make_shared<VelBase::AppConfig_Notice>(std::move(*r));
    Manager::CallScript("MyDataMgr", "LoadAppNoticeInfo");
  } else {
    auto r = rec::DecodeRecord<VelBase::AppConfig_Info>(body, &err);
    if (!r) {
      LOG::LogError((err.kind == rec::DecodeErrorKind::Argument ? "ERROR XMLAppInfo 1 :" : "ERROR XMLAppInfo 2 :") + err.message);
      co_return;
    }
    appInfo = std::make_shared<VelBase::AppConfig_Info>(std::move(*r));
    Manager::CallScript("MyDataMgr", "LoadAppInfo");
  }
}

// ---- Game-start load ----------------------------------------------------------------------

void DataManager::RegisterAtlas(const std::string& name) {
  IDataSource* src = DataSources::Get();
  if (!src) return;
  auto atlas = src->LoadSpriteAtlas(Helper::GetAssetName(AssetType::Atlas, name), name);
  if (!atlas) return;  // an atlas that does not load is not registered
  // The two holders belong together: SpriteBundles gives the search order of GetSpriteByName,
  // spriteAtlasInfo finds an atlas by name. Registering a name again overwrites only the map
  // entry, so the old atlas must leave SpriteBundles beforehand.
  SpriteBundles.push_back(atlas);
  spriteAtlasInfo[name] = atlas;
}

void DataManager::Init() {
  IDataSource* src = DataSources::Get();
  // 1. Sprite atlases: release all but "checkdata", then register the scripts' list.
  LOG::LogError("--------------------开始初始话图集");
  // Names are collected first and erased after the loop, because erasing an entry during the
  // range-for would invalidate the iterator it stands on.
  std::vector<std::string> released;
  for (const auto& [name, atlas] : spriteAtlasInfo) {
    if (name == "checkdata") continue;
    SpriteBundles.erase(std::remove(SpriteBundles.begin(), SpriteBundles.end(), atlas), SpriteBundles.end());
    if (src) src->UnloadAtlas(Helper::GetAssetName(AssetType::Atlas, name), atlas);
    released.push_back(name);
  }
  for (const std::string& n : released) spriteAtlasInfo.erase(n);
  std::string atlasList = InvokeText("LuaBase", "GetAtlas");
  if (!atlasList.empty())
    for (const std::string& name : SplitNames(atlasList)) RegisterAtlas(name);

  // 2. Text-mesh sprite assets.
  std::string spriteList = InvokeText("LuaBase", "GetSprites");
  if (!spriteList.empty()) {
    // The new fallback list is built aside and then replaces the old one in one step. When the
    // scripts name no sprites, the earlier list stays.
    std::vector<std::shared_ptr<TextSpriteAsset>> kept;
    for (const std::string& name : SplitNames(spriteList)) {
      if (!src) break;
      std::string pkg = Helper::GetAssetName(AssetType::SpritePacker, name);
      if (auto a = src->LoadTextSpriteAsset(pkg, name)) kept.push_back(a);
      // Runs whether or not the asset was found, so each package asked for is also let go.
      src->UnloadPackage(pkg, false);
    }
    textSpriteFallback = kept;
    if (textSpriteFallbackSink) textSpriteFallbackSink(textSpriteFallback);
  }

  // 3. Materials.
  std::string matList = InvokeText("LuaBase", "GetMaterials");
  if (!matList.empty()) {
    for (const std::string& name : SplitNames(matList)) {
      if (!src) break;
      std::string pkg = Helper::GetAssetName(AssetType::Material, name);
      // Materials are added or replaced by name; nothing here removes those that a shorter list no
      // longer mentions.
      if (auto m = src->LoadMaterial(pkg, name)) _materials[name] = m;
      src->UnloadPackage(pkg, false);
    }
  }

  // 4. - 6. String table, names and banned words, common tables.
  LoadLanguage();
  LoadRandomName();
  LoadAll();

  // 7. Root of the world objects.
  InitBaseObject(DynamicObject, "DynamicObject", true);
}

void DataManager::LoadRandomName() {
  auto assets = LoadData("names", true);
  if (!assets) return;
  for (const DataAsset& a : *assets) {
    // The asset's name selects the list to fill. It stays null for names not handled here, and
    // such assets are skipped before any decoding.
    std::vector<std::string>* target = nullptr;
    if (a.name == "name_famale") target = &femaleNameList;
    else if (a.name == "name_male") target = &maleNameList;
    else if (a.name == "surname") target = &familyNameList;
    else if (a.name == "midname") target = &midNameList;
    else if (a.name == "badwords") target = &badWord;
    if (!target) continue;
    auto names = DecodeAsset<XMLNames>(a, "XMLNames");
    if (!names) continue;
    for (const XMLIntString& row : names->list) target->push_back(row.Str);
  }
}

// Fills the id maps from the "common" package. Assets are handled in the order delivered, and one
// that fails to decode does not stop the rest.
void DataManager::LoadAll() {
  auto assets = LoadData("common", true);
  if (!assets) return;
  for (const DataAsset& a : *assets) {
    if (a.name == "resid") {
      auto res = DecodeAsset<XMLResID>(a, "XMLResID");
      if (!res) continue;
      for (const XMLIntString& row : res->list) {
        // emplace leaves an existing entry alone, so the first row wins: 7 "a" followed by 7 "b"
        // keeps "a". The duplicate is reported only while UseError is on.
        if (!resIdDic.emplace(row.ID, row.Str).second && LOG::UseError())
          LOG::LogErrorBare("resid.xml id重复: " + std::to_string(row.ID));
      }
      for (const XMLIntString& row : res->ColorSet) VelHelper::MyColor::Init(row.ID, row.Str);
      for (const TagInfos& row : res->TagInfo) {
        if (!TagsDic.emplace(row.Index, row.TagIcon).second && LOG::UseError())
          LOG::LogErrorBare("resid.xml 下的 TagInfo 中存在重复的Index: " + std::to_string(row.Index));
      }
      for (const XMLIntString& row : res->MapSet) {
        if (!mapIdDic.emplace(row.ID, row.Str).second && LOG::UseError())
          LOG::LogErrorBare("resid.xml 下的 MapSet 中存在重复的ID: " + std::to_string(row.ID));
      }
    } else if (a.name == "actions") {
      auto acts = DecodeAsset<XMLActions>(a, "XMLActions");
      if (!acts) continue;
      for (const MyAction& act : acts->actions) {
        int hash = AnimatorStateHash(act.Name);
        // The known action is kept as it is, and the continue also skips the hash entry, so both
        // maps describe the same first record.
        if (!actions.emplace(act.ID, MyActionInfo(act.ID, hash, act.MyWrapMode)).second) {
          LOG::LogError("action id重复: " + std::to_string(act.ID));  // a second Init meets known ids
          continue;
        }
        // Reverse map for GetActionID. If two names give the same hash, the first id stays.
        actions_hash_id.emplace(hash, act.ID);
      }
    } else if (a.name == "loadings") {
      auto l = DecodeAsset<XMLLoadings>(a, "XMLLoadings");
      // A failed decode clears the loading data, after which tips are empty and backgrounds come
      // from base_bg.
      xmlLoadings = l ? std::make_shared<XMLLoadings>(std::move(*l)) : nullptr;
    }
  }
}

void DataManager::InitBaseObject(engine::Ref<engine::SceneObject>& obj, const std::string& name, bool dontDestroyOnLoad) {
  // Creates the object only when the reference is empty, so a second Init keeps the existing root
  // and whatever hangs below it.
  if (!obj) obj = engine::SceneObject::Create(name);
  obj->name = name;
  if (dontDestroyOnLoad) engine::DontDestroyOnLoad(obj.Get());
}

void DataManager::TrySetAtalsIsLoad(const std::string& atlasName, std::shared_ptr<SpriteAtlas> atals) {
  // Takes an atlas that was loaded elsewhere. A name already registered wins, which keeps the same
  // atlas from being searched twice.
  if (!atals || spriteAtlasInfo.count(atlasName)) return;
  SpriteBundles.push_back(atals);
  // The pointer is moved only now, after SpriteBundles has taken its copy; in the other order the
  // list would receive null.
  spriteAtlasInfo[atlasName] = std::move(atals);
}

void DataManager::ReloadAreaAtlas() { StartRoutine(ReloadAreaAtlasSteps()); }

// Drops all area atlases, waits a frame, then loads them again one per frame to spread the work.
// Until an atlas is back, sprites found only in it come back as null.
engine::Routine DataManager::ReloadAreaAtlasSteps() {
  for (const std::string& name : AreaAtlas) {
    auto it = spriteAtlasInfo.find(name);
    if (it == spriteAtlasInfo.end()) continue;
    // Done before the map entry is erased, because it->second is needed to find the atlas in the
    // list.
    SpriteBundles.erase(std::remove(SpriteBundles.begin(), SpriteBundles.end(), it->second), SpriteBundles.end());
    spriteAtlasInfo.erase(it);
  }
  co_await engine::WaitFrame();
  for (const std::string& name : AreaAtlas) {
    RegisterAtlas(name);
    co_await engine::WaitFrame();
  }
}

void DataManager::CheckShawdowLight() {
  if (shadowLightC) shadowLightC->CheckShadowShow();
}

void DataManager::SetCameraEffectEnable(bool bOpen) {
  if (shadowLightC) shadowLightC->SetPostProcessingEnable(bOpen);
}

// ---- Lookups ------------------------------------------------------------------------------

std::string DataManager::GetResName(int id) const {
  // 0 means "no resource" and is answered before the table is searched.
  if (id == 0) return {};
  auto it = resIdDic.find(id);
  return it == resIdDic.end() ? std::string() : it->second;
}

// Two steps, id to name and name to sprite; a miss in either gives null without a log line.
std::shared_ptr<engine::ui::Sprite> DataManager::GetSprite(int id) const {
  std::string name = GetResName(id);
  if (name.empty()) return nullptr;
  return GetSpriteByName(name);
}

std::shared_ptr<engine::ui::Sprite> DataManager::GetSpriteByName(const std::string& name) const {
  // Searches in order of registration, so when two atlases hold a sprite of the same name, the one
  // registered earlier supplies it.
  for (const auto& atlas : SpriteBundles)
    if (atlas)
      if (auto s = atlas->GetSprite(name)) return s;
  return nullptr;
}

std::shared_ptr<MaterialAsset> DataManager::GetMaterial(const std::string& mat) const {
  auto it = _materials.find(mat);
  return it == _materials.end() ? nullptr : it->second;
}

std::string DataManager::GetTagInfo(int index) const {
  // Index 0 stands for "no tag" and returns quietly; any other unknown index can be logged as an
  // error.
  if (index == 0) return {};
  auto it = TagsDic.find(index);
  if (it != TagsDic.end()) return it->second;
  if (LOG::UseError()) LOG::LogErrorBare("Not find Tag index:" + std::to_string(index));
  return {};
}

std::string DataManager::GetMapName(int id) const {
  auto it = mapIdDic.find(id);
  return it == mapIdDic.end() ? std::string() : it->second;
}

int DataManager::GetActionID(int hash) const {
  auto it = actions_hash_id.find(hash);
  if (it != actions_hash_id.end()) return it->second;
  LOG::LogError("not found this action hash:" + std::to_string(hash));
  // 0 is the answer for an unknown hash, so callers cannot tell it from an action whose id is 0.
  return 0;
}

// Points into the actions map, which keeps ownership; use it only while that entry exists. An
// unknown id is logged and gives null.
const MyActionInfo* DataManager::GetAction(int id) const {
  auto it = actions.find(id);
  if (it != actions.end()) return &it->second;
  LOG::LogError("not found this action id:" + std::to_string(id));
  return nullptr;
}

int DataManager::GetActionWrapMode(int id) const {
  const MyActionInfo* a = GetAction(id);
  return a ? a->MyWrapMode : 0;
}

int DataManager::GetActionHash(int id) const {
  const MyActionInfo* a = GetAction(id);
  return a ? a->HashName : 0;
}

// The per-map loading entry of the current map; an entry whose list of the asked kind is empty
// counts as none.
const SpriceTipListItem* DataManager::MapEntry(bool tips) const {
  if (!xmlLoadings) return nullptr;
  int mapId = InvokeInt("MySceneCtrl", "GetMapID");
  if (mapId == 0) return nullptr;
  for (const SpriceTipListItem& e : xmlLoadings->SpriceTipList) {
    if (e.MapID != mapId) continue;
    // Goes on searching instead of giving up, so a later entry for the same map can still supply
    // the list. A returned entry therefore has at least one item of the asked kind, which Pick
    // relies on.
    if (tips ? e.TipsList.empty() : e.BgList.empty()) continue;
    return &e;
  }
  return nullptr;
}

std::string DataManager::GetLoadingTips() const {
  if (!xmlLoadings) return {};
  // Tips are stored as string ids, so the picked one goes through GetString and appears in the
  // current language.
  if (const SpriceTipListItem* e = MapEntry(true)) return GetString(Pick(e->TipsList).strid);
  return _GetLoadingTips();
}

std::string DataManager::_GetLoadingTips() const {
  if (!xmlLoadings || xmlLoadings->TipsList.empty()) return {};
  return GetString(Pick(xmlLoadings->TipsList).strid);
}

std::string DataManager::GetLoadingBg() const {
  // A background is wanted even before the loading table exists, so base_bg steps in where the
  // tips simply return "".
  if (!xmlLoadings) return Pick(base_bg);
  if (const SpriceTipListItem* e = MapEntry(false)) return Pick(e->BgList).Str;
  return _GetLoadingBg();
}

std::string DataManager::_GetLoadingBg() const {
  if (!xmlLoadings || xmlLoadings->BgList.empty()) return Pick(base_bg);
  return Pick(xmlLoadings->BgList).Str;
}

// Joins surname, middle and given part without a separator, skipping any part whose list is empty.
// Sex 1 draws from the male list, every other value from the female one.
std::string DataManager::GetRandomName(int sex) const {
  const std::vector<std::string>& given = sex == 1 ? maleNameList : femaleNameList;
  std::string name;
  if (!familyNameList.empty()) name += Pick(familyNameList);
  if (!midNameList.empty()) name += Pick(midNameList);
  if (!given.empty()) name += Pick(given);
  return name;
}

bool DataManager::CheckWords(const std::string& str) const {
  // Matches inside longer words too: "cat" is found in "concatenate". Empty words are skipped
  // because find reports them in any text, which would flag every input.
  for (const std::string& w : badWord)
    if (!w.empty() && str.find(w) != std::string::npos) return true;
  return false;
}

std::string DataManager::ReplaceWorldToStar(const std::string& str) const {
  std::string s = str;
  // Words are replaced in list order, each working on the result of the one before. The star text
  // is three long whatever the word's length.
  for (const std::string& w : badWord) ReplaceAll(s, w, "***");
  return s;
}

std::string DataManager::GetNewWordsForBad(const std::string& str) const {
  std::string s = str;
  bool any = false;
  for (const std::string& w : badWord) {
    if (w.empty()) continue;
    // Counts UTF-16 units, not bytes: a word of two Chinese characters from the basic plane takes
    // 6 bytes in UTF-8 but gives 2 here.
    int len = static_cast<int>(VelHelper::Utf8ToUtf16(w).size());
    if (ReplaceAll(s, w, Helper::GetReplace(len))) any = true;
  }
  // "" means that nothing was replaced, not that the text is empty; the caller then goes on with
  // its own string. ReplaceWorldToStar, by contrast, returns the unchanged text.
  return any ? s : std::string();
}

// ---- Registration -------------------------------------------------------------------------

void RegisterDataManager() {
  RegisterLocalizationComponents();
  // Registers how to create the manager; the object itself is made when the factory is called with
  // a facade, which adds it under the Data name.
  ManagerFactories::Register(Manager::Name::Data,
                             [](::Facade& f) -> Manager* { return f.AddManager<DataManager>(Manager::Name::Data); });
}

}  // namespace VelGame

namespace {
// The data manager's script hooks and package count.
const engine::ResetHook kResetContentDataManager(engine::ResetLayer::Services, "content.data-manager", [] {
  VelGame::DataManager::ResetHooksForTests();
  VelGame::DataManager::kpakCount = 0;
});
}  // namespace
