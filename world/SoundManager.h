// SoundManager (manager Sound 8): music, sounds and footsteps.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class SoundManager : public Manager {};

}  // namespace VelGame
