// The helper library's reach into content: strings with arguments, sprites, resource names,
// textures (blocking and frame-stepped), materials and object pools, served by the real data
// and resource managers of the running client, and the engine's resolver of material names in
// templates (the data manager's materials). The content registration installs them.
#pragma once

namespace VelGame {

void InstallHelperContentServices();

}  // namespace VelGame
