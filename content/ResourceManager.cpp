#include "content/ResourceManager.h"
#include "content/DataManager.h"

#include "core/Facade.h"

namespace VelGame {

void RegisterContentManagers() {
  ManagerFactories::Register(Manager::Name::Resource,
                             [](::Facade& f) -> Manager* { return f.AddManager<ResourceManager>(Manager::Name::Resource); });
  ManagerFactories::Register(Manager::Name::Data,
                             [](::Facade& f) -> Manager* { return f.AddManager<DataManager>(Manager::Name::Data); });
}

}  // namespace VelGame
