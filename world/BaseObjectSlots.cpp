// Stand-ins for the behaviours of BaseObject that other files build: each is called at its
// place in the physics step (or by the core's own routines) and does nothing until its file
// replaces it. Whoever builds one deletes its stand-in here and defines it in that file.
#include "world/BaseObject.h"

namespace VelGame {

// ---- Steered, server-driven and forced moves (BaseObjectMove.cpp): forced-move progress, the
// local player's joystick or path walk, server moves, the locomotion choice and the action
// requests to the animation controller.
void BaseObject::PlayAction(int, bool, float) {}
void BaseObject::SetCanWalkAction() {}
void BaseObject::SetFlyAction(int, bool) {}
void BaseObject::StopAction() {}
bool BaseObject::HasActionController() const { return false; }
int BaseObject::ActionFlyState() const { return 0; }

}  // namespace VelGame
