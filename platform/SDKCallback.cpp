#include "platform/SDKCallback.h"

#include <memory>

#include "engine/SceneObject.h"
#include "platform/SDKManager.h"

namespace VelGame {

void SDKCallback::Init() {
  std::lock_guard<std::mutex> lock(_lock);
  if (_instance.IsAlive()) return;
  engine::Ref<engine::SceneObject> obj = engine::SceneObject::Create("SDK_CALL_BACK");
  engine::DontDestroyOnLoad(obj.Get());
  _instance = obj->AddComponent<SDKCallback>();
}

void SDKCallback::CallTarn(const std::string& json) {
  SDKManager* mgr = Manager::SDKMgr();
  if (mgr == nullptr) return;
  // Held for the call: the scripts may replace the SDK object while handling the message.
  std::shared_ptr<BaseSDK> sdk = mgr->sdk;
  if (sdk) sdk->CallTarn(json);
}

bool SDKCallback::OnNativeMessage(const std::string& method, const std::string& text) {
  if (method != "CallTarn") return false;
  CallTarn(text);
  return true;
}

}  // namespace VelGame
