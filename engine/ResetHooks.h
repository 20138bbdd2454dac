// One call that puts every engine and library singleton back to the state of a fresh process.
//
// The engine cannot name the libraries built on it, so each library adds its own reset steps
// here, usually with a static ResetHook next to the state it resets (the step is then linked
// exactly when that state is). ResetAllState() first resets the runtime (every object is
// destroyed with its OnDisable/OnDestroy while the libraries' state is still in place), then
// runs the steps of the highest layer first, down to the engine's own. Tests call it in SetUp
// and TearDown; the program may call it after quitting. Main thread only, never inside a frame.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace engine {

// The library layers in dependency order; a layer's steps run before those of the layers it
// stands on.
enum class ResetLayer { Engine = 0, Scripts = 1, Core = 2, Services = 3, Game = 4, App = 5 };

// Adds (or, under the same name, replaces) a reset step; an empty step removes it. An
// exception from a step is logged and the other steps still run.
void AddResetHook(ResetLayer layer, std::string name, std::function<void()> step);
// Names of the registered steps in the order ResetAllState runs them.
std::vector<std::string> ResetHookNames();

// Static registration: `const engine::ResetHook kReset(engine::ResetLayer::Core, "core.global", [] {...});`
struct ResetHook {
  ResetHook(ResetLayer layer, std::string name, std::function<void()> step) {
    AddResetHook(layer, std::move(name), std::move(step));
  }
};

// Resets the runtime, then runs every registered step (see above). A call from inside a step
// does nothing.
void ResetAllState();

}  // namespace engine
