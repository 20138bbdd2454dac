/*
 * Keeps the list of enabled graphics, tests screen points against them and builds their meshes.
 * Enabling adds a graphic to a global list and to an index by object; disabling or destroying
 * removes it from both. Setters only mark a mesh dirty, and mesh() builds it at the next read:
 * OnPopulateMesh fills the vertex helper, then the enabled modifiers on the object reshape it.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::ui {

namespace {
// Holds plain pointers, so a graphic must be taken out before it dies; Unregister does that from
// OnDisable and OnDestroy.
std::vector<Graphic*>& Registry() {
  static std::vector<Graphic*> list;
  return list;
}
// Holds the same graphics as Registry, grouped by object. Both must change together.
std::unordered_map<const SceneObject*, std::vector<Graphic*>>& ByObject() {
  static std::unordered_map<const SceneObject*, std::vector<Graphic*>> map;
  return map;
}
}  // namespace

void VertexHelper::AddTriangle(int a, int b, int c) {
  int n = currentVertCount();
  if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
    LogError("triangle index outside the vertex list");
    return;
  }
  indices_.insert(indices_.end(), {a, b, c});
}

// The start index is taken before the vertices go in. With 4 vertices present the quad becomes 4
// to 7, with triangles 4, 5, 6 and 6, 7, 4.
void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  int start = currentVertCount();
  for (const auto& v : quad) AddVert(v);
  AddTriangle(start, start + 1, start + 2);
  AddTriangle(start + 2, start + 3, start);
}

void VertexHelper::AddQuad(const Rect& r, const Color& color, const Rect& uv) {
  UIVertex q[4] = {
      {Vector3(r.xMin(), r.yMin(), 0), color, Vector2(uv.xMin(), uv.yMin())},
      {Vector3(r.xMin(), r.yMax(), 0), color, Vector2(uv.xMin(), uv.yMax())},
      {Vector3(r.xMax(), r.yMax(), 0), color, Vector2(uv.xMax(), uv.yMax())},
      {Vector3(r.xMax(), r.yMin(), 0), color, Vector2(uv.xMax(), uv.yMin())},
  };
  AddUIVertexQuad(q);
}

UIVertex VertexHelper::GetVertex(int i) const {
  if (i < 0 || i >= currentVertCount()) return {};
  return verts_[static_cast<size_t>(i)];
}

void VertexHelper::SetVertex(int i, const UIVertex& v) {
  if (i < 0 || i >= currentVertCount()) return;
  verts_[static_cast<size_t>(i)] = v;
}

void Graphic::Awake() { EnsureRectTransform(gameObject()); }

void Graphic::OnEnable() {
  auto& r = Registry();
  // A repeated enable must not list the graphic twice, since Unregister erases one entry from
  // Registry.
  if (std::find(r.begin(), r.end(), this) == r.end()) {
    r.push_back(this);
    ByObject()[gameObject()].push_back(this);
  }
  SetAllDirty();
}

// Does nothing for a graphic that is not listed, so OnDestroy may follow OnDisable. An object's
// entry goes with its last graphic, which lets GraphicsOn return null instead of an empty list.
void Graphic::Unregister() {
  auto& r = Registry();
  auto it = std::find(r.begin(), r.end(), this);
  if (it == r.end()) return;
  r.erase(it);
  auto& m = ByObject();
  if (auto mi = m.find(gameObject()); mi != m.end()) {
    std::erase(mi->second, this);
    if (mi->second.empty()) m.erase(mi);
  }
}

void Graphic::OnDisable() {
  Unregister();
  SetLayoutDirty();
}

void Graphic::OnDestroy() { Unregister(); }

const std::vector<Graphic*>& Graphic::allGraphics() { return Registry(); }

const std::vector<Graphic*>* Graphic::GraphicsOn(const SceneObject* obj) {
  auto& m = ByObject();
  auto it = m.find(obj);
  return it == m.end() ? nullptr : &it->second;
}

RectTransform* Graphic::rectTransform() const {
  // The cached handle counts only while it is alive and still the object's transform; otherwise
  // the cast is done again.
  if (RectTransform* r = rect_.Get(); r && gameObject() && r == gameObject()->transform()) return r;
  RectTransform* r = gameObject() ? dynamic_cast<RectTransform*>(gameObject()->transform()) : nullptr;
  rect_ = r;
  return r;
}

Canvas* Graphic::canvas() const { return gameObject() ? gameObject()->GetComponentInParent<Canvas>() : nullptr; }

void Graphic::SetLayoutDirty() {
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

// After the rectangle test, walks from this object up to the root canvas, that canvas included.
// One refusing filter or one blocking group is enough for a miss. The raycastTarget flag is not
// looked at here.
bool Graphic::Raycast(const Vector2& screen, const ICameraProjection* cam) const {
  const RectTransform* rt = rectTransform();
  if (!rt || !RectTransformUtility::RectangleContainsScreenPoint(rt, screen, cam)) return false;
  for (const SceneObject* o = gameObject(); o; o = o->parent()) {
    bool stop = false;
    for (auto& c : o->components()) {
      if (auto* f = dynamic_cast<const ICanvasRaycastFilter*>(c.get())) {
        if (c->enabled() && !f->IsRaycastLocationValid(screen, cam)) return false;
      }
      if (auto* g = dynamic_cast<const CanvasGroup*>(c.get())) {
        if (!g->enabled()) continue;
        if (!g->blocksRaycasts) return false;
        // Only noted here, so that the remaining filters and groups on this same object are still
        // asked before the walk ends.
        if (g->ignoreParentGroups) stop = true;
      }
    }
    if (stop) break;
    // Filters and groups above the root canvas do not apply.
    if (auto* cv = o->GetComponent<Canvas>(); cv && cv->isRootCanvas()) break;
  }
  return true;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (RectTransform* rt = rectTransform()) vh.AddQuad(rt->rect(), color);
}

// Modifiers run in component order, each on the result of the one before.
void Graphic::Rebuild() {
  mesh_.Clear();
  OnPopulateMesh(mesh_);
  if (SceneObject* o = gameObject())
    for (auto& c : o->components())
      if (auto* m = dynamic_cast<IMeshModifier*>(c.get()))
        if (c->enabled()) m->ModifyMesh(mesh_);
  meshDirty_ = false;
}

// Rebuilds only when marked dirty. Writing the color field directly leaves the old mesh in place;
// SetColor marks it.
const VertexHelper& Graphic::mesh() {
  if (meshDirty_) Rebuild();
  return mesh_;
}

Color Graphic::EffectiveColor() const {
  Color c = color;
  // The quads built in this file carry the plain colour, so group alpha enters here: 0.8 under a
  // group alpha of 0.5 gives 0.4.
  c.a *= GroupAlpha(gameObject());
  return c;
}

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  // Layout is marked too, because the preferred size comes from the sprite.
  sprite = std::move(s);
  SetAllDirty();
}

void Image::SetFillAmount(float v) {
  // NaN and both infinities become 0, so positive infinity does not mean full.
  fillAmount_ = std::isfinite(v) ? math::Clamp01(v) : 0.0f;
  SetVerticesDirty();
}

void Image::SetNativeSize() {
  if (!sprite) return;
  if (RectTransform* rt = rectTransform()) {
    // The anchors are brought together first, so that the size delta is the whole size and not an
    // addition to a stretched span.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(Vector2(sprite->rect.width, sprite->rect.height));
  }
  SetAllDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  RectTransform* rt = rectTransform();
  if (!rt) return;
  Rect r = rt->rect();
  if (preserveAspect && sprite && sprite->rect.width > 0 && sprite->rect.height > 0) {
    float spriteRatio = sprite->rect.width / sprite->rect.height;
    // A rectangle without height takes the sprite's ratio, which avoids dividing by zero.
    float rectRatio = r.height != 0 ? r.width / r.height : spriteRatio;
    // Shrinks the side that is too long and shares the spare room out by the pivot. A 200x100
    // sprite in a 100x100 rectangle gets height 50 and, with pivot 0.5, moves up by 25.
    if (spriteRatio > rectRatio) {
      float h = r.width / spriteRatio;
      r = Rect(r.x, r.y + (r.height - h) * rt->pivot().y, r.width, h);
    } else {
      float w = r.height * spriteRatio;
      r = Rect(r.x + (r.width - w) * rt->pivot().x, r.y, w, r.height);
    }
  }
  // Linear fills cut the rectangle and its texture coordinates by the same share, so the picture
  // is uncovered and not squeezed. At width 200, amount 0.25 and origin 1, the quad is the
  // right-hand 50 units with u from 0.75 to 1.
  if (type == Type::Filled && (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical)) {
    if (fillAmount_ <= 0.0f) return;
    Rect uv(0, 0, 1, 1);
    if (fillMethod == FillMethod::Horizontal) {
      float w = r.width * fillAmount_;
      if (fillOrigin == 1) {
        r = Rect(r.xMax() - w, r.y, w, r.height);
        uv = Rect(1 - fillAmount_, 0, fillAmount_, 1);
      } else {
        r = Rect(r.x, r.y, w, r.height);
        uv = Rect(0, 0, fillAmount_, 1);
      }
    } else {
      float h = r.height * fillAmount_;
      if (fillOrigin == 1) {
        r = Rect(r.x, r.yMax() - h, r.width, h);
        uv = Rect(0, 1 - fillAmount_, 1, fillAmount_);
      } else {
        r = Rect(r.x, r.y, r.width, h);
        uv = Rect(0, 0, 1, fillAmount_);
      }
    }
    vh.AddQuad(r, color, uv);
    return;
  }
  if (type == Type::Filled && fillAmount_ <= 0.0f) return;
  vh.AddQuad(r, color);
}

void RawImage::SetNativeSize() {
  if (!texture) return;
  if (RectTransform* rt = rectTransform()) {
    rt->SetAnchorMax(rt->anchorMin());
    // Counts only the part of the texture shown: 256 pixels with a uvRect width of 0.5 give 128.
    rt->SetSizeDelta(Vector2(texture->width * uvRect.width, texture->height * uvRect.height));
  }
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (RectTransform* rt = rectTransform()) vh.AddQuad(rt->rect(), color, uvRect);
}

}  // namespace engine::ui
