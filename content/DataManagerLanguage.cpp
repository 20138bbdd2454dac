// The string-table members of the data manager: lookups, the base and full tables, and the
// synchronous and frame-stepped language switches.
#include <algorithm>

#include "content/AppLocalization.h"
#include "content/DataManager.h"
#include "content/LocalizationComponents.h"
#include "core/Helper.h"
#include "core/LOG.h"

namespace VelGame {

using VelHelper::AssetType;
using VelHelper::Helper;
using VelHelper::LOG;
namespace rec = VelHelper::record;

namespace {

constexpr const char* kFullWidthComma = "\xEF\xBC\x8C";  // U+FF0C

std::string LanguagePackage(const char* name) { return Helper::GetAssetName(AssetType::Data, name); }

// The XMLLanguage records of a package's assets, in asset order (parse errors logged, skipped).
std::vector<XMLLanguage> LanguageAssets(const std::vector<DataAsset>& assets) {
  std::vector<XMLLanguage> out;
  for (const DataAsset& a : assets) {
    if (!a.type.empty() && a.type != "XMLLanguage") continue;
    rec::DecodeError err;
    auto lang = rec::DecodeRecord<XMLLanguage>(a.text, &err);
    if (!lang) {
      LOG::LogError("data asset " + a.name + " (XMLLanguage): " + err.message);
      continue;
    }
    out.push_back(std::move(*lang));
  }
  return out;
}

std::optional<std::vector<DataAsset>> LoadNow(const std::string& package) {
  IDataSource* src = DataSources::Get();
  if (!src) return std::nullopt;
  return src->LoadDataAssets(package, true);
}

}  // namespace

void DataManager::InsertRows(const std::vector<XMLIntString>& rows, bool withOrg) {
  for (const XMLIntString& row : rows) {
    if (!LanguageData->emplace(row.ID, row.Str).second) {
      LOG::LogError("语言包ID重复 id:" + std::to_string(row.ID));
      continue;
    }
    if (withOrg && !row.OrgStr.empty()) LanguageOrgData[row.ID] = row.OrgStr;
  }
}

std::string DataManager::GetString(int languageID) const {
  if (languageID == 0) return {};
  auto it = LanguageData->find(languageID);
  if (it != LanguageData->end()) return ShowIds() ? std::to_string(languageID) : it->second;
  LOG::LogError("Can't Find This LanguageInfo by ID:" + std::to_string(languageID));
  return {};
}

std::string DataManager::GetString(int languageID, const std::string& strFormat) const {
  if (ShowIds()) return std::to_string(languageID);
  auto it = LanguageData->find(languageID);
  if (it == LanguageData->end()) {
    LOG::LogError("Can't Find This LanguageInfo by ID:" + std::to_string(languageID));
    return {};
  }
  VelHelper::FormatArgs args;
  const std::string sep = kFullWidthComma;
  size_t start = 0;
  for (;;) {
    size_t end = strFormat.find(sep, start);
    args.emplace_back(strFormat.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + sep.size();
  }
  // A placeholder without its argument logs and leaves the raw text.
  return VelHelper::FormatList(it->second, args);
}

std::string DataManager::GetOrgString(int languageID) const {
  auto it = LanguageOrgData.find(languageID);
  return it == LanguageOrgData.end() ? std::string() : it->second;
}

std::vector<int> DataManager::GetStringListByID(int minID, int maxID) const {
  std::vector<int> out;
  if (minID > maxID) return out;
  const long long span = static_cast<long long>(maxID) - minID + 1;
  if (span <= static_cast<long long>(LanguageData->size())) {
    for (long long id = minID; id <= maxID; ++id)
      if (LanguageData->count(static_cast<int>(id))) out.push_back(static_cast<int>(id));
  } else {
    for (const auto& [id, text] : *LanguageData)
      if (id >= minID && id <= maxID) out.push_back(id);
    std::sort(out.begin(), out.end());
  }
  return out;
}

void DataManager::LoadLanguageBase() {
  if (auto assets = LoadNow(LanguagePackage("languagebase"))) {
    for (XMLLanguage& lang : LanguageAssets(*assets)) basetips[AppLocalization::Localization] = std::move(lang.list);
  }
  SetBaseLanguage();
}

void DataManager::SetBaseLanguage() {
  LanguageData->clear();
  auto it = basetips.find(AppLocalization::Localization);
  if (it != basetips.end()) InsertRows(it->second, false);
}

void DataManager::SetLan(const XMLLanguage* language) {
  if (!language || language->list.empty()) return;
  InsertRows(language->list, true);
}

void DataManager::LoadLanguage() {
  auto assets = LoadNow(LanguagePackage("language"));
  if (!assets) return;
  for (const XMLLanguage& lang : LanguageAssets(*assets)) SetLan(&lang);
}

void DataManager::ReLoadLanguage() {
  const std::string lang = AppLocalization::Localization;
  auto stored = LanguageLocal.find(lang);
  if (stored != LanguageLocal.end() && stored->second) {
    LanguageData = stored->second;
    return;
  }
  LanguageData = std::make_shared<StringTable>();
  LanguageOrgData.clear();
  LoadLanguage();
  LanguageLocal[lang] = LanguageData;
}

bool DataManager::IsLanguageSwitchRunning() const { return languageSwitch_ && IsRoutineRunning(languageSwitch_); }

void DataManager::ReLoadLanguageAnsync() {
  // One switch at a time: a running one is stopped and replaced by the new one. Its unfinished
  // table was never stored, so nothing of it remains.
  if (IsLanguageSwitchRunning()) StopRoutine(languageSwitch_);
  languageSwitch_ = {};
  languageSwitch_ = StartRoutine(LanguageSwitchRoutine());
}

engine::Routine DataManager::LanguageSwitchRoutine() {
  const std::string lang = AppLocalization::Localization;
  // 1. A fresh active table; the previous language's table stays as it was.
  LanguageData = std::make_shared<StringTable>();
  LanguageOrgData.clear();
  co_await engine::WaitFrame();
  // 2. Base rows first.
  if (auto assets = LoadNow(LanguagePackage("languagebase"))) {
    for (XMLLanguage& l : LanguageAssets(*assets)) basetips[lang] = std::move(l.list);
  }
  {
    auto it = basetips.find(lang);
    if (it != basetips.end()) InsertRows(it->second, false);
  }
  co_await engine::WaitFrame();
  // 3. The full table, at once when this language was built before, else asynchronously.
  std::optional<std::vector<DataAsset>> assets;
  const std::string package = LanguagePackage("language");
  if (LanguageLocal.count(lang)) {
    assets = LoadNow(package);
  } else if (IDataSource* src = DataSources::Get()) {
    std::shared_ptr<DataPackageLoad> op = src->LoadDataAssetsAsync(package);
    if (op) {
      co_await engine::WaitAsync(op);
      assets = op->assets;
    }
  }
  // 4. One asset per frame.
  if (assets) {
    for (const XMLLanguage& l : LanguageAssets(*assets)) {
      SetLan(&l);
      co_await engine::WaitFrame();
    }
  }
  // 5. Keep the table of this language.
  LanguageLocal[lang] = LanguageData;
  // 6. The language-dependent atlases.
  co_await ReloadAreaAtlasSteps();
  // 7.
  co_await engine::WaitFrame();
  // 8. Names and banned words of the new language.
  femaleNameList.clear();
  maleNameList.clear();
  familyNameList.clear();
  midNameList.clear();
  badWord.clear();
  LoadRandomName();
  co_await engine::WaitFrame();
  // 9. Re-apply the localised interface contents.
  if (refreshTextsAsync) co_await refreshTextsAsync();
  else co_await RefreshAllTextLocalAsync();
  // 10.
  Manager::CallScript("UISystemSettingCtrl", "OnNewLanguageLoad");
}

}  // namespace VelGame
