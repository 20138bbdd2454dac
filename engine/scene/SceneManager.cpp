/*
 * Loads scenes by name: a request becomes an operation, waits in a first-in first-out queue until
 * its due frame, and then swaps the objects not kept for the scene's trees. LoadSceneAsync queues,
 * Pump drains the queue from a BeginFrame hook that is removed once nothing waits, and Finish
 * finds the scene, checks its trees, swaps and notifies. They share one State. The scene is looked
 * up at completion, not at the request, so changes to the build list or packages made in between
 * count.
 */
#include "engine/scene/SceneManager.h"

#include <deque>
#include <exception>
#include <map>
#include <utility>

#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/Template.h"
#include "engine/Time.h"

namespace engine {

namespace {

struct Subscriber {
  SceneManager::SubscriptionId id;
  SceneManager::LoadedCallback fn;
};

// The defaults here are also the reset values, since ResetForTests assigns a fresh State.
struct State {
  std::vector<BuildScene> build;
  std::vector<std::weak_ptr<Package>> packages;
  std::deque<std::shared_ptr<LoadSceneOperation>> pending;
  std::vector<Subscriber> subscribers;
  SceneManager::SubscriptionId nextId = 1;
  Scene active;
  // Starts at 1 because handle 0 means that no scene is loaded.
  int nextHandle = 1;
  int loadFrames = 1;
  Runtime::HookId hook = 0;
  // True while Finish swaps objects and notifies, so a load requested from there is queued instead
  // of running inside the current one.
  bool finishing = false;
};

State& S() {
  static State s;
  return s;
}

// The trees of a scene, found in the build list first, then in the registered packages (in
// registration order), and the package it came from (null for the build list). False when no
// source has the scene.
bool FindScene(const std::string& name, nlohmann::json& roots, int& buildIndex, std::shared_ptr<Package>& from) {
  State& s = S();
  for (size_t i = 0; i < s.build.size(); ++i) {
    if (s.build[i].name == name) {
      roots = s.build[i].roots;
      buildIndex = static_cast<int>(i);
      return true;
    }
  }
  for (auto& weak : s.packages) {
    std::shared_ptr<Package> p = weak.lock();
    if (!p || !p->loaded() || !p->Contains(name, AssetKind::Scene)) continue;
    std::shared_ptr<SceneAsset> asset = p->Load<SceneAsset>(name);
    if (!asset || asset->unloaded()) continue;
    // The asset keeps its document as ordered_json while `roots` is plain json, so the trees are
    // converted by writing them to text and parsing that. A document without "roots" gives an
    // empty array, which loads as a scene without objects.
    const nlohmann::ordered_json& doc = asset->json();
    auto it = doc.find("roots");
    if (it != doc.end()) roots = nlohmann::json::parse(it->dump());
    else roots = nlohmann::json::array();
    buildIndex = asset->buildIndex();
    // The shared pointer keeps the package alive until Finish has instantiated the trees.
    from = p;
    return true;
  }
  return false;
}

void PruneExpiredPackages() {
  auto& v = S().packages;
  std::erase_if(v, [](const std::weak_ptr<Package>& w) { return w.expired(); });
}

}  // namespace

void SceneManager::SetBuildList(std::vector<BuildScene> scenes) { S().build = std::move(scenes); }

int SceneManager::AddBuildScene(BuildScene scene) {
  S().build.push_back(std::move(scene));
  return static_cast<int>(S().build.size()) - 1;
}

int SceneManager::sceneCountInBuildSettings() { return static_cast<int>(S().build.size()); }

// On duplicate names the first entry wins, as in FindScene, so the index and the loaded trees
// belong together.
int SceneManager::BuildIndexOf(std::string_view name) {
  const auto& b = S().build;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i].name == name) return static_cast<int>(i);
  return -1;
}

bool SceneManager::IsBuiltIn(std::string_view name) { return BuildIndexOf(name) >= 0; }

void SceneManager::AddScenePackage(const std::shared_ptr<Package>& package) {
  if (!package) return;
  PruneExpiredPackages();
  // A package registered twice keeps its first place in the search order.
  for (auto& w : S().packages)
    if (w.lock() == package) return;
  S().packages.push_back(package);
}

// The pointer is only compared, never read through. Expired entries are dropped in the same pass.
void SceneManager::RemoveScenePackage(const Package* package) {
  std::erase_if(S().packages, [package](const std::weak_ptr<Package>& w) {
    auto p = w.lock();
    return !p || p.get() == package;
  });
}

// Makes the same package checks as FindScene but does not load the asset, so a scene with
// malformed trees still answers true.
bool SceneManager::CanLoad(std::string_view name) {
  if (IsBuiltIn(name)) return true;
  for (auto& weak : S().packages) {
    std::shared_ptr<Package> p = weak.lock();
    if (p && p->loaded() && p->Contains(name, AssetKind::Scene)) return true;
  }
  return false;
}

void SceneManager::SetLoadFrames(int frames) { S().loadFrames = frames < 0 ? 0 : frames; }
int SceneManager::loadFrames() { return S().loadFrames; }

std::shared_ptr<LoadSceneOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
  State& s = S();
  auto op = std::make_shared<LoadSceneOperation>();
  op->sceneName_ = name;
  // An additive request is not refused: after the warning it runs as a single-mode load.
  if (mode != LoadSceneMode::Single) LogWarning("scene " + name + ": only single-mode loads are supported");
  int due = Time::frameCount() + s.loadFrames;
  // Keeps due frames from decreasing along the queue, which lets Pump look at the front alone.
  // With 3 load frames a request at frame 10 is due at 13; if the setting drops to 1, a request at
  // frame 11 would be due at 12 and is moved to 13.
  if (!s.pending.empty() && s.pending.back()->dueFrame_ > due) due = s.pending.back()->dueFrame_;
  op->dueFrame_ = due;
  if (s.loadFrames == 0 && s.pending.empty() && !s.finishing) {
    Finish(*op);
    return op;
  }
  s.pending.push_back(op);
  if (s.hook == 0) s.hook = Runtime::Instance().AddFrameHook(FramePhase::BeginFrame, [] { Pump(); });
  return op;
}

size_t SceneManager::pendingLoads() { return S().pending.size(); }

const Scene& SceneManager::GetActiveScene() { return S().active; }

void SceneManager::Pump() {
  State& s = S();
  // Several due loads can complete in one frame. That includes one requested during Finish with 0
  // load frames, as it is due at once.
  while (!s.pending.empty() && s.pending.front()->dueFrame_ <= Time::frameCount()) {
    std::shared_ptr<LoadSceneOperation> op = s.pending.front();
    // Removed before Finish runs, so the queue holds only loads not yet started; `op` keeps the
    // operation alive even if the caller has dropped it.
    s.pending.pop_front();
    Finish(*op);
  }
  // Tested after the loop, because a load queued during Finish for a later frame still needs the
  // hook.
  if (s.pending.empty() && s.hook != 0) {
    Runtime::Instance().RemoveFrameHook(s.hook);
    s.hook = 0;
  }
}

void SceneManager::Finish(LoadSceneOperation& op) {
  State& s = S();
  nlohmann::json roots;
  int buildIndex = -1;
  std::vector<std::shared_ptr<Template>> trees;
  std::shared_ptr<Package> from;
  bool ok = FindScene(op.sceneName_, roots, buildIndex, from);
  if (!ok) {
    LogError("scene " + op.sceneName_ + ": not in the build list nor in a loaded scene package");
  } else if (!roots.is_array()) {
    LogError("scene " + op.sceneName_ + ": \"roots\" is not an array");
    ok = false;
  } else {
    // Every tree is checked before anything of the old scene goes.
    for (size_t i = 0; ok && i < roots.size(); ++i) {
      std::string error;
      auto t = Template::FromJson(roots[i], op.sceneName_, &error);
      if (!t) {
        LogError("scene " + op.sceneName_ + ": root " + std::to_string(i) + ": " + error);
        ok = false;
      } else {
        trees.push_back(std::move(t));
      }
    }
  }
  if (!ok) {
    // Set before Complete, so whatever reacts to the completion already sees the failure.
    op.failed_ = true;
    op.Complete();
    return;
  }

  s.finishing = true;
  Runtime& rt = Runtime::Instance();
  rt.DestroyAllNotKept();
  {
    // The scope covers instantiation only and ends with the braces; for a build-list scene it
    // receives null.
    TemplatePackageScope scope(from.get());
    for (const auto& t : trees) t->Instantiate();
  }
  rt.MarkSceneLoaded();
  // A handle is taken only here, so failed loads use up no number.
  s.active = Scene{op.sceneName_, buildIndex, s.nextHandle++};
  op.scene_ = s.active;
  std::vector<Subscriber> subscribers = s.subscribers;  // changes take effect with the next notice
  for (const Subscriber& sub : subscribers) {
    try {
      if (sub.fn) sub.fn(s.active, LoadSceneMode::Single);
    } catch (const std::exception& e) {
      LogError(std::string("exception in a scene-loaded subscriber: ") + e.what());
    }
  }
  // Cleared before Complete, so with 0 load frames and an empty queue, a load requested on
  // completion can finish inside its own call.
  s.finishing = false;
  op.Complete();
}

SceneManager::SubscriptionId SceneManager::SubscribeSceneLoaded(LoadedCallback callback) {
  State& s = S();
  SubscriptionId id = s.nextId++;
  s.subscribers.push_back({id, std::move(callback)});
  return id;
}

void SceneManager::UnsubscribeSceneLoaded(SubscriptionId id) {
  std::erase_if(S().subscribers, [id](const Subscriber& sub) { return sub.id == id; });
}

size_t SceneManager::subscriberCount() { return S().subscribers.size(); }

void SceneManager::ResetForTests() {
  State& s = S();
  // The hook has to go first: its id is lost when the State is overwritten, and Pump would keep
  // being called.
  if (s.hook != 0) Runtime::Instance().RemoveFrameHook(s.hook);
  s = State{};
}

namespace {
// Subscriptions and the loading frame hook go before the objects they refer to are reused.
const ResetHook kResetScenes(ResetLayer::Engine, "engine.scenes", [] { SceneManager::ResetForTests(); },
                             reset_place::kObjects);
}  // namespace

}  // namespace engine
