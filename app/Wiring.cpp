#include "app/Wiring.h"

#include <memory>
#include <vector>

#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/ResourceManager.h"
#include "content/UpdateManager.h"
#include "core/Manager.h"
#include "core/script/LuaHelper.h"
#include "engine/LocalNotifications.h"
#include "engine/picture/FramePicture.h"
#include "engine/ui/Text.h"
#include "net/NetManager.h"
#include "platform/NotificationManager.h"
#include "platform/SDKManager.h"
#include "ui/HUDManager.h"
#include "ui/MyHUD.h"
#include "ui/UIManager.h"
#include "world/BaseObject.h"
#include "world/MySceneManager.h"

namespace VelGame {

namespace {

// The links between libraries that only the whole client can make.
void InstallClientLinks() {
  // The scene manager's background-download guard stops the hot-update manager's background
  // downloads once the phone is off Wi-Fi.
  MySceneManager::SetBackgroundDownloadControl(
      [] {
        Hollin::UpdateManager* update = Hollin::UpdateManager::Instance();
        return update && update->NowIsDownFileInBg();
      },
      [] {
        if (Hollin::UpdateManager* update = Hollin::UpdateManager::Instance()) update->StopAllBgDownload();
      });
  // The engine step of the scripts' LuaHelper.ClearMemory: the resource manager's release of
  // unused assets.
  VelHelper::LuaHelper::SetUnloadUnusedAssets([] {
    if (ResourceManager* res = Manager::ResMgr()) res->UnloadUnusedAssets();
  });
  // A world object's named floating texts are the HUD manager's MyHUD components.
  BaseObject::HudLink& hud = BaseObject::Hud();
  hud.newHud = [](int maxCount, int showCount, bool needUpdate, engine::Transform* tran, bool resetPos,
                  uint8_t type) -> engine::Component* {
    HUDManager* huds = Manager::HUDMgr();
    return huds ? huds->NewHUD(maxCount, showCount, needUpdate, tran, resetPos, type) : nullptr;
  };
  hud.setHud = [](engine::Component& c, const std::string& type, const std::string& str, int color, float delayTime) {
    if (auto* h = dynamic_cast<VelHelper::MyHUD*>(&c)) h->SetHud(type, str, color, delayTime, std::string());
  };
  hud.hide = [](engine::Component& c) {
    if (auto* h = dynamic_cast<VelHelper::MyHUD*>(&c)) h->Hide();
  };
  hud.setPosWithY = [](engine::Component& c, float pY) {
    if (auto* h = dynamic_cast<VelHelper::MyHUD*>(&c)) h->SetMyPosWithY(pY);
  };
  // The text-mesh sprite assets that the data manager's game-start load keeps become the
  // fallback list of the labels' default sprite asset.
  DataManager::textSpriteFallbackSink = [](const std::vector<std::shared_ptr<TextSpriteAsset>>& assets) {
    std::shared_ptr<engine::ui::TextSpriteAsset> defaults = engine::ui::DefaultSpriteAsset();
    defaults->fallbacks.clear();
    for (const auto& a : assets)
      if (a && a->sprites) defaults->fallbacks.push_back(a->sprites);
  };
}

}  // namespace

void RegisterAllManagers() {
  RegisterCoreManagers();
  RegisterNetManagers();
  RegisterContentManagers();
  RegisterWorldManagers();
  RegisterUIManagers();
  RegisterPlatformManagers();
  // Captures and cameras that render into textures are painted at the end of the frame.
  engine::picture::FramePicture::Install();
  // The phone's local-notification plug-in, on the scene object the notification manager finds.
  engine::LocalNotificationService::Install(NotificationManager::ServiceObjectName);
  InstallClientLinks();
}

}  // namespace VelGame
