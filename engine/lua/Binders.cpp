/*
 * Keeps named functions in one process-wide list and calls them in order on a given Lua state.
 * Replacing by name keeps the entry's place.
 */
#include "engine/lua/Binders.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace engine::lua {
namespace {
std::vector<std::pair<std::string, Binder>>& List() {
  static std::vector<std::pair<std::string, Binder>> list;
  return list;
}
}  // namespace

void RegisterBinder(const std::string& name, Binder binder) {
  for (auto& [n, b] : List()) {
    if (n == name) {
      b = std::move(binder);
      return;
    }
  }
  List().emplace_back(name, std::move(binder));
}

void UnregisterBinder(const std::string& name) {
  std::erase_if(List(), [&](const auto& e) { return e.first == name; });
}

bool HasBinder(const std::string& name) {
  return std::any_of(List().begin(), List().end(), [&](const auto& e) { return e.first == name; });
}

// A binder added during this pass waits for the next RunBinders.
void RunBinders(lua_State* L) {
  auto copy = List();  // a binder may register more
  for (auto& [name, binder] : copy) {
    if (binder) binder(L);
    // Drops whatever the binder left on the stack, so the next one starts with it empty.
    lua_settop(L, 0);
  }
}

}  // namespace engine::lua
