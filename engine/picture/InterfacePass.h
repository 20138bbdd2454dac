// The interface stage: one canvas and the graphics below it, in hierarchy order (parents before
// children, siblings in order), each as its mesh with its texture, colour and canvas-group
// alpha, blended over what is there. Images show their sprite's part of its texture, raw images
// their texture; texts are drawn glyph by glyph from FreeType at the size they show on the
// screen, with the font of their text measurer when it is a FreeType one and the client's font
// otherwise. A RectMask2D clips what is below it to its rectangle; a Mask lets what is below it
// show only where its own graphic inks (a stencil, nested masks intersect). Nested canvases
// that override sorting are left out: they are painted in their own turn.
#pragma once
#include <glm/mat4x4.hpp>

#include "engine/CameraProjection.h"
#include "engine/picture/Raster.h"
#include "engine/picture/Surface.h"
#include "engine/ui/Canvas.h"

namespace engine::picture {

// How canvas points reach the picture.
struct CanvasView {
  enum class Kind {
    Overlay,     // canvas world points are screen pixels
    Camera,      // through a camera's matrices into its pixel rectangle
    Projection,  // through ICameraProjection::WorldToScreenPoint (cameras that are not render cameras)
  };
  Kind kind = Kind::Overlay;
  glm::mat4 viewProj{1.0f};
  PixelRect viewport;
  const ICameraProjection* projection = nullptr;
};

void PaintCanvas(Surface& surface, ui::Canvas& canvas, const CanvasView& view, RasterStats* stats);

}  // namespace engine::picture
