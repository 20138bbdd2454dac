// Stand-ins for the behaviours of BaseObject that other files build: each is called at its
// place in the physics step (or by the core's own routines) and does nothing until its file
// replaces it. Whoever builds one deletes its stand-in here and defines it in that file.
#include "world/BaseObject.h"

namespace VelGame {

// ---- Path following (BaseObjectPath.cpp): pets, follow, path walk, controller move, skill
// approach and the start of a walk.
void BaseObject::UpdatePetFollow() {}
void BaseObject::UpdateFollowTime() {}
void BaseObject::UpdateAutoMove() {}
void BaseObject::Move() {}
void BaseObject::UpdateSkillMove() {}
bool BaseObject::SetMoveEndPoint(const engine::Vector3&, bool) { return false; }

// ---- Steered, server-driven and forced moves (BaseObjectMove.cpp): forced-move progress, the
// local player's joystick or path walk, server moves, the locomotion choice and the action
// requests to the animation controller.
void BaseObject::UpdateForceMove() {}
void BaseObject::UpdateMainMove() {}
void BaseObject::UpdateOtherMove() {}
void BaseObject::UpdateMoveAction() {}
void BaseObject::PlayAction(int, bool, float) {}
void BaseObject::PlayDefault(bool) {}
void BaseObject::SetCanWalkAction() {}

}  // namespace VelGame
