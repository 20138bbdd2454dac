// Scenes: the build list of the application's own scenes, scenes carried by scene packages, and
// asynchronous single-mode loading.
//
// A scene is a list of root object trees in the template form of engine/Template.h:
//   {"name": "login", "buildIndex": 2, "roots": [ {...object...}, ... ]}
// Build-list scenes are registered by the application (their build index is their position in
// the list); package scenes are the scene assets of packages handed to AddScenePackage (their
// build index is the asset's "buildIndex", -1 when absent).
//
// LoadSceneAsync queues a load and returns its operation. Loads complete in request order, each
// `loadFrames` frames after it was requested (and never before the load ahead of it); with 0
// frames and nothing queued ahead, the load completes inside the call. Completing a load:
// every root object not kept across loads is destroyed (Runtime::DestroyAllNotKept), the new
// scene's trees are instantiated (their components wake), the scene time restarts
// (Runtime::MarkSceneLoaded), the scene becomes the active scene, the scene-loaded subscribers
// hear (scene, Single) in subscription order, and the operation completes. A scene that cannot
// be found or whose trees are malformed fails: nothing is destroyed, an error line is written
// and the operation completes with failed() true.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Routine.h"

namespace engine {

class Package;

enum class LoadSceneMode { Single = 0, Additive = 1 };

struct Scene {
  std::string name;
  int buildIndex = -1;
  int handle = 0;  // 0: no scene loaded yet; every completed load gets a new number
  bool isValid() const { return handle != 0; }
  bool isLoaded() const { return handle != 0; }
};

// One scene of the build list: its name and its root object trees (a JSON array).
struct BuildScene {
  std::string name;
  nlohmann::json roots = nlohmann::json::array();
};

class LoadSceneOperation : public AsyncOperation {
 public:
  const std::string& sceneName() const { return sceneName_; }
  // True when the load completed without a scene (unknown name or malformed trees).
  bool failed() const { return failed_; }
  // The loaded scene (invalid when failed or not done).
  const Scene& scene() const { return scene_; }

 private:
  friend class SceneManager;
  std::string sceneName_;
  int dueFrame_ = 0;
  bool failed_ = false;
  Scene scene_;
};

class SceneManager {
 public:
  using LoadedCallback = std::function<void(const Scene& scene, LoadSceneMode mode)>;
  using SubscriptionId = int;

  // ---- The build list.
  static void SetBuildList(std::vector<BuildScene> scenes);
  // Appends a scene; returns its build index.
  static int AddBuildScene(BuildScene scene);
  static int sceneCountInBuildSettings();
  // Build index of a scene name in the build list; -1 when it is not part of the application.
  static int BuildIndexOf(std::string_view name);
  // Whether the scene is part of the application (in the build list).
  static bool IsBuiltIn(std::string_view name);

  // ---- Scene packages. Packages are held weakly: an unloaded or released package no longer
  // provides its scenes.
  static void AddScenePackage(const std::shared_ptr<Package>& package);
  static void RemoveScenePackage(const Package* package);
  // Whether a load of that name can find a scene (build list or a registered package).
  static bool CanLoad(std::string_view name);

  // ---- Loading.
  // Frames a load takes (default 1; negative values read as 0).
  static void SetLoadFrames(int frames);
  static int loadFrames();
  static std::shared_ptr<LoadSceneOperation> LoadSceneAsync(const std::string& name,
                                                            LoadSceneMode mode = LoadSceneMode::Single);
  // Loads waiting to complete.
  static size_t pendingLoads();
  static const Scene& GetActiveScene();

  // ---- Scene-loaded notices. A subscriber added or removed during a notice takes effect with
  // the next one. Exceptions in a subscriber are logged and the others still hear.
  static SubscriptionId SubscribeSceneLoaded(LoadedCallback callback);
  static void UnsubscribeSceneLoaded(SubscriptionId id);
  static size_t subscriberCount();

  // Forgets the build list, packages, pending loads, subscribers and the active scene, and
  // restores one load frame (tests; call after Runtime::Reset).
  static void ResetForTests();

 private:
  static void Pump();
  static void Finish(LoadSceneOperation& op);
};

}  // namespace engine
