#include "app/Wiring.h"

#include <memory>
#include <vector>

#include "content/DataManager.h"
#include "content/DataSource.h"
#include "content/ResourceManager.h"
#include "content/UpdateManager.h"
#include "core/Manager.h"
#include "core/script/LuaHelper.h"
#include "engine/picture/FramePicture.h"
#include "engine/ui/Text.h"
#include "net/NetManager.h"
#include "platform/SDKManager.h"
#include "ui/UIManager.h"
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
  InstallClientLinks();
}

}  // namespace VelGame
