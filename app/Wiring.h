// The wiring of the whole client: every library registers its managers and their script
// bindings here, in library order. The executable and the tests that need the whole
// client (target client_app) call it before the first scene starts.
#pragma once

namespace VelGame {

// Registers the managers and bindings of core, net, content, world, ui and platform.
void RegisterAllManagers();

}  // namespace VelGame
