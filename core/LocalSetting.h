// LocalSetting: preferences kept across runs in the engine's settings store, and the
// process-lifetime OnlineSetting values.
#pragma once
#include <map>
#include <string>

namespace VelBase {

class LocalSetting {
 public:
  // Values that live only for this process.
  static inline std::map<std::string, int> OnlineSetting;

  static std::string GetString(const std::string& key);
  static int GetInt(const std::string& key);
  static int GetInt(const std::string& key, int deflaut);
  static float GetFloat(const std::string& key);
  // Each write is stored at once.
  static void SetInt(const std::string& key, int value);
  static void SetString(const std::string& key, const std::string& value);
  static void SetFloat(const std::string& key, float value);
  // Spelling kept: scripts call it by this name.
  static void DelteKeys(const std::string& key);

  // -1 when absent.
  static int GetOnlineSetting(const std::string& key);
  static void SetOnlineSetting(const std::string& key, int value);
  static void ClearOnlineSetting();
};

}  // namespace VelBase
