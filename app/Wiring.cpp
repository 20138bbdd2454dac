#include "app/Wiring.h"

#include "content/ResourceManager.h"
#include "core/Manager.h"
#include "net/NetManager.h"
#include "platform/SDKManager.h"
#include "ui/UIManager.h"
#include "world/MySceneManager.h"

namespace VelGame {

void RegisterAllManagers() {
  RegisterCoreManagers();
  RegisterNetManagers();
  RegisterContentManagers();
  RegisterWorldManagers();
  RegisterUIManagers();
  RegisterPlatformManagers();
}

}  // namespace VelGame
