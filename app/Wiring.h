// The wiring of the whole client: every library registers its managers and their script
// bindings here, in library order. The executable and the tests that need the whole
// client (target client_app) call it before the first scene starts.
#pragma once

namespace VelGame {

// Registers the managers and bindings of core, net, content, world, ui and platform, then links
// them: the scene manager's background-download guard to the hot-update manager, the scripts'
// memory clearing to the resource manager's release of unused assets, and the data manager's
// text-mesh sprite assets to the labels' default sprite asset.
void RegisterAllManagers();

}  // namespace VelGame
