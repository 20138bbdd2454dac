/*
 * Cuts a triangle against seven clip-space planes in turn, handing the polygon left by one plane
 * to the next through two swapped buffers. InsideClipVolume uses the same Distance function, so
 * both agree on what lies exactly on a plane.
 */
#include "engine/picture/Clip.h"

#include <utility>

namespace engine::picture {

namespace {

constexpr int kPlanes = 7;
constexpr float kMinW = 1e-6f;

// Signed distance to plane i (inside when >= 0).
float Distance(const glm::vec4& p, int plane) {
  switch (plane) {
    case 0: return p.z + p.w;  // near
    case 1: return p.w - p.z;  // far
    case 2: return p.w - kMinW;
    case 3: return kGuardBand * p.w - p.x;
    case 4: return kGuardBand * p.w + p.x;
    case 5: return kGuardBand * p.w - p.y;
    default: return kGuardBand * p.w + p.y;
  }
}

RasterVertex Lerp(const RasterVertex& a, const RasterVertex& b, float t) {
  // Interpolating before the division by w keeps the attributes linear along the edge.
  RasterVertex v;
  v.clip = a.clip + (b.clip - a.clip) * t;
  v.colour = a.colour + (b.colour - a.colour) * t;
  v.uv = a.uv + (b.uv - a.uv) * t;
  return v;
}

}  // namespace

bool InsideClipVolume(const glm::vec4& p) {
  for (int i = 0; i < kPlanes; ++i)
    if (!(Distance(p, i) >= 0.0f)) return false;  // NaN is outside
  return true;
}

int ClipTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                 RasterVertex (&out)[kMaxClippedVertices]) {
  RasterVertex bufA[kMaxClippedVertices], bufB[kMaxClippedVertices];
  bufA[0] = a;
  bufA[1] = b;
  bufA[2] = c;
  int n = 3;
  RasterVertex* in = bufA;
  RasterVertex* next = bufB;
  for (int plane = 0; plane < kPlanes && n > 0; ++plane) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const RasterVertex& p = in[i];
      const RasterVertex& q = in[(i + 1) % n];
      const float dp = Distance(p.clip, plane), dq = Distance(q.clip, plane);
      const bool pin = dp >= 0.0f, qin = dq >= 0.0f;
      // Each plane adds at most one vertex to a convex polygon; the bound is kept regardless.
      if (pin && m < kMaxClippedVertices) next[m++] = p;
      if (pin != qin && m < kMaxClippedVertices) {
        // The crossing point as a share of the edge: dp = 3 and dq = -1 give 0.75 of the way from
        // p to q.
        const float t = dp / (dp - dq);
        // False only for NaN, which infinite distances can produce.
        if (t == t) next[m++] = Lerp(p, q, t);
      }
    }
    // Fewer than three vertices enclose no area, so the polygon is dropped and the loop ends.
    n = m < 3 ? 0 : m;
    std::swap(in, next);
  }
  for (int i = 0; i < n; ++i) out[i] = in[i];
  return n;
}

}  // namespace engine::picture
