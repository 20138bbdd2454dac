// The SDK objects: calls from the scripts into the phone's native SDK and native messages back.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/AndroidBridge.h"

// One native message {"func", "data"}; a missing (or non-text) member reads as null.
struct SDKCallBackInfo {
  std::optional<std::string> func;
  std::optional<std::string> data;
  // Null when the text is not a JSON object.
  static std::optional<SDKCallBackInfo> FromJson(const std::string& json);
};

class BaseSDK : public std::enable_shared_from_this<BaseSDK> {
 public:
  virtual ~BaseSDK() = default;

  // Set only by the scripts; the start-up waits while both are set.
  bool NeedPermission = false;
  bool IsRequestPermission = true;

  virtual void CallSDK(const std::string& function, const std::string& json);
  virtual std::string InvokeSDK(const std::string& function, const std::string& json);
  // A native message: calls the script function sdk.call with its func and data texts.
  virtual void CallTarn(const std::string& json);
  // Calls the script function sdk.init.
  virtual void Init();
  virtual bool IsWaitingPermission();
};

class SDKDefault : public BaseSDK {};
class IOSSDK : public BaseSDK {};
class MySDK : public BaseSDK {};

namespace VelGame {

// The SDK of the Android build: calls public one-string methods of the current activity.
class AndroidSDK : public BaseSDK {
 public:
  AndroidSDK();

  void CallSDK(const std::string& function, const std::string& json) override;
  std::string InvokeSDK(const std::string& function, const std::string& json) override;

  // The current activity; null when the lookup failed.
  std::shared_ptr<engine::AndroidActivityStandIn> jo;

 private:
  void MyCall(const std::string& function, const std::string& json);
  std::string MyInvoke(const std::string& function, const std::string& json);
};

// Log form of an SDK text: its length only, since these texts may carry account tokens.
std::string SdkTextForLog(const std::string& text);

}  // namespace VelGame
