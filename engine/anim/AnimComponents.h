// Registers the animator and the clip-list player with the component factory, so templates can
// carry them and object copies keep them:
//   Animator:  "speed", "controller" (the path of a built-in controller, "AnimatorPlayer/P_war";
//              null clears it). Copies share the controller and start its default state.
//   Animation: "wrapMode" (0, 1, 2, 4 or 8), "playAutomatically". Copies keep the default clip
//              and the clip list (clips come from models at run time, not from templates).
// Call once at start-up; calling again replaces the entries.
#pragma once

namespace engine::anim {

void RegisterAnimComponents();

}  // namespace engine::anim
