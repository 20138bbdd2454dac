#include "world/ClientScenes.h"

#include "content/LocalizationComponents.h"
#include "core/Main.h"
#include "engine/ComponentFactory.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "world/MySceneManager.h"

namespace VelGame {

namespace {

nlohmann::json MainCamera() {
  return {{"name", "Main Camera"},
          {"tag", "MainCamera"},
          {"transform", {{"position", {0, 1, -10}}}},
          {"components", nlohmann::json::array({{{"type", "Camera"}}})}};
}

// The interface root: the canvas "GUI" with the panel root "UI" at the design size, the
// interface camera, and the atlas loader.
nlohmann::json UISystem() {
  nlohmann::json panelRoot = {{"name", "UI"},
                              {"layer", 5},
                              {"rectTransform",
                               {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {1334, 750}}}}};
  nlohmann::json gui = {{"name", "GUI"},
                        {"layer", 5},
                        {"rectTransform", {{"sizeDelta", {1334, 750}}}},
                        {"components", nlohmann::json::array({{{"type", "Canvas"}},
                                                              {{"type", "CanvasScaler"}},
                                                              {{"type", "GraphicRaycaster"}}})},
                        {"children", nlohmann::json::array({panelRoot})}};
  // The interface camera is drawn after the world's cameras: it sees only the interface layer
  // and clears only depth, so the world painted before it stays on the screen.
  nlohmann::json camera = {
      {"name", "UICamera"},
      {"layer", 5},
      {"components",
       nlohmann::json::array({{{"type", "Camera"},
                               {"fields",
                                {{"depth", 10},
                                 {"cullingMask", 1 << 5},
                                 {"clearFlags", static_cast<int>(engine::render::CameraClearFlags::Depth)}}}}})}};
  // The atlas loader answers the late-binding atlas requests of the panels from the start on.
  return {{"name", "UISystem"},
          {"components", nlohmann::json::array({{{"type", "AtlasLoader"}}})},
          {"children", nlohmann::json::array({gui, camera})}};
}

}  // namespace

std::vector<engine::BuildScene> ClientBuildScenes() {
  std::vector<engine::BuildScene> scenes;
  engine::BuildScene start{kFirstSceneName, nlohmann::json::array()};
  start.roots.push_back(MainCamera());
  start.roots.push_back(UISystem());
  start.roots.push_back({{"name", "Main"}, {"components", nlohmann::json::array({{{"type", "Main"}}})}});
  scenes.push_back(std::move(start));
  scenes.push_back({MySceneManager::kLoadingScene, nlohmann::json::array({MainCamera()})});
  scenes.push_back({MySceneManager::kLoginScene, nlohmann::json::array({MainCamera()})});
  return scenes;
}

void InstallClientBuildList() {
  auto& factory = engine::ComponentFactory::Instance();
  if (!factory.IsRegistered("Camera")) engine::render::RegisterRenderComponents();
  if (!factory.IsRegistered("Canvas")) engine::ui::RegisterUiComponents();
  if (!factory.IsRegistered("Main")) engine::ComponentFactory::Register<Main>("Main");
  if (!factory.IsRegistered("AtlasLoader")) RegisterLocalizationComponents();
  RegisterSceneComponents();
  engine::SceneManager::SetBuildList(ClientBuildScenes());
}

}  // namespace VelGame
