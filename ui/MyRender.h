// The model preview and the small interface graphics around it.
//
// MyRender: the camera of the preview rig ("MCamera", kept as UIManager.myRender). It renders one
// model, hung under the rig's anchor "Pos" on the layer "UI", into a temporary render texture that
// a raw image of a panel shows. Models go back to their object pools when the preview is released.
// UINoDrawingRayCast: an interface graphic that only catches touches (no geometry).
// UIBG: a dimmed panel background on a raw image.
#pragma once
#include <memory>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/Texture.h"
#include "engine/ui/Graphic.h"

namespace VelHelper {

class MyRender : public engine::Component {
 public:
  // The preview texture's side is kept within 1 .. kMaxTextureSize pixels.
  static constexpr int kMaxTextureSize = 2048;
  static constexpr int kDefaultTextureSize = 512;

  engine::Ref<engine::render::Camera> m_camera;
  std::shared_ptr<engine::render::RenderTexture> rt;
  engine::Ref<engine::Transform> pos;
  engine::Ref<engine::Transform> target;
  engine::Ref<engine::ui::RawImage> image;

  void Start() override;
  void OnDestroy() override;

  void SetScale(const engine::Vector3& scale);
  void SetPos(const engine::Vector3& p);
  void SetRot(const engine::Quaternion& q);
  void SetTexture(engine::ui::RawImage* img, engine::SceneObject* model);
  // A width or height of 0 or below is refused (logged; the preview stays released); larger
  // sides than kMaxTextureSize are cut to it.
  void SetTexture(engine::ui::RawImage* img, engine::SceneObject* model, int width, int height);
  void Release();

  // The pool a previewed model goes back to: pool copies are named pool + "@" + number, so the
  // part before the only "@"; any other name is taken whole.
  static std::string PoolNameOf(const std::string& objectName);

 private:
  // The camera and the anchor, looked up once (at the first frame, or earlier on first use).
  void FindParts();
  void ReleaseTexture();
};

}  // namespace VelHelper

// Takes part in touch tests like any graphic and builds no geometry.
class UINoDrawingRayCast : public engine::ui::Graphic {
 protected:
  void OnPopulateMesh(engine::ui::VertexHelper& vh) override;
};

// On waking, shows the sprite "UI_bg_0000" dimmed on the raw image of its object (added when
// missing).
class UIBG : public engine::Component {
 public:
  void Awake() override;
};

namespace VelGame {
// Component types, script bindings, and the helpers' model-preview hooks (which reach the
// panel manager's MyRender and the DragRotate control).
void RegisterModelPreview();
}  // namespace VelGame
