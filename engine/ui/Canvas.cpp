/*
 * Keeps a registry of enabled canvases and fits the rectangle of each root canvas to the screen or
 * to its camera's view. Roots refresh in LateUpdate, and the canvas enabled first then runs the
 * pending layout rebuilds. Nested canvases take scale and event camera from their root, and
 * sorting from the nearest canvas that overrides it. The scaler computes a factor from the screen
 * size and hands it to its root canvas, which refreshes when the factor changed. Canvas groups are
 * read on demand by walking up the parents.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>

#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {
std::vector<Canvas*>& Registry() {
  static std::vector<Canvas*> list;
  return list;
}
uint64_t g_enableSerial = 0;
}  // namespace

void Canvas::Awake() { EnsureRectTransform(gameObject()); }

void Canvas::OnEnable() {
  // Each enable takes a fresh serial, so a canvas switched off and on again sorts above others of
  // equal order.
  enableSerial_ = ++g_enableSerial;
  auto& r = Registry();
  if (std::find(r.begin(), r.end(), this) == r.end()) r.push_back(this);
  Refresh();
}

void Canvas::OnDisable() {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void Canvas::OnDestroy() { OnDisable(); }

void Canvas::LateUpdate() {
  if (isRootCanvas()) Refresh();
  // Tying the call to the first registered canvas runs the rebuilds once per pass rather than once
  // per canvas.
  if (this == Registry().front()) RunLayoutRebuilds();
}

const std::vector<Canvas*>& Canvas::allCanvases() { return Registry(); }

void Canvas::SetWorldCamera(ICameraProjection* cam) {
  cameraRaw_ = cam;
  // A camera that is no component is kept as a plain pointer, so its owner must clear or replace
  // it here before destroying it. Null clears both forms.
  auto* comp = dynamic_cast<Component*>(cam);
  cameraIsComponent_ = comp != nullptr;
  cameraRef_ = comp;
  Refresh();
}

ICameraProjection* Canvas::worldCamera() const {
  if (cameraIsComponent_) return dynamic_cast<ICameraProjection*>(cameraRef_.Get());
  return cameraRaw_;
}

bool Canvas::isRootCanvas() const {
  SceneObject* o = gameObject();
  if (!o || !o->parent()) return true;
  return o->parent()->GetComponentInParent<Canvas>() == nullptr;
}

// The loop can't run off the top: a canvas that is not a root has, by that very test, another
// canvas above it.
Canvas* Canvas::rootCanvas() const {
  const Canvas* c = this;
  while (c && !c->isRootCanvas()) c = c->gameObject()->parent()->GetComponentInParent<Canvas>();
  return const_cast<Canvas*>(c);
}

const Canvas* Canvas::sortingCanvas() const {
  const Canvas* c = this;
  while (c && !c->isRootCanvas() && !c->overrideSorting)
    c = c->gameObject()->parent()->GetComponentInParent<Canvas>();
  return c ? c : this;
}

int Canvas::sortingOrder() const {
  const Canvas* s = sortingCanvas();
  return s->sortingOrder_;
}

float Canvas::scaleFactor() const {
  const Canvas* r = rootCanvas();
  return r ? r->scaleFactor_ : scaleFactor_;
}

void Canvas::SetScaleFactor(float f) {
  // Refresh divides by the factor, so zero, negative and non-finite values become 1.
  if (!std::isfinite(f) || f <= 0.0f) f = 1.0f;
  if (f == scaleFactor_) return;
  scaleFactor_ = f;
  Refresh();
}

ICameraProjection* Canvas::eventCamera() const {
  const Canvas* r = rootCanvas();
  if (!r || r->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  return r->worldCamera();
}

RectTransform* Canvas::rectTransform() const {
  return gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
}

Rect Canvas::pixelRect() const {
  return Rect(0, 0, static_cast<float>(Application::screenWidth()), static_cast<float>(Application::screenHeight()));
}

namespace {
// A root canvas sets its own world scale, also under a plain parent object ("UISystem/GUI"):
// the local scale that gives `k` under the parent's scale. A parent scaled to zero on an axis
// leaves it as it is.
void SetWorldScale(RectTransform* rt, float k) {
  Vector3 want(k, k, k);
  if (const Transform* p = rt->parent()) {
    Vector3 ps = p->lossyScale();
    if (ps.x == 0.0f || ps.y == 0.0f || ps.z == 0.0f) return;
    // For k = 2 under a parent scale of (4, 1, 1) the local scale becomes (0.5, 2, 2).
    want = Vector3(k / ps.x, k / ps.y, k / ps.z);
  }
  if (rt->localScale() != want) rt->SetLocalScale(want);
}
}  // namespace

void Canvas::Refresh() {
  if (!isRootCanvas()) return;
  RectTransform* rt = rectTransform();
  if (!rt) return;
  ICameraProjection* cam = worldCamera();
  RenderMode mode = renderMode;
  // Without a camera, also after its destruction, a camera canvas is laid out as an overlay;
  // SortedCanvases makes the same choice.
  if (mode == RenderMode::ScreenSpaceCamera && !cam) mode = RenderMode::ScreenSpaceOverlay;
  if (mode == RenderMode::WorldSpace) return;
  float w = std::max(1.0f, static_cast<float>(Application::screenWidth()));
  float h = std::max(1.0f, static_cast<float>(Application::screenHeight()));
  float s = scaleFactor_;
  rt->SetAnchors(Vector2(0, 0), Vector2(0, 0));
  rt->SetPivot(Vector2(0.5f, 0.5f));
  // A 1920 by 1080 screen at factor 2 gives a rectangle of 960 by 540 units.
  rt->SetSizeDelta(Vector2(w / s, h / s));
  if (mode == RenderMode::ScreenSpaceOverlay) {
    // Canvas units times the scale factor are screen pixels; the centre is the screen centre.
    SetWorldScale(rt, s);
    Vector3 centre(w * 0.5f, h * 0.5f, 0.0f);
    // Only real changes: moving the root re-places the whole tree.
    if (rt->position() != centre || rt->rotation() != Quaternion::identity())
      rt->SetPositionAndRotation(centre, Quaternion::identity());
    return;
  }
  float d = planeDistance;
  Vector3 center = cam->ScreenToWorldPoint(Vector3(w * 0.5f, h * 0.5f, d));
  Vector3 left = cam->ScreenToWorldPoint(Vector3(0.0f, h * 0.5f, d));
  Vector3 right = cam->ScreenToWorldPoint(Vector3(w, h * 0.5f, d));
  float worldWidth = Vector3::Distance(left, right);
  // World units per canvas unit: a view 20 units wide at the plane, on a 1000 pixel screen at
  // factor 2, gives 20 / 500 = 0.04.
  float unit = worldWidth / (w / s);
  if (!Vector3::Approximately(rt->position(), center, 1e-6f) || rt->rotation() != cam->rotation())
    rt->SetPositionAndRotation(center, cam->rotation());
  SetWorldScale(rt, unit);
}

void Canvas::ForceUpdateCanvases() {
  auto list = Registry();
  for (Canvas* c : list)
    if (c->isRootCanvas()) c->Refresh();
  RunLayoutRebuilds();
}

std::vector<Canvas*> Canvas::SortedCanvases() {
  std::vector<Canvas*> v = Registry();
  auto key = [](const Canvas* c) {
    const Canvas* r = c->rootCanvas();
    bool overlay = !r || r->renderMode == RenderMode::ScreenSpaceOverlay || !r->worldCamera();
    // A camera canvas with order 50 gives (0, 50, n) and an overlay with order 0 gives (1, 0, n),
    // so the overlay still ends on top.
    return std::make_tuple(overlay ? 1 : 0, c->sortingOrder(), c->enableSerial_);
  };
  std::stable_sort(v.begin(), v.end(), [&](const Canvas* a, const Canvas* b) { return key(a) < key(b); });
  return v;
}

void CanvasScaler::Handle() {
  auto* canvas = GetComponent<Canvas>();
  if (!canvas || !canvas->isRootCanvas()) return;
  canvas->referencePixelsPerUnit = referencePixelsPerUnit;
  canvas->SetScaleFactor(ComputeScaleFactor(static_cast<float>(Application::screenWidth()),
                                            static_cast<float>(Application::screenHeight())));
}

float CanvasScaler::ComputeScaleFactor(float sw, float sh) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0.0f ? scaleFactor : 1.0f;
  float rw = referenceResolution.x > 0 ? referenceResolution.x : 1.0f;
  float rh = referenceResolution.y > 0 ? referenceResolution.y : 1.0f;
  if (sw <= 0.0f || sh <= 0.0f) return 1.0f;
  // On a 1600 by 600 screen with an 800 by 600 reference the ratios are 2 and 1: a match of 0.5
  // gives about 1.41, Expand gives 1 and Shrink 2.
  float fw = sw / rw, fh = sh / rh;
  float f = 1.0f;
  switch (screenMatchMode) {
    case ScreenMatchMode::MatchWidthOrHeight: {
      // Blend in log space so that a half match is the geometric mean.
      float m = math::Clamp01(matchWidthOrHeight);
      f = std::pow(2.0f, std::log2(fw) * (1 - m) + std::log2(fh) * m);
      break;
    }
    case ScreenMatchMode::Expand: f = std::min(fw, fh); break;
    case ScreenMatchMode::Shrink: f = std::max(fw, fh); break;
  }
  return std::isfinite(f) && f > 0.0f ? f : 1.0f;
}

namespace {
// Visits enabled groups from the object upward. The stop is checked after the inner loop, so an
// ignoring group and others on its object still count, while a disabled group neither counts nor
// stops the walk.
template <class F>
void WalkGroups(const SceneObject* obj, F&& f) {
  for (const SceneObject* o = obj; o; o = o->parent()) {
    bool stop = false;
    for (auto* g : o->GetComponents<CanvasGroup>()) {
      if (!g->enabled()) continue;
      f(*g);
      if (g->ignoreParentGroups) stop = true;
    }
    if (stop) break;
  }
}
}  // namespace

float GroupAlpha(const SceneObject* obj) {
  float a = 1.0f;
  WalkGroups(obj, [&](const CanvasGroup& g) { a *= g.alpha; });
  return a;
}
bool GroupsInteractable(const SceneObject* obj) {
  bool ok = true;
  WalkGroups(obj, [&](const CanvasGroup& g) { ok = ok && g.interactable; });
  return ok;
}
bool GroupsBlockRaycasts(const SceneObject* obj) {
  bool ok = true;
  WalkGroups(obj, [&](const CanvasGroup& g) { ok = ok && g.blocksRaycasts; });
  return ok;
}

}  // namespace engine::ui
