// Reading texels: a view over the pixels of an engine texture (a 2D texture with pixels, or a
// render texture a camera has painted) or of a glyph's coverage, sampled at texture
// coordinates with the texture's filter and wrap mode. A texture without pixels reads as
// white, so a graphic that names one still shows its colour.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/Sprite.h"

namespace engine::picture {

struct TextureView {
  // Rows of `width` texels; row 0 is v = 0. RGBA8 texels, or one coverage byte each (white
  // ink whose alpha is the coverage) when `coverage` is set.
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  bool coverage = false;
  bool repeat = false;
  bool bilinear = true;
  bool valid() const { return data != nullptr && width > 0 && height > 0; }
};

// The pixels of a texture; an empty view when it keeps none, their size does not match the
// texture's, or a side is above 65536.
TextureView ViewOf(const Texture* texture);

// Texels of a valid view packed as bytes r, g, b, a from the lowest byte; the rasteriser's
// per-pixel path, inline. Coordinates outside the texture repeat or clamp by the view's wrap
// mode; bilinear weights are 8-bit fixed point, two channels at a time.
// The kinds of sampling, fixed per row of pixels so the per-pixel code has no branches on them.
enum class SampleKind { Point, PointRepeat, Bilinear, BilinearRepeat, Coverage };

template <SampleKind K>
[[gnu::always_inline]] inline uint32_t TexelPacked(const TextureView& t, int x, int y) {
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x);
  if constexpr (K == SampleKind::Coverage) {
    return 0x00FFFFFFu | (static_cast<uint32_t>(t.data[i]) << 24);
  } else {
    uint32_t texel;
    std::memcpy(&texel, t.data + i * 4, 4);
    if constexpr (std::endian::native == std::endian::big) texel = __builtin_bswap32(texel);
    return texel;
  }
}

// a + (b - a) * w / 256 for each of the four bytes (w in 0..256).
[[gnu::always_inline]] inline uint32_t LerpPacked(uint32_t a, uint32_t b, uint32_t w) {
  constexpr uint32_t m = 0x00FF00FFu;
  const uint32_t rb = ((((a & m) * (256u - w) + (b & m) * w) >> 8) & m);
  const uint32_t ga = (((((a >> 8) & m) * (256u - w) + ((b >> 8) & m) * w) >> 8) & m);
  return rb | (ga << 8);
}

// Texel coordinates in 24.8 fixed point: texels x 256 from the texture's left (bottom) edge.
// A coordinate given in 0..1 becomes fixed point as a row steps through it; see TexelStepper.
inline constexpr int kTexelOne = 256;

// The texel at fixed-point coordinates (iu, iv); repeating kinds take coordinates already in
// [0, size x 256), clamping kinds any coordinate.
template <SampleKind K>
[[gnu::always_inline]] inline uint32_t SampleFixed(const TextureView& t, int iu, int iv) {
  constexpr bool kRepeat = K == SampleKind::PointRepeat || K == SampleKind::BilinearRepeat;
  const int w = t.width, h = t.height;
  if constexpr (K == SampleKind::Point || K == SampleKind::PointRepeat) {
    int x = iu >> 8, y = iv >> 8;
    if constexpr (!kRepeat) {
      x = x < 0 ? 0 : (x >= w ? w - 1 : x);
      y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    }
    return TexelPacked<K>(t, x, y);
  } else {
    // Texel centres sit at half coordinates: the four around the point, with 8-bit weights.
    iu -= kTexelOne / 2;
    iv -= kTexelOne / 2;
    int x0 = iu >> 8, y0 = iv >> 8;
    const uint32_t ax = static_cast<uint32_t>(iu & 255), ay = static_cast<uint32_t>(iv & 255);
    int x1 = x0 + 1, y1 = y0 + 1;
    if constexpr (kRepeat) {
      x0 = x0 < 0 ? w - 1 : x0;
      y0 = y0 < 0 ? h - 1 : y0;
      x1 = x1 >= w ? 0 : x1;
      y1 = y1 >= h ? 0 : y1;
    } else {
      x0 = x0 < 0 ? 0 : (x0 >= w ? w - 1 : x0);
      y0 = y0 < 0 ? 0 : (y0 >= h ? h - 1 : y0);
      x1 = x1 < 0 ? 0 : (x1 >= w ? w - 1 : x1);
      y1 = y1 < 0 ? 0 : (y1 >= h ? h - 1 : y1);
    }
    const uint32_t lower = LerpPacked(TexelPacked<K>(t, x0, y0), TexelPacked<K>(t, x1, y0), ax);
    const uint32_t upper = LerpPacked(TexelPacked<K>(t, x0, y1), TexelPacked<K>(t, x1, y1), ax);
    return LerpPacked(lower, upper, ay);
  }
}

// Steps a row's texture coordinates in fixed point: exact (perspective-correct) at both ends
// of every run of up to kRun pixels, where the caller gives them in 0..1 units, and linear in
// between. Any float is accepted: non-finite coordinates read 0, huge ones are kept within a
// few texture sizes.
class TexelStepper {
 public:
  static constexpr int kRun = 16;

  TexelStepper(int width, int height, bool repeat)
      : w256_(width * kTexelOne), h256_(height * kTexelOne), repeat_(repeat) {}

  // Starts a run at (u0, v0) that reaches (u1, v1) n steps later (n = 0: a run of one pixel).
  void Run(float u0, float v0, float u1, float v1, int n) {
    u_ = Start(u0, static_cast<float>(w256_));
    v_ = Start(v0, static_cast<float>(h256_));
    du_ = Step(u0, u1, w256_, n);
    dv_ = Step(v0, v1, h256_, n);
  }
  int u() const { return u_; }
  int v() const { return v_; }
  void Next() {
    u_ += du_;
    v_ += dv_;
    if (repeat_) {
      // Steps are at most one texture long, so one correction brings them back.
      if (u_ >= w256_) u_ -= w256_;
      else if (u_ < 0) u_ += w256_;
      if (v_ >= h256_) v_ -= h256_;
      else if (v_ < 0) v_ += h256_;
    } else {
      // Far outside, the coordinate only has to stay outside.
      u_ = u_ < -w256_ ? -w256_ : (u_ > 2 * w256_ ? 2 * w256_ : u_);
      v_ = v_ < -h256_ ? -h256_ : (v_ > 2 * h256_ ? 2 * h256_ : v_);
    }
  }

 private:
  static bool Finite(float c) { return c - c == 0.0f; }
  int Start(float c, float size256) const {
    if (!Finite(c)) return 0;
    if (repeat_) {
      // Beyond 2^22 every float is a whole number: its fraction is 0.
      if (!(c > -4194304.0f && c < 4194304.0f)) return 0;
      float f = static_cast<float>(static_cast<int>(c));
      if (f > c) f -= 1.0f;
      const int i = static_cast<int>((c - f) * size256);
      return i >= static_cast<int>(size256) ? 0 : i;
    }
    c = c < -1.0f ? -1.0f : (c > 2.0f ? 2.0f : c);
    return static_cast<int>(c * size256);
  }
  static int Step(float c0, float c1, int size256, int n) {
    if (n < 1 || !Finite(c0) || !Finite(c1)) return 0;
    float d = (c1 - c0) * static_cast<float>(size256) / static_cast<float>(n);
    if (!(d - d == 0.0f)) return 0;
    const float lim = static_cast<float>(size256);
    d = d < -lim ? -lim : (d > lim ? lim : d);
    return static_cast<int>(d);
  }

  int w256_, h256_;
  bool repeat_;
  int u_ = 0, v_ = 0, du_ = 0, dv_ = 0;
};

// The kind a view samples with.
inline SampleKind KindOf(const TextureView& t) {
  if (t.coverage) return SampleKind::Coverage;
  if (t.bilinear) return t.repeat ? SampleKind::BilinearRepeat : SampleKind::Bilinear;
  return t.repeat ? SampleKind::PointRepeat : SampleKind::Point;
}

}  // namespace engine::picture
