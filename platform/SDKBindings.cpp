// Script view of the SDK bridge.
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "platform/BaseSDK.h"
#include "platform/SDKCallback.h"
#include "platform/SDKManager.h"

namespace VelGame {

namespace {

void BindSdk(lua_State* L) {
  using engine::lua::Class;
  Class<BaseSDK>(L, "BaseSDK")
      .Method("CallSDK", &BaseSDK::CallSDK)
      .Method("InvokeSDK", &BaseSDK::InvokeSDK)
      .Method("CallTarn", &BaseSDK::CallTarn)
      .Method("Init", &BaseSDK::Init)
      .Method("IsWaitingPermission", &BaseSDK::IsWaitingPermission)
      .Property("NeedPermission", &BaseSDK::NeedPermission)
      .Property("IsRequestPermission", &BaseSDK::IsRequestPermission);
  // SDK objects are shared: the manager keeps the current one alive while a script holds it.
  Class<AndroidSDK>(L, "AndroidSDK", "VelGame").Base<BaseSDK>().CtorShared<>();
  Class<IOSSDK>(L, "IOSSDK").Base<BaseSDK>().CtorShared<>();
  Class<MySDK>(L, "MySDK").Base<BaseSDK>().CtorShared<>();
  Class<SDKManager>(L, "SDKManager", "VelGame")
      .Base<Manager>()
      .Method("MyInitialize", [](SDKManager& m) { m.MyInitialize(); })
      .Property(
          "sdk", [](SDKManager& m) { return m.sdk; },
          [](SDKManager& m, BaseSDK* sdk) {
            // Script-made SDK objects are created shared (New), so they can be kept here.
            m.sdk = sdk ? sdk->shared_from_this() : nullptr;
          });
  Class<SDKCallback>(L, "SDKCallback", "VelGame")
      .Static("Init", &SDKCallback::Init)
      .Method("CallTarn", &SDKCallback::CallTarn);
  Class<Manager>(L, "Manager", "VelGame").StaticProperty("SDKMgr", [] { return Manager::SDKMgr(); });
}

}  // namespace

void RegisterSdkBindings() { engine::lua::RegisterBinder("platform.sdk", BindSdk); }

}  // namespace VelGame
