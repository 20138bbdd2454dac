// Plain geometric value types shared by every engine part: screen and texture rectangles, rays,
// and the ray-against-plane test.
#pragma once
#include <algorithm>

#include "engine/Math.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Rect() = default;
  Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
  static Rect MinMax(float xmin, float ymin, float xmax, float ymax) { return {xmin, ymin, xmax - xmin, ymax - ymin}; }
  float xMin() const { return x; }
  float yMin() const { return y; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 size() const { return {width, height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vector2 position() const { return {x, y}; }
  // Inclusive on the minimum edges, exclusive on the maximum ones; a negative size counts too.
  bool Contains(const Vector2& p) const {
    float x0 = std::min(xMin(), xMax()), x1 = std::max(xMin(), xMax());
    float y0 = std::min(yMin(), yMax()), y1 = std::max(yMin(), yMax());
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
  }
  bool operator==(const Rect&) const = default;
};

struct Ray {
  Vector3 origin;
  Vector3 direction{0, 0, 1};  // unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
