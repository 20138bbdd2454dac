/*
 * Paints one canvas by walking its objects depth first, so later draws blend over earlier ones.
 * PaintCanvas checks the canvas, clears the stencil and starts a Walker at the canvas object. Walk
 * carries the placement matrix, the clip rectangle and the mask depth downwards, and takes a
 * mask's stencil marks back once its children are done. Draw sends meshes and DrawText sends
 * sprites and glyphs to DrawTriangle, both placing points with ToClip and taking their raster
 * state from StateFor.
 */
#include "engine/picture/InterfacePass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/picture/Glyphs.h"
#include "engine/picture/Placement.h"
#include "engine/picture/Sampler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace engine::picture {

namespace {

// How one draw uses the stencil: Test inks where the value equals ref, Write raises ref - 1 to ref
// where it inks, and Restore lowers ref back to ref - 1 without inking.
struct Stencil {
  StencilOp op = StencilOp::None;
  uint8_t ref = 0;
  bool writeColour = true;
};

class Walker {
 public:
  Walker(Surface& s, const CanvasView& v, RasterStats* stats, const SceneObject* root)
      : surface_(s), view_(v), stats_(stats), root_(root) {}

  // The level counts the masks around this object and is also the stencil value a pixel must hold
  // for its graphics to show. The matrix, clip and level are passed by argument, so siblings start
  // from the same values.
  void Walk(const Transform* t, const glm::mat4& parent, const PixelRect& clip, int level) {
    const SceneObject* obj = t->gameObject();
    if (obj == nullptr || !obj->activeInHierarchy()) return;
    // The root is exempt: it may override sorting itself, and this walk is its own turn.
    if (obj != root_)
      if (const auto* c = obj->GetComponent<ui::Canvas>(); c && c->enabled() && c->overrideSorting) return;
    const glm::mat4 m = parent * LocalMatrix(*t);
    const std::vector<ui::Graphic*>* listed = ui::Graphic::GraphicsOn(obj);
    // A copy: building a mesh runs the graphic's own code, which may enable or disable graphics.
    std::vector<ui::Graphic*> graphics;
    if (listed) graphics.assign(listed->begin(), listed->end());
    const auto* mask = obj->GetComponent<ui::Mask>();
    // A mask needs a graphic to give its shape. The stencil is one byte, so 255 is the deepest
    // level; a mask below that draws as an ordinary graphic.
    const bool masking = mask && mask->enabled() && !graphics.empty() && level < 255;
    const Stencil inherited{level > 0 ? StencilOp::Test : StencilOp::None, static_cast<uint8_t>(level), true};
    const float alpha = graphics.empty() ? 1.0f : ui::GroupAlpha(obj);
    for (size_t i = 0; i < graphics.size(); ++i) {
      if (masking && i == 0) {
        // Inside one mask (level 1) this turns pixels holding 1 into 2, so nested masks intersect.
        // With showMaskGraphic off the colour is withheld, but the stencil is still marked.
        Draw(*graphics[0], m, clip, alpha, {StencilOp::Write, static_cast<uint8_t>(level + 1), mask->showMaskGraphic});
      } else {
        Draw(*graphics[i], m, clip, alpha, inherited);
      }
    }
    PixelRect childClip = clip;
    // Narrows the clip for the children; this object's own graphics were drawn with the wider one.
    // A plain Transform has no rectangle and leaves the clip as it is.
    if (const auto* rm = obj->GetComponent<ui::RectMask2D>(); rm && rm->enabled())
      if (const auto* rt = dynamic_cast<const ui::RectTransform*>(t)) childClip = clip.Intersect(ScreenBounds(rt->rect(), m));
    const int childLevel = masking ? level + 1 : level;
    if (!childClip.empty())
      for (const Transform* child : t->children()) Walk(child, m, childClip, childLevel);
    // Redraws the mask's shape to put its pixels back to the outer level, so later siblings are
    // not affected. It needs the same matrix and clip as the Write above, not childClip, or marks
    // outside the narrower rectangle would remain. It also runs when the children were skipped.
    if (masking) Draw(*graphics[0], m, clip, alpha, {StencilOp::Restore, static_cast<uint8_t>(level + 1), false});
  }

 private:
  // A local point of the graphic, through its placement, in clip space.
  glm::vec4 ToClip(const glm::mat4& m, float x, float y) const {
    const glm::vec4 w = m * glm::vec4(x, y, 0.0f, 1.0f);
    switch (view_.kind) {
      case CanvasView::Kind::Camera: return view_.viewProj * w;
      case CanvasView::Kind::Projection: {
        // The projection answers in screen pixels, so the point goes back to clip space with w = 1
        // and its depth is dropped.
        const Vector3 s = view_.projection->WorldToScreenPoint(Vector3(w.x, w.y, w.z));
        return ScreenToClip(s.x, s.y);
      }
      case CanvasView::Kind::Overlay: break;
    }
    return ScreenToClip(w.x, w.y);
  }

  // The inverse of the rasteriser's viewport mapping: with x0 = 100 and width 200, x = 150 becomes
  // -0.5, which maps back to pixel 150. The viewport must not be empty, which PaintCanvas checks.
  glm::vec4 ScreenToClip(float x, float y) const {
    const PixelRect& vp = view_.viewport;
    return {(x - static_cast<float>(vp.x0)) / static_cast<float>(vp.width()) * 2.0f - 1.0f,
            (y - static_cast<float>(vp.y0)) / static_cast<float>(vp.height()) * 2.0f - 1.0f, 0.0f, 1.0f};
  }

  bool ToScreen(const glm::vec4& c, glm::vec2* out) const {
    // Refuses points at or behind the camera before dividing by w; written as a negation so that
    // NaN fails too.
    if (!(c.w > 1e-6f)) return false;
    const PixelRect& vp = view_.viewport;
    *out = {static_cast<float>(vp.x0) + (c.x / c.w * 0.5f + 0.5f) * static_cast<float>(vp.width()),
            static_cast<float>(vp.y0) + (c.y / c.w * 0.5f + 0.5f) * static_cast<float>(vp.height())};
    return std::isfinite(out->x) && std::isfinite(out->y);
  }

  // The pixels a local rectangle covers on the screen (its bounding box).
  PixelRect ScreenBounds(const Rect& r, const glm::mat4& m) const {
    const float xs[4] = {r.xMin(), r.xMin(), r.xMax(), r.xMax()};
    const float ys[4] = {r.yMin(), r.yMax(), r.yMax(), r.yMin()};
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int k = 0; k < 4; ++k) {
      glm::vec2 s;
      if (!ToScreen(ToClip(m, xs[k], ys[k]), &s)) return {};
      x0 = std::min(x0, s.x);
      y0 = std::min(y0, s.y);
      x1 = std::max(x1, s.x);
      y1 = std::max(y1, s.y);
    }
    return PixelRectOf(x0, y0, x1, y1);
  }

  RasterState StateFor(const PixelRect& clip, const Stencil& st, const TextureView* tex) const {
    RasterState rs;
    rs.viewport = view_.viewport;
    rs.clip = clip;
    // The state keeps the caller's pointer, so the view must outlive the draws that use it. A
    // texture without a valid view becomes null, leaving the plain vertex colours.
    rs.texture = tex && tex->valid() ? tex : nullptr;
    rs.blend = true;
    rs.writeColour = st.writeColour;
    rs.stencil = st.op;
    rs.stencilRef = st.ref;
    return rs;
  }

  // Four local corners (bottom-left, top-left, top-right, bottom-right) with their texture
  // coordinates, as two triangles.
  void Quad(const glm::mat4& m, const float (&x)[4], const float (&y)[4], const glm::vec2 (&uv)[4],
            const glm::vec4& colour, const RasterState& rs) {
    RasterVertex v[4];
    for (int k = 0; k < 4; ++k) {
      v[k].clip = ToClip(m, x[k], y[k]);
      v[k].colour = colour;
      v[k].uv = uv[k];
    }
    // The triangles share the diagonal from corner 0 to corner 2 and wind the same way, so the
    // rasteriser gives a pixel centre on it to one of them and a translucent quad is not blended
    // twice there.
    DrawTriangle(surface_, rs, v[0], v[1], v[2], stats_);
    DrawTriangle(surface_, rs, v[2], v[3], v[0], stats_);
  }

  void Draw(ui::Graphic& g, const glm::mat4& m, const PixelRect& clip, float alpha, const Stencil& st) {
    // Texts leave here first, since they are drawn from their glyph and sprite lists instead of
    // the mesh.
    if (auto* text = dynamic_cast<ui::Text*>(&g)) {
      DrawText(*text, m, clip, alpha, st);
      return;
    }
    TextureView tex;
    Rect uvRect(0, 0, 1, 1);  // the part of the texture the mesh's 0..1 coordinates span
    if (auto* image = dynamic_cast<ui::Image*>(&g)) {
      if (image->sprite && image->sprite->texture) {
        const Texture& t = *image->sprite->texture;
        tex = ViewOf(&t);
        if (tex.valid()) {
          const Rect& r = image->sprite->rect;
          // Scales pixels to 0..1: a sprite at x = 64, 32 wide, in a texture 256 wide gives x =
          // 0.25 and width 0.125, so a mesh u of 0.5 samples at 0.3125.
          uvRect = Rect(r.x / static_cast<float>(t.width), r.y / static_cast<float>(t.height),
                        r.width / static_cast<float>(t.width), r.height / static_cast<float>(t.height));
        }
      }
    } else if (auto* raw = dynamic_cast<ui::RawImage*>(&g)) {
      if (raw->texture) tex = ViewOf(raw->texture.get());
    }
    const RasterState rs = StateFor(clip, st, &tex);
    const ui::VertexHelper& mesh = g.mesh();
    const auto& verts = mesh.vertices();
    const auto& idx = mesh.indices();
    const int n = static_cast<int>(verts.size());
    RasterVertex v[3];
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        const int i = idx[t + static_cast<size_t>(k)];
        // One index out of range drops its triangle and the rest of the mesh is still drawn.
        if (i < 0 || i >= n) {
          ok = false;
          break;
        }
        const ui::UIVertex& u = verts[static_cast<size_t>(i)];
        v[k].clip = ToClip(m, u.position.x, u.position.y);
        v[k].colour = {u.color.r, u.color.g, u.color.b, u.color.a * alpha};
        v[k].uv = {uvRect.x + u.uv0.x * uvRect.width, uvRect.y + u.uv0.y * uvRect.height};
      }
      if (ok) DrawTriangle(surface_, rs, v[0], v[1], v[2], stats_);
    }
  }

  void DrawText(ui::Text& text, const glm::mat4& m, const PixelRect& clip, float alpha, const Stencil& st) {
    // Screen pixels per local unit, from the label's placement on the screen.
    glm::vec2 o, up;
    if (!ToScreen(ToClip(m, 0.0f, 0.0f), &o) || !ToScreen(ToClip(m, 0.0f, 1.0f), &up)) return;
    // The length on screen of one local unit upwards, measured at the label's origin: 2 on an
    // overlay scaled by two. With a perspective camera this one value serves the whole label.
    const float scale = glm::length(up - o);
    // Too small to see, and the glyph placement below divides by it.
    if (!(scale > 1e-4f) || !std::isfinite(scale)) return;
    const bool snap = view_.kind == CanvasView::Kind::Overlay;

    for (const ui::TextSprite& ts : text.sprites()) {
      if (!ts.sprite || !ts.sprite->texture) continue;
      const Texture& t = *ts.sprite->texture;
      TextureView tex = ViewOf(&t);
      if (!tex.valid()) continue;
      const Rect& r = ts.sprite->rect;
      const float u0 = r.x / static_cast<float>(t.width), v0 = r.y / static_cast<float>(t.height);
      const float u1 = r.xMax() / static_cast<float>(t.width), v1 = r.yMax() / static_cast<float>(t.height);
      const float x[4] = {ts.rect.xMin(), ts.rect.xMin(), ts.rect.xMax(), ts.rect.xMax()};
      const float y[4] = {ts.rect.yMin(), ts.rect.yMax(), ts.rect.yMax(), ts.rect.yMin()};
      const glm::vec2 uv[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
      // White keeps the sprite's own colours; the text passes on its alpha alone.
      Quad(m, x, y, uv, {1.0f, 1.0f, 1.0f, text.color.a * alpha}, StateFor(clip, st, &tex));
    }

    ui::FreeTypeTextMeasurer* font = GlyphSourceFor(text);
    // The sprites are already drawn by now, so a missing font costs the glyphs alone.
    if (font == nullptr) return;
    for (const ui::TextGlyph& gl : text.glyphs()) {
      const float shown = gl.fontSize * scale;  // pixels on the screen
      const float px = static_cast<float>(ui::FreeTypeTextMeasurer::GlyphPixelSize(shown));
      // Glyphs are rasterised at their size on the screen and scaled back to local units: font
      // size 20 at scale 1.5 shows at 30 pixels, and with px = 30 a bitmap pixel is 20/30 of a
      // unit, one pixel on the screen.
      const float f = gl.fontSize / px;  // local units per glyph pixel
      const float ascender = font->Ascender(px) * f;
      const float lineHeight = font->LineHeight(px) * f;
      const float advance = font->Advance(gl.cp, px) * f;
      const ui::GlyphBitmap& bm = font->Glyph(gl.cp, px);
      // Characters without ink, such as spaces, have no bitmap to draw.
      if (bm.width <= 0 || bm.height <= 0) continue;
      // The font's line sits centred in the cell the layout gave, the glyph centred on its advance.
      const float baseline = gl.cell.yMax() - (gl.cell.height - lineHeight) * 0.5f - ascender;
      float x0 = gl.cell.xMin() + (gl.cell.width - advance) * 0.5f + static_cast<float>(bm.left) * f;
      // With f = 1, a cell 30 high whose top is at 40, line height 24 and ascender 18, the
      // baseline is 40 - 3 - 18 = 19, and a bitmap top of 14 puts the glyph's top at 33.
      float top = baseline + static_cast<float>(bm.top) * f;
      // f * scale is the screen size of one bitmap pixel; away from 1 the bitmap is resampled
      // anyway, so snapping would not keep it exact.
      if (snap && std::fabs(f * scale - 1.0f) < 1e-3f) {
        // On an unscaled overlay the bitmap lands on whole pixels, so it shows as FreeType drew it.
        glm::vec2 s;
        if (ToScreen(ToClip(m, x0, top), &s)) {
          // The shift is found in pixels and divided by scale to get local units: at scale 2, s.x
          // = 10.3 rounds to 10 and moves x0 by -0.15.
          x0 += (std::round(s.x) - s.x) / scale;
          top += (std::round(s.y) - s.y) / scale;
        }
      }
      const float x1 = x0 + static_cast<float>(bm.width) * f, bottom = top - static_cast<float>(bm.height) * f;
      TextureView tex;
      // Borrows the font's bitmap without copying it; the quad is drawn before the next glyph is
      // asked for.
      tex.data = bm.coverage.data();
      tex.width = bm.width;
      tex.height = bm.height;
      tex.coverage = true;
      // Coverage rows run top-down: v = 0 is the glyph's top.
      const float x[4] = {x0, x0, x1, x1};
      const float y[4] = {bottom, top, top, bottom};
      const glm::vec2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
      Quad(m, x, y, uv, {gl.color.r, gl.color.g, gl.color.b, gl.color.a * alpha}, StateFor(clip, st, &tex));
    }
  }

  Surface& surface_;
  // Held by reference, so the view given to PaintCanvas has to outlive the walk.
  const CanvasView& view_;
  RasterStats* stats_;
  const SceneObject* root_;
};

}  // namespace

void PaintCanvas(Surface& surface, ui::Canvas& canvas, const CanvasView& view, RasterStats* stats) {
  const SceneObject* obj = canvas.gameObject();
  // An empty viewport must stop here, because ScreenToClip divides by its width and height.
  if (obj == nullptr || !obj->activeInHierarchy() || !canvas.isActiveAndEnabled() || view.viewport.empty()) return;
  if (view.kind == CanvasView::Kind::Projection && view.projection == nullptr) return;
  // Masks of one canvas never reach another.
  surface.ClearStencil();
  const Transform* t = obj->transform();
  Walker w(surface, view, stats, obj);
  // Starts from the parent's matrix because Walk multiplies in the canvas object's own placement;
  // passing the canvas's own matrix would apply it twice.
  w.Walk(t, LocalToWorld(t->parent()), view.viewport, 0);
}

}  // namespace engine::picture
