// VoiceManager (manager Voice 15): the voice-chat facade.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class VoiceManager : public Manager {};

}  // namespace VelGame
