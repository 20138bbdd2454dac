#include "net/NetManager.h"

#include "core/Facade.h"

namespace VelGame {

void RegisterNetManagers() {
  ManagerFactories::Register(Manager::Name::Net,
                             [](::Facade& f) -> Manager* { return f.AddManager<NetManager>(Manager::Name::Net); });
}

}  // namespace VelGame
