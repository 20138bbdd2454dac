/*
 * Turns an engine texture into a borrowed view of its pixels; nothing is copied, so the pixel
 * buffer must outlive the view and stay in place.
 */
#include "engine/picture/Sampler.h"

#include <cstddef>

#include "engine/render/Texture.h"

namespace engine::picture {

TextureView ViewOf(const Texture* texture) {
  TextureView v;
  // Sides beyond kMaxSide are refused, so texel coordinates stay far inside int in fixed point.
  constexpr int kMaxSide = 65536;
  if (texture == nullptr || texture->width <= 0 || texture->height <= 0 || texture->width > kMaxSide ||
      texture->height > kMaxSide)
    return v;
  // Both sides are widened before multiplying, since 65536 x 65536 x 4 would overflow an int.
  const size_t want = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height) * 4;
  if (const auto* t2 = dynamic_cast<const render::Texture2D*>(texture)) {
    if (t2->pixels().size() != want) return v;
    v.data = t2->pixels().data();
    v.repeat = t2->wrapMode == render::TextureWrapMode::Repeat;
    v.bilinear = t2->filterMode != render::FilterMode::Point;
  } else if (const auto* rt = dynamic_cast<const render::RenderTexture*>(texture)) {
    if (rt->pixels().size() != want) return v;
    // Wrap and filter keep the view's defaults here, so a render texture is clamped and bilinear.
    v.data = rt->pixels().data();
  } else {
    return v;
  }
  v.width = texture->width;
  v.height = texture->height;
  return v;
}

}  // namespace engine::picture
