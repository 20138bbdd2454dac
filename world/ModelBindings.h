// Registration of the models, equipment and animation control: component types, the built-in
// player animator controllers and the binder "world.models" (after "world.objects").
#pragma once
#include <lua.hpp>

namespace VelGame {

void BindWorldModels(lua_State* L);
void RegisterWorldModels();

}  // namespace VelGame
