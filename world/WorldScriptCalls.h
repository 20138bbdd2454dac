// Named script calls of the world library: through the script manager's VM, by a name kept at
// the call site (no name hashing per call). No script manager or no VM: no call; a function the
// scripts lack is skipped by the binding layer; a script error reaches the caller.
#pragma once
#include <utility>

#include "core/Manager.h"
#include "core/script/LuaManager.h"
#include "engine/lua/LuaState.h"

namespace VelGame::world_scripts {

template <class... A>
void Call(engine::lua::NamedFunction& f, A&&... args) {
  LuaManager* lm = Manager::LuaMgr();
  if (lm && lm->lua) lm->lua->Call(f, std::forward<A>(args)...);
}

}  // namespace VelGame::world_scripts
