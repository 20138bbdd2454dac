/*
 * Keeps the colour, depth and stencil buffers of one picture in step and clears or fills parts of
 * them. Rectangles are cut to the picture before the unchecked row access. The colour buffer can
 * leave through TakeColour and come back through AdoptColour or Resize, while depth and stencil
 * stay behind.
 */
#include "engine/picture/Surface.h"

#include <cmath>
#include <cstring>

namespace engine::picture {

namespace {
constexpr float kMaxCoordinate = 1.0e6f;

// Rounds to nearest, since the cast truncates: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(math::Clamp01(v) * 255.0f + 0.5f); }

// The ceiling of a coordinate as an int, for any float (NaN reads as 0).
int CeilToInt(float v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::ceil(math::Clamp(v, -kMaxCoordinate, kMaxCoordinate)));
}
}  // namespace

// Taking the ceiling after the half-pixel shift gives half-open bounds: x from 1.5 to 3.4 yields
// [1, 3), the pixels with centres 1.5 and 2.5.
PixelRect PixelRectOf(float xMin, float yMin, float xMax, float yMax) {
  if (std::isnan(xMin) || std::isnan(yMin) || std::isnan(xMax) || std::isnan(yMax)) return {};
  // A pixel belongs to the rectangle when its centre does.
  return {CeilToInt(xMin - 0.5f), CeilToInt(yMin - 0.5f), CeilToInt(xMax - 0.5f), CeilToInt(yMax - 0.5f)};
}

void Surface::Resize(int w, int h) {
  w = std::clamp(w, 1, kMaxSide);
  h = std::clamp(h, 1, kMaxSide);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    depth_.assign(n, 1.0f);
    // Dropped rather than resized; stencilRow makes it again, zeroed, at the new size.
    stencil_.clear();
    colour_.assign(n * 4, 0);
  } else if (colour_.size() != n * 4) {
    // Reached at an unchanged size when TakeColour has emptied the colour; depth and stencil keep
    // their content.
    colour_.assign(n * 4, 0);
  }
}

void Surface::Fill(const PixelRect& r0, const Color& c) {
  const PixelRect r = r0.Intersect(bounds());
  if (r.empty()) return;
  const uint8_t px[4] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
  for (int y = r.y0; y < r.y1; ++y) {
    uint8_t* p = pixel(r.x0, y);
    for (int x = r.x0; x < r.x1; ++x, p += 4) std::memcpy(p, px, 4);
  }
}

void Surface::ClearDepth(const PixelRect& r0) {
  const PixelRect r = r0.Intersect(bounds());
  if (r.empty()) return;
  for (int y = r.y0; y < r.y1; ++y) std::fill_n(depthRow(y) + r.x0, r.width(), 1.0f);
}

void Surface::ClearStencil() {
  if (!stencil_.empty()) std::fill(stencil_.begin(), stencil_.end(), uint8_t{0});
}

uint8_t* Surface::stencilRow(int y) {
  if (stencil_.empty()) stencil_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  return &stencil_[static_cast<size_t>(y) * width_];
}

void Surface::MakeOpaque() {
  for (size_t i = 3; i < colour_.size(); i += 4) colour_[i] = 255;
}

void Surface::AdoptColour(std::vector<uint8_t> rgba) {
  const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  if (rgba.size() == n) {
    colour_ = std::move(rgba);
  } else {
    colour_.assign(n, 0);
  }
}

std::vector<uint8_t> Surface::TakeColour() {
  std::vector<uint8_t> out;
  out.swap(colour_);
  return out;
}

}  // namespace engine::picture
