// MyScriptController (manager ClientScript 13): client cut-scenes.
// Its start-up steps are not built yet: the hooks it inherits from Manager do nothing.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class MyScriptController : public Manager {};

}  // namespace VelGame
