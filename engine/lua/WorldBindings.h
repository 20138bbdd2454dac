// Script view of the engine's animation and world-rendering classes (binder "engine.world"):
// Animator with its state info and controllers, the clip-list Animation with its states and
// wrap modes, ParticleSystem, Mesh and MeshFilter, the skinned renderer's bones, probes and
// line positions, and Vector3.SmoothDamp.
#pragma once
#include <lua.hpp>

namespace engine::lua {

void BindWorldEngine(lua_State* L);
// Adds the interface binders (engine.math, engine.core, engine.ui) and then "engine.world"
// (idempotent).
void RegisterWorldEngineBinders();

}  // namespace engine::lua
