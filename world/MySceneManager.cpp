#include "world/MySceneManager.h"
#include "world/ObjectManager.h"
#include "world/SoundManager.h"
#include "world/EffectManager.h"
#include "world/MyScriptController.h"

#include "core/Facade.h"

namespace VelGame {

void RegisterWorldManagers() {
  ManagerFactories::Register(Manager::Name::Scene,
                             [](::Facade& f) -> Manager* { return f.AddManager<MySceneManager>(Manager::Name::Scene); });
  ManagerFactories::Register(Manager::Name::BaseObject,
                             [](::Facade& f) -> Manager* { return f.AddManager<ObjectManager>(Manager::Name::BaseObject); });
  ManagerFactories::Register(Manager::Name::Sound,
                             [](::Facade& f) -> Manager* { return f.AddManager<SoundManager>(Manager::Name::Sound); });
  ManagerFactories::Register(Manager::Name::Effect,
                             [](::Facade& f) -> Manager* { return f.AddManager<EffectManager>(Manager::Name::Effect); });
  ManagerFactories::Register(Manager::Name::ClientScript,
                             [](::Facade& f) -> Manager* { return f.AddManager<MyScriptController>(Manager::Name::ClientScript); });
}

}  // namespace VelGame
