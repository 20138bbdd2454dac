#include "world/ClientScenes.h"

#include "core/Main.h"
#include "engine/ComponentFactory.h"
#include "engine/render/RenderComponents.h"
#include "world/MySceneManager.h"

namespace VelGame {

namespace {

nlohmann::json MainCamera() {
  return {{"name", "Main Camera"},
          {"tag", "MainCamera"},
          {"transform", {{"position", {0, 1, -10}}}},
          {"components", nlohmann::json::array({{{"type", "Camera"}}})}};
}

}  // namespace

std::vector<engine::BuildScene> ClientBuildScenes() {
  std::vector<engine::BuildScene> scenes;
  engine::BuildScene start{kFirstSceneName, nlohmann::json::array()};
  start.roots.push_back(MainCamera());
  start.roots.push_back({{"name", "Main"}, {"components", nlohmann::json::array({{{"type", "Main"}}})}});
  scenes.push_back(std::move(start));
  scenes.push_back({MySceneManager::kLoadingScene, nlohmann::json::array({MainCamera()})});
  scenes.push_back({MySceneManager::kLoginScene, nlohmann::json::array({MainCamera()})});
  return scenes;
}

void InstallClientBuildList() {
  auto& factory = engine::ComponentFactory::Instance();
  if (!factory.IsRegistered("Camera")) engine::render::RegisterRenderComponents();
  if (!factory.IsRegistered("Main")) engine::ComponentFactory::Register<Main>("Main");
  RegisterSceneComponents();
  engine::SceneManager::SetBuildList(ClientBuildScenes());
}

}  // namespace VelGame
