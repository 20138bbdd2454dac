#include "ui/UIManager.h"
#include "ui/HUDManager.h"
#include "ui/HeadManager.h"

#include "core/Facade.h"

namespace VelGame {

void RegisterUIManagers() {
  ManagerFactories::Register(Manager::Name::UI,
                             [](::Facade& f) -> Manager* { return f.AddManager<UIManager>(Manager::Name::UI); });
  ManagerFactories::Register(Manager::Name::HUD,
                             [](::Facade& f) -> Manager* { return f.AddManager<HUDManager>(Manager::Name::HUD); });
  ManagerFactories::Register(Manager::Name::Head,
                             [](::Facade& f) -> Manager* { return f.AddManager<HeadManager>(Manager::Name::Head); });
}

}  // namespace VelGame
