#include "engine/picture/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/picture/Clip.h"

namespace engine::picture {

namespace {

constexpr int kSubBits = 8;  // 24.8 fixed point
constexpr int64_t kOne = int64_t{1} << kSubBits;
constexpr int64_t kHalf = kOne / 2;
// Inside the guard band screen coordinates stay far below this; it only keeps the conversion
// defined for anything that slips through.
constexpr float kMaxScreen = 1.0e6f;

// Attributes in the order they are interpolated: depth, 1/w, colour / w, uv / w.
constexpr int kAttrs = 8;

struct ScreenVertex {
  float x, y;  // pixels
  float attr[kAttrs];
};

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int64_t ToFixed(float v) {
  return static_cast<int64_t>(std::lround(math::Clamp(v, -kMaxScreen, kMaxScreen) * static_cast<float>(kOne)));
}


ScreenVertex Project(const RasterVertex& v, const PixelRect& vp) {
  ScreenVertex s;
  const float invW = 1.0f / v.clip.w;  // w > 0 after clipping
  s.x = static_cast<float>(vp.x0) + (v.clip.x * invW * 0.5f + 0.5f) * static_cast<float>(vp.width());
  s.y = static_cast<float>(vp.y0) + (v.clip.y * invW * 0.5f + 0.5f) * static_cast<float>(vp.height());
  s.attr[0] = v.clip.z * invW * 0.5f + 0.5f;
  s.attr[1] = invW;
  s.attr[2] = v.colour.r;
  s.attr[3] = v.colour.g;
  s.attr[4] = v.colour.b;
  s.attr[5] = v.colour.a;
  s.attr[6] = v.uv.x;
  s.attr[7] = v.uv.y;
  return s;
}

// Whether an edge from a to b (counter-clockwise triangle, y up) is a left or a top edge:
// pixel centres exactly on it belong to this triangle.
bool TopLeft(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const int64_t dy = by - ay, dx = bx - ax;
  return dy < 0 || (dy == 0 && dx < 0);
}

// x * y / 255 for bytes, rounded.
inline int Mul255(int x, int y) {
  const int t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// A 0..1 channel as a byte; NaN reads 0.
inline int Byte(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f);
}

// How a row's pixels meet the picture, fixed per row so the per-pixel code has no branches on
// it: world opaque (depth tested and written, no blending), blended without depth or stencil
// (the interface), or anything the state says.
enum class Mode { Opaque, Overlay, Any };
// No texture, or how it is sampled.
constexpr int kNoTexture = -1;

// One row's pixels [x0, x1]; `attrs` holds the attributes at x0, `dA` their step a pixel.
// kPersp: colour and uv are stored divided by w (perspective-correct); kFlat: one colour for
// the whole triangle (`flat`, bytes). Colours are bytes from the texture stage on.
template <bool kPersp, bool kFlat, int kSample, Mode kMode>
void Span(Surface& s, const RasterState& st, const TextureView& texView, int y, int x0, int x1, const float* attrs,
          const float* dA, const int* flat, uint64_t* shadedOut) {
  constexpr bool kTex = kSample != kNoTexture;
  // Everything the loop reads is copied to locals first: byte stores could alias any memory,
  // so the compiler would read the state again for every pixel.
  const bool depthTest = kMode == Mode::Opaque || (kMode == Mode::Any && st.depthTest);
  const bool depthWrite = kMode == Mode::Opaque || (kMode == Mode::Any && st.depthWrite);
  const bool blend = kMode == Mode::Overlay || (kMode == Mode::Any && st.blend);
  const bool writeColour = kMode != Mode::Any || st.writeColour;
  const StencilOp stencilOp = kMode == Mode::Any ? st.stencil : StencilOp::None;
  const uint8_t ref = st.stencilRef;
  const TextureView tex = texView;
  float* depth = depthTest || depthWrite ? s.depthRow(y) : nullptr;
  uint8_t* stencil = stencilOp != StencilOp::None ? s.stencilRow(y) : nullptr;
  uint8_t* p = s.pixel(x0, y);
  float z = attrs[0], q = attrs[1], cr = attrs[2], cg = attrs[3], cb = attrs[4], ca = attrs[5], tu = attrs[6],
        tv = attrs[7];
  const float dz = dA[0], dq = dA[1], dr = dA[2], dg = dA[3], db = dA[4], da = dA[5], du = dA[6], dv = dA[7];
  const int fr = flat[0], fg = flat[1], fb = flat[2], fa = flat[3];
  constexpr SampleKind kKind = kTex ? static_cast<SampleKind>(kSample) : SampleKind::Point;
  constexpr bool kRepeat = kKind == SampleKind::PointRepeat || kKind == SampleKind::BilinearRepeat;
  TexelStepper texel(kTex ? tex.width : 1, kTex ? tex.height : 1, kRepeat);
  int runLeft = 0;
  // An untinted texture needs no multiply.
  const bool white = kFlat && fr == 255 && fg == 255 && fb == 255 && fa == 255;
  uint64_t shaded = 0;
  for (int x = x0; x <= x1; ++x, p += 4) {
    const float zHere = z;
    // 1/w: only colours that vary need it per pixel; texture coordinates get it per run.
    float w = 1.0f;
    if constexpr (kPersp && !kFlat) w = 1.0f / q;
    const float rc = cr, gc = cg, bc = cb, ac = ca;
    int iu = 0, iv = 0;
    if constexpr (kTex) {
      if (runLeft == 0) {
        // Exact at the run's first and last pixels, both inside the row.
        runLeft = std::min(TexelStepper::kRun, x1 - x + 1);
        const float n = static_cast<float>(runLeft - 1);
        const float w0 = kPersp ? 1.0f / q : 1.0f, w1 = kPersp ? 1.0f / (q + dq * n) : 1.0f;
        texel.Run(tu * w0, tv * w0, (tu + du * n) * w1, (tv + dv * n) * w1, runLeft - 1);
      }
      iu = texel.u();
      iv = texel.v();
      texel.Next();
      --runLeft;
      tu += du, tv += dv;
    }
    z += dz;
    if constexpr (kPersp) q += dq;
    if constexpr (!kFlat) cr += dr, cg += dg, cb += db, ca += da;
    if (depthTest && zHere > depth[x]) continue;
    if (kMode == Mode::Any && stencil) {
      uint8_t& sv = stencil[x];
      if (stencilOp == StencilOp::Write ? sv + 1 != ref : sv != ref) continue;
      if (stencilOp == StencilOp::Restore) {
        sv = static_cast<uint8_t>(ref - 1);
        continue;
      }
    }
    int r = fr, g = fg, b = fb, al = fa;
    if constexpr (!kFlat) r = Byte(rc * w), g = Byte(gc * w), b = Byte(bc * w), al = Byte(ac * w);
    if constexpr (kTex) {
      const uint32_t t = SampleFixed<kKind>(tex, iu, iv);
      if (white) {
        r = static_cast<int>(t & 0xFFu), g = static_cast<int>((t >> 8) & 0xFFu);
        b = static_cast<int>((t >> 16) & 0xFFu), al = static_cast<int>(t >> 24);
      } else {
        r = Mul255(r, static_cast<int>(t & 0xFFu));
        g = Mul255(g, static_cast<int>((t >> 8) & 0xFFu));
        b = Mul255(b, static_cast<int>((t >> 16) & 0xFFu));
        al = Mul255(al, static_cast<int>(t >> 24));
      }
    }
    if (blend && al <= 0) continue;  // no ink: nothing changes, the stencil included
    if (kMode == Mode::Any && stencil && stencilOp == StencilOp::Write) stencil[x] = ref;
    ++shaded;
    if (depthWrite) depth[x] = zHere;
    if (!writeColour) continue;
    if (!blend || al >= 255) {
      const uint32_t out = static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
                           (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(blend ? al : 255) << 24);
      const uint8_t bytes[4] = {static_cast<uint8_t>(out), static_cast<uint8_t>(out >> 8),
                                static_cast<uint8_t>(out >> 16), static_cast<uint8_t>(out >> 24)};
      std::memcpy(p, bytes, 4);
      continue;
    }
    const int inv = 255 - al;
    p[0] = static_cast<uint8_t>(Mul255(r, al) + Mul255(p[0], inv));
    p[1] = static_cast<uint8_t>(Mul255(g, al) + Mul255(p[1], inv));
    p[2] = static_cast<uint8_t>(Mul255(b, al) + Mul255(p[2], inv));
    p[3] = static_cast<uint8_t>(al + Mul255(p[3], inv));
  }
  *shadedOut += shaded;
}

using SpanFn = void (*)(Surface&, const RasterState&, const TextureView&, int, int, int, const float*, const float*,
                        const int*, uint64_t*);

// Every row kind: persp x flat x (no texture or one of five sample kinds) x mode.
template <bool kPersp, bool kFlat, Mode kMode>
SpanFn PickSample(int sample) {
  switch (sample) {
    case static_cast<int>(SampleKind::Point): return Span<kPersp, kFlat, static_cast<int>(SampleKind::Point), kMode>;
    case static_cast<int>(SampleKind::PointRepeat):
      return Span<kPersp, kFlat, static_cast<int>(SampleKind::PointRepeat), kMode>;
    case static_cast<int>(SampleKind::Bilinear): return Span<kPersp, kFlat, static_cast<int>(SampleKind::Bilinear), kMode>;
    case static_cast<int>(SampleKind::BilinearRepeat):
      return Span<kPersp, kFlat, static_cast<int>(SampleKind::BilinearRepeat), kMode>;
    case static_cast<int>(SampleKind::Coverage): return Span<kPersp, kFlat, static_cast<int>(SampleKind::Coverage), kMode>;
    default: return Span<kPersp, kFlat, kNoTexture, kMode>;
  }
}

template <Mode kMode>
SpanFn PickSpan(bool persp, bool flat, int sample) {
  if (persp) return flat ? PickSample<true, true, kMode>(sample) : PickSample<true, false, kMode>(sample);
  return flat ? PickSample<false, true, kMode>(sample) : PickSample<false, false, kMode>(sample);
}

SpanFn PickSpan(Mode mode, bool persp, bool flat, int sample) {
  switch (mode) {
    case Mode::Opaque: return PickSpan<Mode::Opaque>(persp, flat, sample);
    case Mode::Overlay: return PickSpan<Mode::Overlay>(persp, flat, sample);
    case Mode::Any: break;
  }
  return PickSpan<Mode::Any>(persp, flat, sample);
}

Mode ModeOf(const RasterState& st) {
  if (st.stencil != StencilOp::None || !st.writeColour) return Mode::Any;
  if (st.depthTest && st.depthWrite && !st.blend) return Mode::Opaque;
  if (!st.depthTest && !st.depthWrite && st.blend) return Mode::Overlay;
  return Mode::Any;
}

void Fill(Surface& s, const RasterState& st, const PixelRect& clip, ScreenVertex v0, ScreenVertex v1,
          ScreenVertex v2, RasterStats* stats) {
  int64_t X0 = ToFixed(v0.x), Y0 = ToFixed(v0.y);
  int64_t X1 = ToFixed(v1.x), Y1 = ToFixed(v1.y);
  int64_t X2 = ToFixed(v2.x), Y2 = ToFixed(v2.y);
  int64_t area = (X1 - X0) * (Y2 - Y0) - (X2 - X0) * (Y1 - Y0);
  if (area == 0) return;
  // Clockwise on the screen is the front face.
  if (area > 0 && st.cullBack) return;
  if (area < 0) {
    std::swap(X1, X2);
    std::swap(Y1, Y2);
    std::swap(v1, v2);
    area = -area;
  }
  // Pixels whose centres lie inside the bounding box, within the clip rectangle.
  const int64_t minX = std::min({X0, X1, X2}), maxX = std::max({X0, X1, X2});
  const int64_t minY = std::min({Y0, Y1, Y2}), maxY = std::max({Y0, Y1, Y2});
  const int64_t px0 = std::max<int64_t>(clip.x0, CeilDiv(minX - kHalf, kOne));
  const int64_t px1 = std::min<int64_t>(clip.x1 - 1, FloorDiv(maxX - kHalf, kOne));
  const int64_t py0 = std::max<int64_t>(clip.y0, CeilDiv(minY - kHalf, kOne));
  const int64_t py1 = std::min<int64_t>(clip.y1 - 1, FloorDiv(maxY - kHalf, kOne));
  if (px0 > px1 || py0 > py1) return;

  // Edge k lies opposite vertex k: E(p) = (b - a) x (p - a), positive inside.
  const int64_t ax[3] = {X1, X2, X0}, ay[3] = {Y1, Y2, Y0};
  const int64_t bx[3] = {X2, X0, X1}, by[3] = {Y2, Y0, Y1};
  int64_t stepX[3], stepY[3], rowStart[3], bias[3];
  const int64_t cx = px0 * kOne + kHalf, cy = py0 * kOne + kHalf;
  for (int k = 0; k < 3; ++k) {
    stepX[k] = -(by[k] - ay[k]) * kOne;
    stepY[k] = (bx[k] - ax[k]) * kOne;
    rowStart[k] = (bx[k] - ax[k]) * (cy - ay[k]) - (by[k] - ay[k]) * (cx - ax[k]);
    bias[k] = TopLeft(ax[k], ay[k], bx[k], by[k]) ? 0 : 1;
  }

  // Colour and uv go perspective-correct (divided by w) unless every corner has the same w.
  const float w0 = v0.attr[1], w1 = v1.attr[1], w2 = v2.attr[1];
  const float wMax = std::max({w0, w1, w2}), wMin = std::min({w0, w1, w2});
  const bool persp = wMax - wMin > wMax * 1e-6f;
  const bool tex = st.texture != nullptr;
  const bool flat = v0.attr[2] == v1.attr[2] && v0.attr[2] == v2.attr[2] && v0.attr[3] == v1.attr[3] &&
                    v0.attr[3] == v2.attr[3] && v0.attr[4] == v1.attr[4] && v0.attr[4] == v2.attr[4] &&
                    v0.attr[5] == v1.attr[5] && v0.attr[5] == v2.attr[5];
  const int flatColour[4] = {Byte(v0.attr[2]), Byte(v0.attr[3]), Byte(v0.attr[4]), Byte(v0.attr[5])};
  if (persp)
    for (ScreenVertex* v : {&v0, &v1, &v2})
      for (int i = 2; i < kAttrs; ++i) v->attr[i] *= v->attr[1];

  // Attribute planes a(x, y) = a0 + dx (x - x0) + dy (y - y0), in pixel units.
  const float fx0 = static_cast<float>(X0) / kOne, fy0 = static_cast<float>(Y0) / kOne;
  const float ex1 = static_cast<float>(X1 - X0) / kOne, ey1 = static_cast<float>(Y1 - Y0) / kOne;
  const float ex2 = static_cast<float>(X2 - X0) / kOne, ey2 = static_cast<float>(Y2 - Y0) / kOne;
  const float det = ex1 * ey2 - ex2 * ey1;
  if (!(std::fabs(det) > 0.0f)) return;
  if (stats) ++stats->triangles;
  const float invDet = 1.0f / det;
  float dAx[kAttrs], dAy[kAttrs], base[kAttrs];
  const float ox = static_cast<float>(px0) + 0.5f - fx0;
  for (int i = 0; i < kAttrs; ++i) {
    const float d1 = v1.attr[i] - v0.attr[i], d2 = v2.attr[i] - v0.attr[i];
    dAx[i] = (d1 * ey2 - d2 * ey1) * invDet;
    dAy[i] = (d2 * ex1 - d1 * ex2) * invDet;
    base[i] = v0.attr[i] + dAx[i] * ox;
  }
  const Mode mode = ModeOf(st);
  const TextureView none;
  const TextureView& view = tex ? *st.texture : none;
  const int kind = tex ? static_cast<int>(KindOf(view)) : kNoTexture;
  // Where neighbouring pixels lie a texel or more apart at both ends of a row, the texture is
  // minified there: bilinear weights would add nothing but cost, so the row samples the
  // nearest texel.
  const bool bilinear = kind == static_cast<int>(SampleKind::Bilinear) || kind == static_cast<int>(SampleKind::BilinearRepeat);
  const int pointKind = kind == static_cast<int>(SampleKind::Bilinear) ? static_cast<int>(SampleKind::Point)
                                                                        : static_cast<int>(SampleKind::PointRepeat);
  const SpanFn span = PickSpan(mode, persp, flat, kind);
  const SpanFn pointSpan = bilinear ? PickSpan(mode, persp, flat, pointKind) : span;
  auto footprint = [&](const float* a) {
    const float q0 = persp ? a[1] : 1.0f, q1 = persp ? a[1] + dAx[1] : 1.0f;
    if (!(q0 > 0.0f) || !(q1 > 0.0f)) return 0.0f;
    const float du = (a[6] + dAx[6]) / q1 - a[6] / q0, dv = (a[7] + dAx[7]) / q1 - a[7] / q0;
    return std::max(std::fabs(du) * static_cast<float>(view.width), std::fabs(dv) * static_cast<float>(view.height));
  };
  uint64_t shaded = 0;

  for (int64_t y = py0; y <= py1; ++y) {
    // The row's span, exactly: every edge gives a bound on x.
    int64_t lo = px0, hi = px1;
    bool empty = false;
    for (int k = 0; k < 3 && !empty; ++k) {
      const int64_t e = rowStart[k] - bias[k];  // inside when e + i * stepX >= 0
      if (stepX[k] > 0) {
        lo = std::max(lo, px0 + CeilDiv(-e, stepX[k]));
      } else if (stepX[k] < 0) {
        hi = std::min(hi, px0 + FloorDiv(e, -stepX[k]));
      } else if (e < 0) {
        empty = true;
      }
    }
    if (!empty && lo <= hi) {
      const float oy = static_cast<float>(y) + 0.5f - fy0;
      const float off = static_cast<float>(lo - px0);
      float a[kAttrs];
      for (int i = 0; i < kAttrs; ++i) a[i] = base[i] + dAy[i] * oy + dAx[i] * off;
      SpanFn fn = span;
      if (bilinear) {
        const float n = static_cast<float>(hi - lo);
        float e[kAttrs];
        for (int i = 0; i < kAttrs; ++i) e[i] = a[i] + dAx[i] * n;
        if (footprint(a) >= 1.0f && footprint(e) >= 1.0f) fn = pointSpan;
      }
      fn(s, st, view, static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi), a, dAx, flatColour, &shaded);
    }
    for (int k = 0; k < 3; ++k) rowStart[k] += stepY[k];
  }
  if (stats) stats->pixels += shaded;
}

}  // namespace

void DrawTriangle(Surface& surface, const RasterState& state, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c, RasterStats* stats) {
  const PixelRect clip = state.clip.Intersect(surface.bounds());
  if (clip.empty() || state.viewport.empty()) return;
  RasterVertex poly[kMaxClippedVertices];
  int n = 3;
  if (InsideClipVolume(a.clip) && InsideClipVolume(b.clip) && InsideClipVolume(c.clip)) {
    poly[0] = a;
    poly[1] = b;
    poly[2] = c;
  } else {
    n = ClipTriangle(a, b, c, poly);
  }
  if (n < 3) return;
  ScreenVertex sv[kMaxClippedVertices];
  for (int i = 0; i < n; ++i) sv[i] = Project(poly[i], state.viewport);
  for (int i = 1; i + 1 < n; ++i) Fill(surface, state, clip, sv[0], sv[i], sv[i + 1], stats);
}

}  // namespace engine::picture
