// InputController (manager InputCtrl 11): the back key closes the latest panel.
#pragma once
#include "core/Manager.h"

namespace VelGame {

class InputController : public Manager {
 public:
  void Update() override;
};

}  // namespace VelGame
