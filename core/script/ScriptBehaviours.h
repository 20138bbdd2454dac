// Registration of the script-driven interface behaviours (LuaBehaviour, MyButtonEvent,
// EventTransfer): their template entries, their script bindings and those of the engine's
// interface, render and tween classes they rely on.
#pragma once
#include <lua.hpp>

#include <string>
#include <string_view>

namespace VelGame {

// Blanks trimmed from both ends (the names of script modules and functions set on templates).
std::string TrimBlanks(std::string_view text);

// Adds the component factory entries and the binders (idempotent).
void RegisterScriptBehaviours();
// Exposes VelGame.LuaBehaviour, VelHelper.EventTransfer and MyButtonEvent's event types.
void BindScriptBehaviours(lua_State* L);

}  // namespace VelGame
