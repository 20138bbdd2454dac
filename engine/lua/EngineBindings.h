// Script view of the engine core: Object, SceneObject (script name GameObject), Component,
// Transform, Space and Time (binder "engine.core").
#pragma once
#include <lua.hpp>

namespace engine::lua {
void BindEngineCore(lua_State* L);
}  // namespace engine::lua
