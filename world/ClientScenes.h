// The application's own scenes (the build list): "start" (build index 0, the first scene, whose
// object "Main" carries the entry component, with the interface root "UISystem": canvas
// "GUI" with the panel root "GUI/UI" and the camera "UICamera"), "loading" and "login". Each has
// a main camera, so the audio roots and the shadow-light camera lookups find one.
#pragma once
#include <vector>

#include "engine/scene/SceneManager.h"

namespace VelGame {

constexpr const char* kFirstSceneName = "start";

// The scenes in build order.
std::vector<engine::BuildScene> ClientBuildScenes();
// Registers the component types the scenes name (the entry component, camera, light) and
// installs ClientBuildScenes() as the engine's build list.
void InstallClientBuildList();

}  // namespace VelGame
