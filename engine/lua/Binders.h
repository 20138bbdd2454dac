// The registration list of bindings: each library adds the function that exposes its classes
// (from its own registration function); the script manager runs them all on the new VM.
#pragma once
#include <lua.hpp>

#include <functional>
#include <string>

namespace engine::lua {

using Binder = std::function<void(lua_State*)>;
// Adds (or replaces, by name) a binder. Binders run in the order they were first added.
void RegisterBinder(const std::string& name, Binder binder);
void UnregisterBinder(const std::string& name);
bool HasBinder(const std::string& name);
// Runs every binder on `L`.
void RunBinders(lua_State* L);

}  // namespace engine::lua
