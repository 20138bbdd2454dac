// Clipping in homogeneous clip space (Sutherland-Hodgman): a triangle against the near and far
// planes, w > 0 and a guard band of kGuardBand viewports around the viewport on x and y, so
// that every vertex that reaches the screen divides by a positive w and lands at a bounded
// pixel coordinate (fixed-point edge functions stay exact).
#pragma once
#include "engine/picture/Raster.h"

namespace engine::picture {

inline constexpr float kGuardBand = 4.0f;
// 3 corners, at most one more per plane.
inline constexpr int kMaxClippedVertices = 3 + 7;

// True when the vertex is inside every plane.
bool InsideClipVolume(const glm::vec4& clip);
// The polygon of the triangle inside the volume, in order; returns its vertex count (0 when
// nothing is left, else 3 or more).
int ClipTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                 RasterVertex (&out)[kMaxClippedVertices]);

}  // namespace engine::picture
