/*
 * Builds the mesh of a filled disc from quads that meet at the pivot, one per slice. A changed
 * slice count marks the vertices dirty, and the mesh callback then works out the whole disc again
 * from the rect, pivot, colour and slice count. A resize only brings thickness back within its
 * limits.
 */
#include "ui/UIRawImageCircle.h"

#include <algorithm>
#include <cmath>

#include "engine/FieldTable.h"

void UIRawImageCircle::SetSegments(int value) {
  value = std::max(value, kMinSegments);
  if (value == _segments) return;
  _segments = value;
  SetVerticesDirty();
}

void UIRawImageCircle::OnRectTransformDimensionsChange() {
  engine::ui::RectTransform* r = rectTransform();
  const float half = r ? std::max(0.0f, r->rect().width * 0.5f) : 0.0f;
  thickness = std::clamp(thickness, 0.0f, half);
}

void UIRawImageCircle::OnPopulateMesh(engine::ui::VertexHelper& vh) {
  vh.Clear();
  engine::ui::RectTransform* rt = rectTransform();
  if (!rt) return;
  const auto rect = rt->rect();
  const float w = rect.width, h = rect.height;
  // The negated tests also turn away NaN sizes, and they protect the divisions by w and h below.
  if (!(w > 0.0f) || !(h > 0.0f)) return;
  const int n = std::max(_segments, kMinSegments);
  // Width 100 with pivot 0.5 gives -50, so angle 0 lies on the left edge at (-50, 0).
  const float r = -(rt->pivot().x * w);
  const float step = 2.0f * 3.14159265358979f / static_cast<float>(n);
  auto vertex = [&](engine::Vector2 v) {
    engine::ui::UIVertex u;
    u.position = engine::Vector3(v.x, v.y, 0.0f);
    u.color = color;
    u.uv0 = engine::Vector2(0.5f + v.x / w, 0.5f + v.y / h);
    return u;
  };
  engine::Vector2 p(0.0f, 0.0f);
  // n + 1 passes: the first yields a quad without area and only moves p to the rim; the last
  // closes the circle.
  for (int k = 0; k <= n; ++k) {
    const float theta = static_cast<float>(k) * step;
    const engine::Vector2 q(r * std::cos(theta), r * std::sin(theta));
    const engine::ui::UIVertex quad[4] = {vertex(p), vertex(q), vertex({0.0f, 0.0f}), vertex({0.0f, 0.0f})};
    vh.AddUIVertexQuad(quad);
    p = q;
  }
}

namespace VelGame {

void RegisterGraphicsComponents() {
  engine::Fields<UIRawImageCircle>()
      .Plain("color", &engine::ui::Graphic::color)
      .Plain("raycastTarget", &engine::ui::Graphic::raycastTarget)
      .Plain("uvRect", &engine::ui::RawImage::uvRect)
      .Plain("thickness", &UIRawImageCircle::thickness)
      .Prop("_segments", [](const UIRawImageCircle& c) { return c.segments(); }, &UIRawImageCircle::SetSegments)
      .Register("UIRawImageCircle");
}

}  // namespace VelGame
