// SDKManager (manager SDK 7): holds the current platform SDK object.
#pragma once
#include <memory>

#include "core/Manager.h"
#include "platform/BaseSDK.h"

namespace VelGame {

class SDKManager : public Manager {
 public:
  // The current SDK object; the scripts may replace it at any time.
  std::shared_ptr<BaseSDK> sdk;

  // Start-up base initialisation: an Android SDK object, then the native-message receiver.
  void MyInitialize() override;

  void InitCurrentSDK() override;
  bool IsCurrentSDKWaitingPermission() override;

 private:
  static std::shared_ptr<BaseSDK> InitSDK();
};

// Registers the platform library's managers (SDK, Notification, Voice) and their bindings.
void RegisterPlatformManagers();
void RegisterSdkBindings();
// Script bindings of the phone services: notifications, the voice facade, the image service.
void RegisterServiceBindings();

}  // namespace VelGame
