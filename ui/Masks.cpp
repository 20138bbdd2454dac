/*
 * Turns a target's rectangle into shader parameters for a screen hole and filters touches with the
 * same data. In MaskImage a target is copied onto a proxy rectangle, and its frame becomes one
 * matrix from canvas space to a unit square; the shader receives that matrix and
 * IsRaycastLocationValid tests with it, so picture and touch share one hole. LateUpdate carries
 * later movement along the same path, from followed target to proxy to matrix. MaskImage_2 and
 * MaskImage_3 write their hole once per FocusOn call. MyImageMeshModify passes pointer events on
 * only after SetCall.
 */
#include "ui/Masks.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/LOG.h"
#include "core/script/EventTransfer.h"
#include "core/script/ScriptBehaviours.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/render/Camera.h"
#include "engine/ui/GraphicMaterial.h"
#include "engine/ui/RectTransformUtility.h"

using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::render::Material;
using engine::ui::Canvas;
using engine::ui::RectTransform;

namespace VelHelper {

namespace {

bool Finite(const engine::render::Matrix4x4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

bool Finite(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The canvas of "UISystem/GUI", or null.
Canvas* FindGuiCanvas() {
  SceneObject* gui = SceneObject::Find("UISystem/GUI");
  return gui ? gui->GetComponent<Canvas>() : nullptr;
}

// The held canvas, looked up again while it is missing or destroyed.
Canvas* GuiCanvas(Ref<Canvas>& held) {
  if (!held.IsAlive()) held = Ref<Canvas>(FindGuiCanvas());
  return held.Get();
}

Ref<Canvas>& SharedMask2Canvas() {
  static Ref<Canvas> c;
  return c;
}

Ref<Canvas>& SharedMeshModifyCanvas() {
  static Ref<Canvas> c;
  return c;
}

// Nothing refers to this object by name: it exists for its constructor, which takes the hook.
// Emptied references make the next use look the canvas up afresh.
const engine::ResetHook kResetMasks(engine::ResetLayer::Game, "ui.masks", [] {
  SharedMask2Canvas() = {};
  SharedMeshModifyCanvas() = {};
});

// The centre of the four corners (bottom-left, top-left, top-right, bottom-right) read as a
// screen point.
Vector3 CornerCentre(const std::array<Vector3, 4>& c) {
  return Vector3(c[0].x + (c[3].x - c[0].x) * 0.5f, c[0].y + (c[1].y - c[0].y) * 0.5f, 0.0f);
}

}  // namespace

// ---- MaskImage -----------------------------------------------------------------------------------

MaskImage::Matrix4x4 MaskImage::LocalToWorld(const engine::Transform* t) {
  Matrix4x4 m(1.0f);
  for (; t != nullptr; t = t->parent()) {
    Matrix4x4 local = glm::translate(Matrix4x4(1.0f), glm::vec3(t->localPosition())) *
                      glm::mat4_cast(glm::quat(t->localRotation())) * glm::scale(Matrix4x4(1.0f), glm::vec3(t->localScale()));
    // The parent goes on the left, so the child's own placement is applied first: a child at x = 1
    // under a parent at x = 10 with scale 2 ends at 10 + 1 * 2 = 12.
    m = local * m;
  }
  return m;
}

std::shared_ptr<Material> MaskImage::maskMaterial() const { return engine::render::GraphicMaterial(*this); }

void MaskImage::OnEnable() {
  Image::OnEnable();
  type = Type::Simple;
  // A material from an earlier enabling is kept, together with the parameters already written to
  // it.
  if (maskMaterial()) return;
  auto shader = engine::render::Shader::Find(kAreaMaskShader);
  if (!shader) LOG::LogWarning(std::string("MaskImage: shader not found: ") + kAreaMaskShader, gameObject()->name);
  engine::render::SetGraphicMaterial(*this, std::make_shared<Material>(shader, kAreaMaskShader));
}

void MaskImage::OnDestroy() {
  if (auto m = maskMaterial()) m->Destroy();
  engine::render::SetGraphicMaterial(*this, nullptr);
  m_TargetRectTransform = {};
  m_FollowRectTransform = {};
  Image::OnDestroy();
}

void MaskImage::ShowMask(engine::Color color, float atten, RectTransform* targetTransform) {
  SetMask(color, atten, MaskType::Rect, targetTransform, nullptr, false);
}

void MaskImage::ShowMask(engine::Color color, float atten, engine::ui::Image* targetImage) {
  // Without an image the colour and softness still apply, but the null target leaves the hole in
  // its last place.
  if (targetImage == nullptr) return SetMask(color, atten, MaskType::Sprite, nullptr, nullptr, false);
  SetMask(color, atten, MaskType::Sprite, targetImage->rectTransform(), targetImage->sprite, false);
}

void MaskImage::SetFollowMask(engine::Color color, float atten, RectTransform* targetTransform) {
  SetMask(color, atten, MaskType::Rect, targetTransform, nullptr, true);
}

void MaskImage::SetFollowMask(engine::Color color, float atten, engine::ui::Image* targetImage) {
  if (targetImage == nullptr) return SetMask(color, atten, MaskType::Sprite, nullptr, nullptr, true);
  SetMask(color, atten, MaskType::Sprite, targetImage->rectTransform(), targetImage->sprite, true);
}

void MaskImage::SetMask(engine::Color color, float atten, MaskType kind, RectTransform* target,
                        std::shared_ptr<engine::Sprite> sprite, bool follow) {
  // Enabling comes first because OnEnable makes the material that the steps below write to.
  SetEnabled(true);
  SetColor(color);
  auto mat = maskMaterial();
  if (mat) {
    std::shared_ptr<engine::Texture> tex = sprite ? sprite->texture : nullptr;
    if (kind == MaskType::Sprite && tex) {
      mat->SetTexture("_MaskTex", tex);
      // Sprites here are never tightly packed: the texture rectangle is the sprite rectangle
      // and its offset is zero.
      if (tex->width > 0 && tex->height > 0) {
        const float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
        const engine::Rect& r = sprite->rect;
        // Scale, then offset, as fractions of the texture: a 128 by 64 sprite at (64, 0) in a 256
        // by 256 texture gives (0.5, 0.25, 0.25, 0).
        mat->SetVector("_Offset", Vector4(r.width / w, r.height / h, r.x / w, r.y / h));
      }
    } else {
      mat->SetTexture("_MaskTex", nullptr);
    }
  }
  ResetMaterial(target);
  CopyRectTransform(target);
  m_FollowMask = follow;
  if (follow) m_FollowRectTransform = Ref<RectTransform>(target);
  ApplySoftness(atten);
}

void MaskImage::ApplySoftness(float atten) {
  // NaN is caught first because clamp would hand it through. The range is halved: 0.6 becomes 0.3,
  // and 3 becomes 0.5.
  const float s = std::isnan(atten) ? 0.0f : std::clamp(atten, 0.0f, 1.0f) * 0.5f;
  // An equal softness must still be written after ClearMask, which sets the second component to 0.
  if (s != m_Atten || m_IsClear) {
    if (auto mat = maskMaterial()) mat->SetVector("internalClipAtten", Vector4(s, 1, 0, 0));
    m_Atten = s;
  }
  m_IsClear = false;
}

// Builds the matrix in three stages, read from right to left in the product: canvas to world,
// world to the target's axes, target rectangle to 0..1. A target that gives no usable matrix
// leaves the previous hole in force for both drawing and touches.
void MaskImage::ResetMaterial(RectTransform* target) {
  if (target == nullptr) return;
  const engine::Rect r = target->rect();
  // A target without area has no unit square: the hole stays where it was.
  if (!(r.width != 0.0f && r.height != 0.0f)) return;
  // glm indexes columns first, so a[3] holds the shift. With r.x = -50 and a width of 100, local
  // -50 becomes 0, 0 becomes 0.5 and 50 becomes 1.
  Matrix4x4 a(0.0f);
  a[0][0] = 1.0f / r.width;
  a[3][0] = -r.x / r.width;
  a[1][1] = 1.0f / r.height;
  a[3][1] = -r.y / r.height;
  a[3][3] = 1.0f;
  const Vector3 right = target->right(), up = target->up(), pos = target->position();
  // The axes lose their depth part, so the determinant is right.x * up.y - right.y * up.x: with
  // axes of length 1 it is 1 for an upright target and 0 for one turned 90 degrees about y.
  Matrix4x4 frame(0.0f);
  frame[0] = glm::vec4(right.x, right.y, 0, 0);
  frame[1] = glm::vec4(up.x, up.y, 0, 0);
  frame[2] = glm::vec4(0, 0, 1, 0);
  frame[3] = glm::vec4(pos.x, pos.y, pos.z, 1);
  // A target turned edge-on to the canvas plane has no frame there: the hole stays as well.
  if (std::fabs(glm::determinant(frame)) < 1e-6f) return;
  const Canvas* c = canvas();
  const Matrix4x4 m = a * glm::inverse(frame) * LocalToWorld(c ? c->transform() : nullptr);
  // NaN slips past the tests above (NaN != 0 is true, NaN < 1e-6 is false) and has to be stopped
  // here, before it is stored.
  if (!Finite(m)) return;
  m_MaskAreaMatrix = m;
  // The sent copy changes only when a material took the matrix, so a write skipped for want of one
  // is tried again on the next call.
  if (m_MaskAreaMatrix != m_OriginMaskAreaMatrix) {
    if (auto mat = maskMaterial()) {
      mat->SetMatrix("internalWorldToMaskMatrix", m_MaskAreaMatrix);
      m_OriginMaskAreaMatrix = m_MaskAreaMatrix;
    }
  }
}

RectTransform* MaskImage::Proxy() {
  if (RectTransform* p = m_TargetRectTransform.Get()) return p;
  auto obj = SceneObject::Create("[Mask]");
  RectTransform* p = engine::ui::EnsureRectTransform(obj.Get());
  p->SetParent(transform(), true);
  m_TargetRectTransform = Ref<RectTransform>(p);
  return p;
}

void MaskImage::CopyRectTransform(RectTransform* target) {
  if (target == nullptr) return;
  RectTransform* p = Proxy();
  p->SetAnchorMax(target->anchorMax());
  p->SetAnchorMin(target->anchorMin());
  p->SetPivot(target->pivot());
  p->SetRotation(target->rotation());
  p->SetLocalScale(target->localScale());
  p->SetSizeDelta(target->sizeDelta());
  // World position goes last, so that no change of anchors, pivot or size can shift the proxy
  // afterwards.
  p->SetPosition(target->position());
}

// The order matters: a moved follow target is copied to the proxy first, then a moved proxy is
// turned into the matrix, so both take effect in the same frame. The compared matrices start as
// all zeros, while a LocalToWorld result ends in 1, so the first pass never counts as unchanged.
void MaskImage::LateUpdate() {
  if (m_FollowMask) {
    if (RectTransform* f = m_FollowRectTransform.Get()) {
      const Matrix4x4 m = LocalToWorld(f);
      if (m != m_OriginFollowTransformMatrix) {
        m_OriginFollowTransformMatrix = m;
        CopyRectTransform(f);
      }
    }
  }
  if (RectTransform* p = m_TargetRectTransform.Get()) {
    const Matrix4x4 m = LocalToWorld(p);
    if (m != m_OriginTargetTransformMatrix) {
      m_OriginTargetTransformMatrix = m;
      ResetMaterial(p);
    }
  }
}

void MaskImage::ShowMaskToWorldTarget(engine::Color color, float atten, engine::Transform* targetTransform,
                                      Vector2 size, float angle) {
  SetEnabled(true);
  SetColor(color);
  if (auto mat = maskMaterial()) mat->SetTexture("_MaskTex", nullptr);
  // The target is projected once and not kept, so a world point that moves later needs a new call.
  SetTargetRectTransformFromWorld(targetTransform, size, angle);
  ResetMaterial(m_TargetRectTransform.Get());
  m_FollowMask = false;
  ApplySoftness(atten);
}

void MaskImage::SetTargetRectTransformFromWorld(engine::Transform* target, Vector2 size, float angle) {
  RectTransform* p = Proxy();
  p->SetPivot(Vector2(0.5f, 0.5f));
  p->SetAnchorMin(Vector2(0.5f, 0.5f));
  p->SetAnchorMax(Vector2(0.5f, 0.5f));
  p->SetRotation(engine::Quaternion::Euler(Vector3(0, 0, std::isfinite(angle) ? angle : 0.0f)));
  p->SetLocalScale(Vector3::one());
  if (Finite(size)) p->SetSizeDelta(size);
  // Without a target or a main camera there is no screen point: the proxy keeps its place.
  engine::render::Camera* cam = engine::render::Camera::main();
  if (target == nullptr || cam == nullptr) {
    LOG::LogWarning("MaskImage: no world target or main camera for the mask", gameObject()->name);
    return;
  }
  const Vector3 s = cam->WorldToScreenPoint(target->position());
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return;
  // Screen points count from the lower left corner, anchored ones here from the centre: (1200,
  // 300) on a 1920 by 1080 screen becomes (240, -240).
  p->SetAnchoredPosition3D(Vector3(s.x - static_cast<float>(engine::Application::screenWidth()) * 0.5f,
                                   s.y - static_cast<float>(engine::Application::screenHeight()) * 0.5f, s.z));
}

// Switches the hole off but keeps the softness value. The image stays enabled and, until the next
// mask, IsRaycastLocationValid answers true for every point.
void MaskImage::ClearMask() {
  if (!m_IsClear) {
    if (auto mat = maskMaterial()) mat->SetVector("internalClipAtten", Vector4(m_Atten, 0, 0, 0));
  }
  m_IsClear = true;
}

// Takes the touch from screen to world to canvas space, then through the mask matrix. The whole
// rectangle counts as the hole, edges included, even for a sprite mask: the texture is not read
// here.
bool MaskImage::IsRaycastLocationValid(const Vector2& screenPoint, const engine::ICameraProjection* eventCamera) const {
  if (!useRaycastMask || m_IsClear) return true;
  const Vector3 screen(screenPoint.x, screenPoint.y, 0.0f);
  const Vector3 world = eventCamera ? eventCamera->ScreenToWorldPoint(screen) : screen;
  const Canvas* c = canvas();
  const Matrix4x4 canvasToWorld = LocalToWorld(c ? c->transform() : nullptr);
  if (std::fabs(glm::determinant(canvasToWorld)) < 1e-12f) return true;
  const glm::vec4 local = glm::inverse(canvasToWorld) * glm::vec4(world.x, world.y, world.z, 1.0f);
  const glm::vec4 uv = m_MaskAreaMatrix * local;
  const bool inHole = uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f;
  return !inHole;
}

// ---- MaskImage_2 and MaskImage_3 --------------------------------------------------------------------

Canvas* MaskImage_2::canvas() { return GuiCanvas(SharedMask2Canvas()); }

void MaskImage_2::Awake() { _coverImage = Ref<engine::ui::Image>(GetComponent<engine::ui::Image>()); }

Vector2 MaskImage_2::WordToCanvasPos(Canvas* canvas, Vector3 world) {
  if (canvas == nullptr) return Vector2();
  auto* cam = canvas->gameObject()->GetComponent<engine::render::Camera>();
  Vector2 local;
  engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(canvas->rectTransform(), Vector2(world.x, world.y),
                                                                      cam, &local);
  return local;
}

void MaskImage_2::FocusOn(RectTransform* targetRectTransform) {
  Canvas* c = canvas();
  if (targetRectTransform == nullptr || c == nullptr) return;
  const auto wc = targetRectTransform->GetWorldCorners();
  corners.assign(wc.begin(), wc.end());
  const Vector2 p0 = WordToCanvasPos(c, wc[0]);
  // Corners 0 and 3 span the lower edge, 0 and 1 the left one. A lower edge 200 long with a border
  // of 10 gives 200 * 0.5 + 10 = 110.
  offsetX = Vector2::Distance(p0, WordToCanvasPos(c, wc[3])) * 0.5f + BorderOffset.x;
  offsetY = Vector2::Distance(p0, WordToCanvasPos(c, wc[1])) * 0.5f + BorderOffset.y;
  const Vector3 mid = CornerCentre(wc);
  Vector2 centre;
  engine::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(c->rectTransform(), Vector2(mid.x, mid.y),
                                                                      nullptr, &centre);
  engine::ui::Image* image = _coverImage.Get();
  // Fetched on each call, so a material exchanged on the image is picked up.
  _material = image ? engine::render::GraphicMaterial(*image) : nullptr;
  if (!_material) return;
  center = Vector4(centre.x, centre.y, 0, 0);
  _material->SetVector("_Center", center);
  _material->SetFloat("_SliderX", offsetX);
  _material->SetFloat("_SliderY", offsetY);
}

void MaskImage_3::Awake() {
  auto* image = GetComponent<engine::ui::Image>();
  material = image ? engine::render::GraphicMaterial(*image) : nullptr;
  canvas = Ref<Canvas>(FindGuiCanvas());
}

// Relies on the material and canvas taken in Awake and does nothing when either is missing. The
// diameter is written as given, without the halving or border of MaskImage_2.
void MaskImage_3::FocusOn(RectTransform* target, float diameter) {
  Canvas* c = canvas.Get();
  if (target == nullptr || c == nullptr || !material) return;
  const auto wc = target->GetWorldCorners();
  corners.assign(wc.begin(), wc.end());
  const Vector2 centre = WordToCanvasPos(c, CornerCentre(wc));
  material->SetVector("_Center", Vector4(centre.x, centre.y, 0, 0));
  material->SetFloat("_Silder", diameter);
}

}  // namespace VelHelper

// ---- MyImageMeshModify -------------------------------------------------------------------------------

Canvas* MyImageMeshModify::can() { return VelHelper::GuiCanvas(VelHelper::SharedMeshModifyCanvas()); }

// Each call replaces the outline, target and names. A path that finds nothing is logged and leaves
// events without a receiver, but an end of drag still hides the object.
void MyImageMeshModify::SetCall(const std::string& path, const std::string& luaFile, const std::string& luaMethod) {
  myPolygon = Ref<engine::ui::PolygonCollider2D>(GetComponent<engine::ui::PolygonCollider2D>());
  SceneObject* target = SceneObject::Find(path);
  go = Ref<SceneObject>(target);
  if (target == nullptr) VelHelper::LOG::LogErrorAlways("GameObject not found. path is '" + path + "'");
  callBackLuaFile = VelGame::TrimBlanks(luaFile);
  callBackMethod = VelGame::TrimBlanks(luaMethod);
  can();
  called_ = true;
}

// Call this before SetColliderPoint: it replaces the whole path, so points set earlier are lost.
void MyImageMeshModify::SetColliderPointLength(int length) {
  engine::ui::PolygonCollider2D* poly = myPolygon.Get();
  if (poly == nullptr) return;
  const int n = std::clamp(length, 0, VelHelper::EventTransfer::kMaxColliderPoints);
  if (poly->pathCount() < 1) poly->SetPathCount(1);
  poly->SetPath(0, std::vector<Vector2>(static_cast<size_t>(n)));
}

void MyImageMeshModify::SetColliderPoint(int index, Vector2 point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  VelHelper::EventTransfer::SetOutlinePoint(myPolygon.Get(), index, point);
}

bool MyImageMeshModify::Inside(const engine::ui::PointerEventData& d) const {
  return VelHelper::EventTransfer::OutlineContains(can(), myPolygon.Get(), d.position.x, d.position.y);
}

void MyImageMeshModify::OnPointerClick(engine::ui::PointerEventData& d) {
  if (!called_ || !Inside(d)) return;
  if (SceneObject* target = go.Get()) engine::ui::ExecuteEvents::Execute(target, d, engine::ui::EventKind::PointerClick);
}

void MyImageMeshModify::OnDrag(engine::ui::PointerEventData& d) {
  if (!called_ || !Inside(d)) return;
  if (SceneObject* target = go.Get()) engine::ui::ExecuteEvents::Execute(target, d, engine::ui::EventKind::Drag);
}

// The outline is not tested, so a drag that ends outside it is still closed on the target.
// Forwarding comes before hiding, which happens even when the target is gone.
void MyImageMeshModify::OnEndDrag(engine::ui::PointerEventData& d) {
  if (!called_) return;
  if (SceneObject* target = go.Get()) engine::ui::ExecuteEvents::Execute(target, d, engine::ui::EventKind::EndDrag);
  gameObject()->SetActive(false);
}
