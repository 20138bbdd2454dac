#include "net/NetManager.h"

#include "core/Facade.h"
#include "net/codec/CodecBindings.h"

namespace VelGame {

void RegisterNetManagers() {
  VelHelper::RegisterCodecBindings();
  ManagerFactories::Register(Manager::Name::Net,
                             [](::Facade& f) -> Manager* { return f.AddManager<NetManager>(Manager::Name::Net); });
}

}  // namespace VelGame
