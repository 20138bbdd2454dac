/*
 * Keeps a list of named reset steps and runs them in a fixed order. AddResetHook edits the list,
 * Ordered sorts pointers into it, and both ResetHookNames and ResetAllState read that order, so
 * the names match what a reset runs.
 */
#include "engine/ResetHooks.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace engine {

namespace {

struct Step {
  ResetLayer layer;
  int place;
  std::string name;
  std::function<void()> fn;
};

// A function-local static is built on first use, so static hooks in other files can register
// before this file's own globals are set up.
std::vector<Step>& Steps() {
  static std::vector<Step> steps;
  return steps;
}

// Highest layer first, then lowest place; the order of adding within one place.
std::vector<const Step*> Ordered() {
  // These pointers hold only until Steps() changes, so callers copy what they need at once.
  std::vector<const Step*> out;
  for (const Step& s : Steps()) out.push_back(&s);
  std::stable_sort(out.begin(), out.end(), [](const Step* a, const Step* b) {
    if (a->layer != b->layer) return static_cast<int>(a->layer) > static_cast<int>(b->layer);
    return a->place < b->place;
  });
  return out;
}

// Also set during Runtime::Reset, so a call made while objects are being destroyed returns at
// once.
bool g_resetting = false;

}  // namespace

void AddResetHook(ResetLayer layer, std::string name, std::function<void()> step, int place) {
  auto& steps = Steps();
  auto it = std::find_if(steps.begin(), steps.end(), [&name](const Step& s) { return s.name == name; });
  if (!step) {
    if (it != steps.end()) steps.erase(it);
    return;
  }
  if (it != steps.end()) {
    // Names are unique across layers; a replaced step keeps its old spot in the list, which
    // decides ties within one place.
    it->layer = layer;
    it->place = place;
    it->fn = std::move(step);
    return;
  }
  steps.push_back({layer, place, std::move(name), std::move(step)});
}

std::vector<std::string> ResetHookNames() {
  std::vector<std::string> names;
  for (const Step* s : Ordered()) names.push_back(s->name);
  return names;
}

void ResetAllState() {
  if (g_resetting) return;
  g_resetting = true;
  Runtime::Reset();
  // A step may register further steps: run a copy of the list.
  std::vector<std::pair<std::string, std::function<void()>>> run;
  for (const Step* s : Ordered()) run.emplace_back(s->name, s->fn);
  for (auto& [name, fn] : run) {
    if (!fn) continue;
    try {
      fn();
    } catch (const std::exception& e) {
      LogError("reset step " + name + " failed: " + e.what());
    } catch (...) {
      LogError("reset step " + name + " failed");
    }
  }
  g_resetting = false;
}

}  // namespace engine
