// EffectManager (manager Effect 9): effects and their play registry.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class EffectManager : public Manager {};

}  // namespace VelGame
