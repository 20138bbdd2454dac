// The application's built-in animator controllers of the three player occupations,
// "AnimatorPlayer/" + "P_war", "P_arc" and "P_mag". Their states are named like the rows of the
// action table ("actions" in the common data), so the table's state hashes find them.
#pragma once
#include <vector>

namespace VelGame {

struct PlayerActionState {
  int id;
  const char* name;
  float length;
  bool loop;
};

// The player actions: locomotion, ride, death, hurt, born, the idle fidget, jumps and skills.
const std::vector<PlayerActionState>& PlayerActionStates();
// Registers the three controllers as built-in resources (replacing earlier ones).
void RegisterPlayerAnimators();

}  // namespace VelGame
