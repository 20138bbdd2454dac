// The picture a painter draws into: RGBA8 colour with rows bottom-up (as screen points and
// texture coordinates run), a depth buffer of the same size and, made on first use, a stencil
// buffer for interface masks.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Math.h"

namespace engine::picture {

// Half-open pixel rectangle [x0, x1) x [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  PixelRect Intersect(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  bool operator==(const PixelRect&) const = default;
};

// Whole pixels covered by a rectangle of screen coordinates, clamped to +-kMaxCoordinate so
// that huge or non-finite input converts safely (NaN gives an empty rectangle).
PixelRect PixelRectOf(float xMin, float yMin, float xMax, float yMax);

class Surface {
 public:
  // Largest side a picture may have; larger requests are clamped.
  static constexpr int kMaxSide = 8192;

  // Sizes below 1 count as 1, above kMaxSide as kMaxSide. The content is undefined afterwards
  // unless the size stayed the same.
  void Resize(int w, int h);
  int width() const { return width_; }
  int height() const { return height_; }
  PixelRect bounds() const { return {0, 0, width_, height_}; }

  // Fills a rectangle (clipped to the picture) with a colour / the far depth / stencil 0.
  void Fill(const PixelRect& r, const Color& c);
  void ClearDepth(const PixelRect& r);
  void ClearStencil();
  // Sets every alpha byte to 255 (a screen shows no transparency).
  void MakeOpaque();

  // Unchecked access: callers keep x, y inside bounds().
  uint8_t* pixel(int x, int y) { return &colour_[(static_cast<size_t>(y) * width_ + x) * 4]; }
  const uint8_t* pixel(int x, int y) const { return &colour_[(static_cast<size_t>(y) * width_ + x) * 4]; }
  float* depthRow(int y) { return &depth_[static_cast<size_t>(y) * width_]; }
  uint8_t* stencilRow(int y);
  bool hasStencil() const { return !stencil_.empty(); }

  const std::vector<uint8_t>& colour() const { return colour_; }
  // Takes a buffer as the colour (it keeps its pixels when its size is width x height x 4;
  // otherwise the colour is cleared to transparent black), and hands the colour out (the
  // picture then has no colour until the next AdoptColour or Resize).
  void AdoptColour(std::vector<uint8_t> rgba);
  std::vector<uint8_t> TakeColour();

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> colour_;
  std::vector<float> depth_;
  std::vector<uint8_t> stencil_;
};

}  // namespace engine::picture
