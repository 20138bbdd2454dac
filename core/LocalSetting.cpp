/*
 * Passes preference reads and writes through to the engine's SettingsStore and keeps the online
 * values in a map in memory. Each setter changes the store and then saves it. The reset hook
 * empties the map only and leaves the stored preferences alone.
 */
#include "core/LocalSetting.h"

#include "engine/ResetHooks.h"
#include "engine/SettingsStore.h"

namespace VelBase {

using engine::SettingsStore;

std::string LocalSetting::GetString(const std::string& key) { return SettingsStore::Instance().GetString(key, ""); }

// A missing key and a stored 0 look the same here; the overload with a default can tell them
// apart.
int LocalSetting::GetInt(const std::string& key) { return SettingsStore::Instance().GetInt(key, 0); }

int LocalSetting::GetInt(const std::string& key, int deflaut) { return SettingsStore::Instance().GetInt(key, deflaut); }

float LocalSetting::GetFloat(const std::string& key) { return SettingsStore::Instance().GetFloat(key, 0.0f); }

void LocalSetting::SetInt(const std::string& key, int value) {
  SettingsStore& s = SettingsStore::Instance();
  s.SetInt(key, value);
  s.Save();
}

void LocalSetting::SetString(const std::string& key, const std::string& value) {
  SettingsStore& s = SettingsStore::Instance();
  s.SetString(key, value);
  s.Save();
}

void LocalSetting::SetFloat(const std::string& key, float value) {
  SettingsStore& s = SettingsStore::Instance();
  s.SetFloat(key, value);
  s.Save();
}

void LocalSetting::DelteKeys(const std::string& key) { SettingsStore::Instance().DeleteKey(key); }

int LocalSetting::GetOnlineSetting(const std::string& key) {
  // Uses find because operator[] would insert a 0 for a missing key. A stored -1 cannot be told
  // from an absent one.
  auto it = OnlineSetting.find(key);
  return it == OnlineSetting.end() ? -1 : it->second;
}

void LocalSetting::SetOnlineSetting(const std::string& key, int value) { OnlineSetting[key] = value; }

void LocalSetting::ClearOnlineSetting() { OnlineSetting.clear(); }

}  // namespace VelBase

namespace {
// The process-lifetime online settings (the stored ones live in the settings store).
const engine::ResetHook kResetCoreOnlineSettings(engine::ResetLayer::Core, "core.online-settings", [] {
  VelBase::LocalSetting::ClearOnlineSetting();
});
}  // namespace
