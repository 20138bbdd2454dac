// Helper, second half: scroll views, the model preview, text sizes, canvas coordinates, fades
// and the tween setters.
#include "core/Helper.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/GraphicTweens.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Text.h"
#include "engine/ui/TweenAnimation.h"
#include "engine/ui/Widgets.h"

namespace VelHelper {

namespace eui = engine::ui;
namespace tw = engine::tween;
using engine::Vector2;
using engine::Vector3;

// ---- scroll views and the model preview -----------------------------------------------------

void Helper::SetScrollCanDrag(eui::ScrollRect* mScrollRect) {
  if (!mScrollRect) return;
  eui::RectTransform* content = mScrollRect->content.Get();
  eui::RectTransform* viewport = mScrollRect->viewport.Get();
  if (!content || !viewport) return;
  engine::Rect c = content->rect(), v = viewport->rect();
  // One axis decides, and horizontal wins when both flags are set. Dragging stays on only while
  // the content is strictly larger than the viewport: 300 in 300 switches it off. With neither
  // flag set the enabled state is left alone.
  if (mScrollRect->horizontal) mScrollRect->SetEnabled(v.width < c.width);
  else if (mScrollRect->vertical) mScrollRect->SetEnabled(v.height < c.height);
}

// Shows a model in the preview image, or releases the preview when the id is 0 or the image is
// null. The other early returns, for an uninstalled service, an unknown name or an empty pool,
// leave the present preview as it stands.
void Helper::SetMyModelShowByID(eui::RawImage* rimage, engine::Component* objDrag, int modelID, float rotateY,
                                const Vector3& vPos, float fScale) {
  HelperServices& s = Services();
  if (modelID == 0 || !rimage) {
    if (s.modelPreviewRelease) s.modelPreviewRelease();
    return;
  }
  // Without a preview rig a model taken from its pool would only stand in the scene.
  if (!s.modelPreviewShow || !s.resName || !s.poolObject) return;
  // The pool is asked by name, so the id has to be resolved first.
  std::string name = s.resName(modelID);
  if (name.empty()) return;
  engine::SceneObject* model = s.poolObject(name, static_cast<int>(AssetType::Object), true);
  if (!model) return;
  // Dragging is optional: without objDrag or its service the model is still shown.
  if (objDrag && s.dragTarget) s.dragTarget(objDrag, model->transform());
  s.modelPreviewShow(rimage, model, vPos, engine::Quaternion::Euler(0.0f, rotateY, 0.0f), fScale);
}

// ---- text sizes -----------------------------------------------------------------------------

void Helper::SetTextWithWidth(eui::Text* text, eui::ContentSizeFitter* root, eui::ContentSizeFitter* csf, int width,
                              int height) {
  if (!text) return;
  // Text wider than the limit is wrapped into a box of width by height; text of exactly that width
  // stays on one line. The fitter must be unconstrained in the wrapped case, since fitting to the
  // preferred width would work against the size set here.
  if (text->preferredWidth() > static_cast<float>(width)) {
    text->horizontalOverflow = eui::Text::HorizontalWrapMode::Wrap;
    if (csf) csf->horizontalFit = eui::ContentSizeFitter::FitMode::Unconstrained;
    if (eui::RectTransform* r = text->rectTransform())
      r->SetSizeDelta(Vector2(static_cast<float>(width), static_cast<float>(height)));
  } else {
    // Both modes are put back because an earlier, longer text may have left the label wrapped. The
    // size itself is not touched in this branch; that is left to the fitter.
    text->horizontalOverflow = eui::Text::HorizontalWrapMode::Overflow;
    if (csf) csf->horizontalFit = eui::ContentSizeFitter::FitMode::PreferredSize;
  }
  // The root is laid out last, once the label has its new modes and size.
  if (root) root->SetLayoutHorizontal();
}

// Rich-text labels are the same label class here: word wrapping is its horizontal wrap mode.
void Helper::SetLblTextWithWidth(eui::Text* text, eui::ContentSizeFitter* root, eui::ContentSizeFitter* csf, int width,
                                 int height) {
  SetTextWithWidth(text, root, csf, width, height);
}

// ---- canvas coordinates ---------------------------------------------------------------------

namespace {

// The canvas "UISystem/GUI" and the camera its render mode uses. False for a missing canvas
// and for a world canvas, whose points are not screen points.
bool InterfaceCanvas(eui::RectTransform*& rect, const engine::ICameraProjection*& cam) {
  // The canvas is looked up anew on each call, so no pointer is kept that could outlive it.
  engine::SceneObject* obj = engine::SceneObject::Find("UISystem/GUI");
  eui::Canvas* canvas = obj ? obj->GetComponent<eui::Canvas>() : nullptr;
  if (!canvas || !canvas->rectTransform()) return false;
  // The rect is written before the render mode is examined, so it may be set even when the result
  // is false; callers have to go by the return value.
  rect = canvas->rectTransform();
  switch (canvas->renderMode) {
    case eui::RenderMode::ScreenSpaceCamera:
      cam = canvas->worldCamera();
      return true;
    case eui::RenderMode::ScreenSpaceOverlay:
      // Normally none: plain screen coordinates.
      cam = obj->GetComponent<engine::render::Camera>();
      return true;
    case eui::RenderMode::WorldSpace:
      break;
  }
  return false;
}

// Last step of the three position getters below. The camera must be the one InterfaceCanvas gave
// together with this rect, because it decides how screen points meet the canvas plane.
Vector2 CanvasPointUnder(const Vector2& screen, eui::RectTransform* rect, const engine::ICameraProjection* cam) {
  Vector2 local;
  eui::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, screen, cam, &local);
  return local;
}

}  // namespace

// Goes from world to screen and from there to the canvas, with the interface camera in both steps.
// A null rect or an unusable canvas gives a default Vector2.
Vector2 Helper::GetCenterAnchorPos(eui::RectTransform* rect) {
  eui::RectTransform* canvasRect = nullptr;
  const engine::ICameraProjection* cam = nullptr;
  if (!rect || !InterfaceCanvas(canvasRect, cam)) return {};
  Vector2 screen = eui::RectTransformUtility::WorldToScreenPoint(cam, rect->position());
  return CanvasPointUnder(screen, canvasRect, cam);
}

// Two cameras take part: the main camera projects the scene point to the screen, and the interface
// camera takes that screen point to the canvas. The depth in screen.z is dropped.
Vector2 Helper::GetCenterSceenPos(const Vector3& v) {
  engine::render::Camera* main = engine::render::Camera::main();
  eui::RectTransform* canvasRect = nullptr;
  const engine::ICameraProjection* cam = nullptr;
  if (!main || !InterfaceCanvas(canvasRect, cam)) return {};
  Vector3 screen = main->WorldToScreenPoint(v);
  return CanvasPointUnder(Vector2(screen.x, screen.y), canvasRect, cam);
}

// The mouse position is already a screen point, so only the second step, from screen to canvas, is
// needed.
Vector2 Helper::GetMouseUIPos() {
  eui::RectTransform* canvasRect = nullptr;
  const engine::ICameraProjection* cam = nullptr;
  if (!InterfaceCanvas(canvasRect, cam)) return {};
  glm::vec2 mouse = engine::Input::mousePosition();
  return CanvasPointUnder(Vector2(mouse.x, mouse.y), canvasRect, cam);
}

// ---- fades and tweens -----------------------------------------------------------------------

void Helper::SetImageFade(eui::Image* image, float endValue) {
  if (!image) return;
  // The colour is copied first so that red, green and blue survive and only alpha changes.
  engine::Color c = image->color;
  c.a = endValue;
  image->SetColor(c);
}

void Helper::ImageDOFade(eui::Image* image, float from, float endValue, float duration) {
  if (!image) return;
  // tw::Fade is given only the end value, so the starting alpha has to be on the image before the
  // tween is made.
  SetImageFade(image, from);
  tw::Fade(image, endValue, duration);
}

void Helper::SetCanvasGroupFade(eui::CanvasGroup* canvasGroup, float endValue) {
  if (canvasGroup) canvasGroup->SetAlpha(endValue);
}

void Helper::CanvasGroupFade(eui::CanvasGroup* canvasGroup, float from, float endValue, float duration) {
  if (!canvasGroup) return;
  // Same order as in ImageDOFade: the starting alpha first, then the tween towards endValue.
  canvasGroup->SetAlpha(from);
  tw::Fade(canvasGroup, endValue, duration);
}

// A null rect gives a null tween, so callers test the result before they use it.
std::shared_ptr<tw::Tween> Helper::RectDOAnchorPosX(eui::RectTransform* rect, float MoveX, float duration) {
  return rect ? tw::AnchorPosX(rect, MoveX, duration, false) : nullptr;
}

void Helper::RestartTween(engine::SceneObject* go, const std::string& tweenID) {
  if (!go) return;
  // One component serves as the entry point; finding the animations that carry tweenID is left to
  // RestartAllById.
  if (auto* anim = go->GetComponent<tw::TweenAnimation>()) anim->RestartAllById(tweenID);
}

void Helper::StopTween(engine::SceneObject* go, const std::string& tweenID) {
  if (!go) return;
  auto* anim = go->GetComponent<tw::TweenAnimation>();
  if (!anim) return;
  // An empty id pauses just the component found; any other id is handed on to PauseAllById. The
  // tweens are paused here, not killed.
  if (tweenID.empty()) anim->Pause();
  else anim->PauseAllById(tweenID);
}

void Helper::ChangeTweenValueAndRestart(engine::SceneObject* go, const std::string& tweenID, int animationType,
                                        const Vector3& endValue, float durationTime, bool isLoop, int loopType) {
  if (!go) return;
  // Both enums are int-based, so any number is a value of them; types and loop kinds the
  // tweens do not know build nothing or loop as a restart.
  const auto type = static_cast<tw::AnimationType>(animationType);
  // One object may carry several animations, each with its own id. The loop does not stop at the
  // first match, so animations sharing an id are all changed.
  for (tw::TweenAnimation* anim : go->GetComponents<tw::TweenAnimation>()) {
    if (anim->id != tweenID) continue;
    anim->duration = durationTime;
    anim->animationType = type;
    // Only moves and scales take the vector as their end value; for other types endValue is
    // ignored and the component keeps the one it had.
    if (type == tw::AnimationType::LocalMove || type == tw::AnimationType::Scale) anim->endValueV3 = endValue;
    // With isLoop false both loop settings stay as the component has them.
    if (isLoop) {
      anim->loopType = static_cast<tw::LoopType>(loopType);
      anim->loops = -1;
    }
    // The old tween goes before a new one is built from the changed settings. Validity is asked
    // after those changes; if the animation is not valid, nothing plays, as the old tween is
    // already gone.
    anim->Kill();
    if (anim->isValid()) {
      anim->CreateTween();
      anim->Play();
    }
  }
}

}  // namespace VelHelper
