// SDKCallback: the receiver of native SDK messages on the persistent object "SDK_CALL_BACK".
#pragma once
#include <mutex>
#include <string>

#include "engine/AndroidBridge.h"
#include "engine/Component.h"
#include "engine/Ref.h"

namespace VelGame {

class SDKCallback : public engine::Component, public engine::NativeMessageReceiver {
 public:
  // Creates the receiver once (a second call changes nothing while it lives).
  static void Init();
  static SDKCallback* Instance() { return _instance.Get(); }

  // Hands the text to CallTarn of the SDK manager's current SDK object.
  void CallTarn(const std::string& json);

  bool OnNativeMessage(const std::string& method, const std::string& text) override;

 private:
  static inline engine::Ref<SDKCallback> _instance;
  static inline std::mutex _lock;
};

}  // namespace VelGame
