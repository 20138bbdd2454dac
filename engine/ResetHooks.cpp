#include "engine/ResetHooks.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/AndroidBridge.h"
#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Package.h"
#include "engine/Runtime.h"
#include "engine/SettingsStore.h"
#include "engine/audio/Audio.h"
#include "engine/http/Http.h"
#include "engine/nav/NavMesh.h"
#include "engine/physics/Physics.h"
#include "engine/render/Material.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Texture.h"
#include "engine/scene/SceneManager.h"
#include "engine/tween/Tween.h"
#include "engine/ui/TextMeasurer.h"

namespace engine {

namespace {

struct Step {
  ResetLayer layer;
  std::string name;
  std::function<void()> fn;
};

void AddEngineSteps(std::vector<Step>& steps) {
  auto add = [&steps](const char* name, std::function<void()> fn) {
    steps.push_back({ResetLayer::Engine, name, std::move(fn)});
  };
  // Whatever still refers to objects or frame hooks goes first; the application facts (paths
  // the settings store flushes to) go last.
  add("engine.scenes", [] { SceneManager::ResetForTests(); });
  add("engine.tweens", [] {
    tween::TweenManager::Clear();
    tween::TweenManager::SetDefaultAutoPlay(true);
    tween::TweenManager::SetDefaultEase(tween::Ease::OutQuad);
  });
  add("engine.main-thread-queue", [] { MainThreadQueue::Instance().Clear(); });
  add("engine.input", [] { Input::ResetForTests(); });
  add("engine.android-bridge", [] { AndroidBridge::ResetForTests(); });
  add("engine.audio", [] {
    AudioLog::Clear();
    AudioListener::ResetState();
  });
  add("engine.navigation", [] { nav::NavMesh::Clear(); });
  add("engine.physics", [] { physics::Physics::SetQueriesHitTriggers(true); });
  add("engine.render", [] {
    render::SetMaterialResolver(nullptr);
    render::Shader::ClearRegistry();
    render::RenderTexture::ResetPool();
  });
  add("engine.text-measurer", [] { ui::SetDefaultTextMeasurer(nullptr); });
  add("engine.http", [] {
    HttpDefaults::Restore();
    SetDefaultCertificateHandler(nullptr);
  });
  add("engine.packages", [] { Package::SetOffsetFunction({}); });
  add("engine.settings-store", [] { SettingsStore::CloseInstance(); });
  add("engine.application", [] { Application::ResetForTests(); });
}

std::vector<Step>& Steps() {
  static std::vector<Step> steps = [] {
    std::vector<Step> s;
    AddEngineSteps(s);
    return s;
  }();
  return steps;
}

// Highest layer first; registration order within a layer.
std::vector<const Step*> Ordered() {
  std::vector<const Step*> out;
  for (const Step& s : Steps()) out.push_back(&s);
  std::stable_sort(out.begin(), out.end(),
                   [](const Step* a, const Step* b) { return static_cast<int>(a->layer) > static_cast<int>(b->layer); });
  return out;
}

bool g_resetting = false;

}  // namespace

void AddResetHook(ResetLayer layer, std::string name, std::function<void()> step) {
  auto& steps = Steps();
  auto it = std::find_if(steps.begin(), steps.end(), [&name](const Step& s) { return s.name == name; });
  if (!step) {
    if (it != steps.end()) steps.erase(it);
    return;
  }
  if (it != steps.end()) {
    it->layer = layer;
    it->fn = std::move(step);
    return;
  }
  steps.push_back({layer, std::move(name), std::move(step)});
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
