/*
 * Creates the SDK object at start-up, forwards calls to whichever one is current, and registers
 * the platform's managers. MyInitialize fills sdk before it creates the message receiver, so an
 * early native message finds an object to handle it. The forwarding methods tolerate an empty sdk.
 */
#include "platform/SDKManager.h"

#include "core/Facade.h"
#include "platform/NotificationManager.h"
#include "platform/SDKCallback.h"
#include "platform/VoiceManager.h"

namespace VelGame {

std::shared_ptr<BaseSDK> SDKManager::InitSDK() { return std::make_shared<AndroidSDK>(); }

void SDKManager::MyInitialize() {
  sdk = InitSDK();
  SDKCallback::Init();
}

void SDKManager::InitCurrentSDK() {
  // The copy keeps the object alive through Init even if a script replaces sdk meanwhile.
  std::shared_ptr<BaseSDK> current = sdk;
  if (current) current->Init();
}

bool SDKManager::IsCurrentSDKWaitingPermission() {
  std::shared_ptr<BaseSDK> current = sdk;
  return current && current->IsWaitingPermission();
}

void RegisterPlatformManagers() {
  RegisterSdkBindings();
  RegisterServiceBindings();
  ManagerFactories::Register(Manager::Name::SDK,
                             [](::Facade& f) -> Manager* { return f.AddManager<SDKManager>(Manager::Name::SDK); });
  ManagerFactories::Register(Manager::Name::Notification, [](::Facade& f) -> Manager* {
    return f.AddManager<NotificationManager>(Manager::Name::Notification);
  });
  ManagerFactories::Register(Manager::Name::Voice,
                             [](::Facade& f) -> Manager* { return f.AddManager<VoiceManager>(Manager::Name::Voice); });
}

}  // namespace VelGame
