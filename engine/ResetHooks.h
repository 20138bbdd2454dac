// One call that puts every engine and library singleton back to the state of a fresh process.
//
// Nothing here names the state it resets: every part of the engine and every library adds its
// own reset steps, usually with a static ResetHook next to the state it resets (the step is then
// linked exactly when that state is). ResetAllState() first resets the runtime (every object is
// destroyed with its OnDisable/OnDestroy while the libraries' state is still in place), then
// runs the steps of the highest layer first, down to the engine's own. Tests call it in SetUp
// and TearDown; the program may call it after quitting. Main thread only, never inside a frame.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The library layers in dependency order; a layer's steps run before those of the layers it
// stands on.
enum class ResetLayer { Engine = 0, Scripts = 1, Core = 2, Services = 3, Game = 4, App = 5 };

// Places of the engine's own steps within ResetLayer::Engine, lowest first. Those steps sit in
// the files of the engine's parts, so each takes a place of its own (a group below plus its
// rank in the group) and their order never depends on the order the linker pulls files in.
namespace reset_place {
inline constexpr int kObjects = 100;  // state that still refers to objects or frame hooks
inline constexpr int kQueues = 200;   // work and events waiting for a frame
inline constexpr int kParts = 300;    // each part's registries, pools and defaults
inline constexpr int kFacts = 400;    // the settings store, then the application facts it flushes to
}  // namespace reset_place

// Adds (or, under the same name, replaces) a reset step; an empty step removes it. Within a
// layer the steps run by place, lowest first, and steps of one place in the order they were
// added. An exception from a step is logged and the other steps still run.
void AddResetHook(ResetLayer layer, std::string name, std::function<void()> step, int place = 0);
// Names of the registered steps in the order ResetAllState runs them.
std::vector<std::string> ResetHookNames();

// Static registration: `const engine::ResetHook kReset(engine::ResetLayer::Core, "core.global", [] {...});`
struct ResetHook {
  ResetHook(ResetLayer layer, std::string name, std::function<void()> step, int place = 0) {
    AddResetHook(layer, std::move(name), std::move(step), place);
  }
};

// Resets the runtime, then runs every registered step (see above). A call from inside a step
// does nothing.
void ResetAllState();

}  // namespace engine
