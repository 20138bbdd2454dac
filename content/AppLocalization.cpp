/*
 * Records which packages have a variant for which language and answers lookups for the current
 * one. SetLocal fills the table, and InstallNameSource hands the lookup to the name helper. Table
 * and language are read at each query, so later changes to either need no reinstall.
 */
#include "content/AppLocalization.h"

#include "core/Helper.h"
#include "core/Manager.h"
#include "engine/ResetHooks.h"

namespace VelGame {

void AppLocalization::InitBase() { Manager::CallScript("applocalLua", "InitLocalLanguage"); }

void AppLocalization::SetLocal(const std::string& assetName) {
  size_t dot = assetName.find('.');
  if (dot == std::string::npos || assetName.empty()) return;
  // For "_cn.ui.kpak" the first dot is at 3, so the language is "cn" and the name, which may hold
  // further dots, is "ui.kpak".
  std::string lang = assetName.substr(1, dot - 1);
  std::string name = assetName.substr(dot + 1);
  local_assets[lang][name] = 0;
}

std::string AppLocalization::GetLocalizationName(const std::string& aName) {
  auto it = local_assets.find(Localization);
  if (it != local_assets.end() && it->second.count(aName)) return Localization;
  return {};
}

void AppLocalization::InstallNameSource() {
  VelHelper::Helper::SetLocalizationNameSource([](const std::string& name) -> std::optional<std::string> {
    std::string lang = GetLocalizationName(name);
    if (lang.empty()) return std::nullopt;
    return lang;
  });
}

void AppLocalization::ResetForTests() {
  local_assets.clear();
  Localization = "cn";
  LocalizationOwned = "cn_en";
}

}  // namespace VelGame

namespace {
// Language "cn" and no language variants.
const engine::ResetHook kResetContentLocalization(engine::ResetLayer::Services, "content.localization", [] {
  VelGame::AppLocalization::ResetForTests();
});
}  // namespace
