/*
 * Builds one animator controller for each occupation prefix from a shared table of states.
 * RegisterPlayerAnimators writes the rows of PlayerActionStates into a JSON document, has
 * AnimatorController::FromJson turn it into a controller and registers the result under its
 * resource name.
 */
#include "world/PlayerAnimators.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/LOG.h"
#include "engine/anim/Animator.h"

namespace VelGame {

const std::vector<PlayerActionState>& PlayerActionStates() {
  static const std::vector<PlayerActionState> states = {
      {100, "stand", 1.0f, true},       {101, "fightstand", 1.0f, true}, {102, "run", 0.8f, true},
      {103, "fightrun", 0.8f, true},    {104, "ride", 1.0f, true},       {108, "flystand", 1.0f, true},
      {109, "flyrun", 0.8f, true},      {1200, "death", 1.2f, false},    {1201, "hurt", 0.4f, false},
      {1202, "born", 1.0f, false},      {1203, "idle", 2.0f, false},     {1220, "jump01", 0.3f, false},
      {1221, "jump02", 0.4f, false},    {1222, "jump03", 0.3f, false},   {1300, "attack01", 0.8f, false},
      {1301, "attack02", 0.8f, false},  {1302, "skill01", 1.0f, true},
  };
  return states;
}

void RegisterPlayerAnimators() {
  for (const char* occ : {"P_war", "P_arc", "P_mag"}) {
    nlohmann::ordered_json doc = {{"name", occ}, {"default", "stand"}, {"states", nlohmann::ordered_json::array()}};
    // State names are the same for all occupations and only the clip differs: for "P_war" the
    // state "stand" plays "P_war_stand". A new row therefore needs a clip for each prefix.
    for (const PlayerActionState& s : PlayerActionStates())
      doc["states"].push_back({{"name", s.name}, {"clip", std::string(occ) + "_" + s.name}, {"length", s.length},
                               {"loop", s.loop}, {"speed", 1.0}});
    std::string error;
    auto controller = engine::anim::AnimatorController::FromJson(occ, doc, &error);
    if (!controller) {
      VelHelper::LOG::LogError("player animator " + std::string(occ) + ": " + error);
      // A controller that cannot be built is logged and left out, and the remaining occupations
      // are still registered.
      continue;
    }
    engine::anim::AnimatorController::RegisterBuiltIn(std::string("AnimatorPlayer/") + occ, std::move(controller));
  }
}

}  // namespace VelGame
