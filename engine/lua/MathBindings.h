// Script-side value types of the engine maths (Vector2, Vector3, Quaternion, Color): copied
// into script userdata, with fields, operators and the usual statics.
#pragma once
#include <lua.hpp>

namespace engine::lua {
void BindMath(lua_State* L);
// Adds BindMath and BindEngineCore to the registration list (idempotent).
void RegisterEngineBinders();
}  // namespace engine::lua
