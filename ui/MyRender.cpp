/*
 * Shows one model at a time through a camera that draws into a temporary texture, and lets scripts
 * and other interface code drive that preview. SetTexture runs Release first, so the old model and
 * texture are gone before new ones are taken. It then sets target, the object SetScale, SetPos and
 * SetRot act on, so those three must follow it. RegisterModelPreview connects the template fields,
 * the script class and the hooks through which helpers reach the panel manager's rig.
 */
#include "ui/MyRender.h"

#include <algorithm>
#include <string>

#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/FieldTable.h"
#include "engine/LayerMask.h"
#include "engine/SceneObject.h"
#include "engine/lua/Binders.h"
#include "engine/lua/Lua.h"
#include "engine/lua/UiBindings.h"
#include "ui/Controls.h"
#include "ui/UIManager.h"

namespace VelHelper {

using engine::Ref;
using engine::SceneObject;
using engine::Transform;
using engine::render::RenderTexture;

namespace {

// The layer belongs to each object separately, so every object below the model is set as well.
void SetLayerRecursively(Transform* t, int layer) {
  t->gameObject()->layer = layer;
  for (int i = 0; i < t->childCount(); ++i)
    if (Transform* c = t->GetChild(i)) SetLayerRecursively(c, layer);
}

}  // namespace

// Looks up only what is still missing, so a part that was absent earlier can be found later. "Pos"
// is searched under the camera object's parent.
void MyRender::FindParts() {
  if (!m_camera) m_camera = Ref<engine::render::Camera>(gameObject()->GetComponent<engine::render::Camera>());
  if (!pos) {
    if (Transform* parent = transform()->parent()) pos = Ref<Transform>(parent->Find("Pos"));
  }
}

void MyRender::Start() { FindParts(); }

void MyRender::OnDestroy() {
  // The texture goes back to the engine's pool even when the rig goes away mid-preview.
  ReleaseTexture();
}

std::string MyRender::PoolNameOf(const std::string& objectName) {
  const size_t at = objectName.find('@');
  // Example: "hero@12" gives "hero", while "hero@a@12" has a second "@" and is returned unchanged.
  if (at != std::string::npos && objectName.find('@', at + 1) == std::string::npos) return objectName.substr(0, at);
  return objectName;
}

void MyRender::ReleaseTexture() {
  // Image and camera let go of the texture before it returns to the engine's pool, where another
  // user may receive it. Clearing rt leaves a second call nothing to give back, as when OnDestroy
  // follows Release.
  if (engine::ui::RawImage* img = image.Get()) img->SetTexture(nullptr);
  image = Ref<engine::ui::RawImage>();
  if (engine::render::Camera* cam = m_camera.Get()) cam->SetTargetTexture(nullptr);
  if (rt) RenderTexture::ReleaseTemporary(rt);
  rt.reset();
}

void MyRender::Release() {
  FindParts();
  ReleaseTexture();
  if (Transform* anchor = pos.Get()) {
    VelGame::ResourceManager* res = VelGame::Manager::ResMgr();
    // Counting down keeps the remaining indexes valid when a child leaves the anchor during the
    // loop.
    for (int i = anchor->childCount() - 1; i >= 0; --i) {
      Transform* c = anchor->GetChild(i);
      if (!c) continue;
      SceneObject* child = c->gameObject();
      if (res) res->BackPool(PoolNameOf(child->name), child);
      else engine::Destroy(child);
    }
  }
  target = Ref<Transform>();
  if (engine::render::Camera* cam = m_camera.Get()) cam->SetEnabled(false);
}

void MyRender::SetTexture(engine::ui::RawImage* img, SceneObject* model) {
  SetTexture(img, model, kDefaultTextureSize, kDefaultTextureSize);
}

void MyRender::SetTexture(engine::ui::RawImage* img, SceneObject* model, int width, int height) {
  // Releasing comes before the checks, so a null model or image simply clears the preview.
  Release();
  if (!model || !img) return;
  if (width <= 0 || height <= 0) {
    LOG::LogError("MyRender.SetTexture: texture size " + std::to_string(width) + " x " + std::to_string(height) +
                  " is not above 0");
    return;
  }
  // Each side is cut separately: 4096 x 1024 becomes 2048 x 1024, so the proportions can change.
  width = std::min(width, kMaxTextureSize);
  height = std::min(height, kMaxTextureSize);
  engine::render::Camera* cam = m_camera.Get();
  Transform* anchor = pos.Get();
  if (!cam || !anchor) {
    LOG::LogError("MyRender.SetTexture: the preview rig has no camera or no \"Pos\"");
    return;
  }
  Transform* t = model->transform();
  SetLayerRecursively(t, engine::LayerMask::NameToLayer("UI"));
  cam->SetEnabled(true);
  target = Ref<Transform>(t);
  if (Transform* hud = t->Find("HUD")) hud->gameObject()->SetActive(false);
  image = Ref<engine::ui::RawImage>(img);
  img->gameObject()->SetActive(true);
  model->SetActive(true);
  // The world pose is kept here, so the resulting local pose depends on where the model stood
  // until the caller sets it.
  t->SetParent(anchor, true);
  rt = RenderTexture::GetTemporary(width, height, 24, engine::render::RenderTextureFormat::ARGB32);
  cam->SetTargetTexture(rt);
  img->SetTexture(rt);
}

void MyRender::SetScale(const engine::Vector3& scale) {
  if (Transform* t = target.Get()) t->SetLocalScale(scale);
}

void MyRender::SetPos(const engine::Vector3& p) {
  if (Transform* t = target.Get()) t->SetLocalPosition(p);
}

void MyRender::SetRot(const engine::Quaternion& q) {
  if (Transform* t = target.Get()) t->SetLocalRotation(q);
}

}  // namespace VelHelper

void UINoDrawingRayCast::OnPopulateMesh(engine::ui::VertexHelper& vh) { vh.Clear(); }

void UIBG::Awake() {
  auto* img = gameObject()->GetComponent<engine::ui::RawImage>();
  if (!img) img = gameObject()->AddComponent<engine::ui::RawImage>();
  VelHelper::Helper::SetSpriteNameRawImage(img, "UI_bg_0000");
  // White leaves the sprite's colours alone; the alpha of 0.65 lets what lies behind show through.
  img->SetColor(engine::Color(1.0f, 1.0f, 1.0f, 0.65f));
}

namespace VelGame {

namespace {

VelHelper::MyRender* PanelPreview() {
  // Fetched anew on each use, so no hook keeps a pointer to the rig. Null when there is no panel
  // manager or its myRender holds another type.
  UIManager* ui = Manager::UIMgr<UIManager>();
  return ui ? dynamic_cast<VelHelper::MyRender*>(ui->myRender.Get()) : nullptr;
}

void BindModelPreview(lua_State* L) {
  using engine::lua::Class;
  using VelHelper::MyRender;
  namespace eui = engine::ui;
  Class<MyRender>(L, "MyRender", "VelHelper")
      .Base<engine::Component>()
      .Method("SetScale", &MyRender::SetScale)
      .Method("SetPos", &MyRender::SetPos)
      .Method("SetRot", &MyRender::SetRot)
      .Method("SetTexture", [](MyRender& r, eui::RawImage* img, engine::SceneObject* model) { r.SetTexture(img, model); })
      .Method("SetTexture", [](MyRender& r, eui::RawImage* img, engine::SceneObject* model, int w, int h) {
        r.SetTexture(img, model, w, h);
      })
      .Method("Release", &MyRender::Release);
}

void InstallPreviewHooks() {
  VelHelper::HelperServices& s = VelHelper::Services();
  s.modelPreviewRelease = [] {
    if (VelHelper::MyRender* r = PanelPreview()) r->Release();
  };
  s.modelPreviewShow = [](engine::ui::RawImage* img, engine::SceneObject* model, const engine::Vector3& p,
                          const engine::Quaternion& rot, float scale) {
    VelHelper::MyRender* r = PanelPreview();
    if (!r) {
      // No rig to show it: the model goes back to its pool rather than standing in the scene.
      if (ResourceManager* res = Manager::ResMgr()) res->BackPool(VelHelper::MyRender::PoolNameOf(model->name), model);
      return;
    }
    // If SetTexture refuses the request, target stays empty and the three calls below change
    // nothing.
    r->SetTexture(img, model);
    r->SetPos(p);
    r->SetRot(rot);
    r->SetScale(engine::Vector3(scale, scale, scale));
  };
  s.dragTarget = [](engine::Component* objDrag, engine::Transform* model) {
    if (auto* d = dynamic_cast<DragRotate*>(objDrag)) d->SetTargetTransform(model, engine::lua::LuaFunction());
  };
}

}  // namespace

void RegisterModelPreview() {
  engine::Fields<VelHelper::MyRender>().Register("MyRender");
  engine::Fields<UINoDrawingRayCast>()
      .Plain("color", &engine::ui::Graphic::color)
      .Plain("raycastTarget", &engine::ui::Graphic::raycastTarget)
      .Register("UINoDrawingRayCast");
  engine::Fields<UIBG>().Register("UIBG");
  engine::lua::RegisterComponentType<VelHelper::MyRender>("MyRender");
  // The check keeps a repeated call from registering the binder twice; the hooks are simply
  // assigned again.
  if (!engine::lua::HasBinder("ui.preview")) engine::lua::RegisterBinder("ui.preview", BindModelPreview);
  InstallPreviewHooks();
}

}  // namespace VelGame
