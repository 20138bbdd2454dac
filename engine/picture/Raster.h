// The triangle rasteriser. Vertices come in clip space (the projection's output); triangles
// are clipped against the near and far planes and a guard band around the viewport, divided
// into screen pixels of the viewport, and filled by edge functions in 24.8 fixed point with
// the top-left rule, so two triangles that share an edge never paint its pixels twice.
// Attributes (colour, texture coordinates) are interpolated perspective-correct; depth is
// tested and written as the state says. Screen y runs up: pixel (0, 0) is the bottom-left.
#pragma once
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/picture/Sampler.h"
#include "engine/picture/Surface.h"

namespace engine::picture {

struct RasterVertex {
  glm::vec4 clip{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  glm::vec2 uv{0.0f, 0.0f};
};

// Interface masks: Write marks the pixels a mask graphic inks (stencil ref - 1 -> ref), Test
// paints only where the stencil is ref, Restore puts a mask's pixels back to ref - 1.
enum class StencilOp { None, Test, Write, Restore };

struct RasterState {
  PixelRect viewport;  // normalised device coordinates -1..1 span these pixels
  PixelRect clip;      // nothing outside is touched (intersected with the surface)
  const TextureView* texture = nullptr;
  bool depthTest = false;
  bool depthWrite = false;
  bool blend = true;      // source over; off: colour and alpha 1 are written
  bool cullBack = false;  // drop triangles that run counter-clockwise on the screen
  bool writeColour = true;
  StencilOp stencil = StencilOp::None;
  uint8_t stencilRef = 0;
};

struct RasterStats {
  uint64_t triangles = 0;  // triangles that reached the pixel stage
  uint64_t pixels = 0;     // pixels shaded
};

void DrawTriangle(Surface& surface, const RasterState& state, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c, RasterStats* stats = nullptr);

}  // namespace engine::picture
