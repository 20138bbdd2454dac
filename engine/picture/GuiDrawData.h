// The immediate-mode GUI's draw lists as the frame picture takes them: painted on top of
// everything else. The layout follows what immediate-mode GUIs hand to a renderer, so a GUI
// backend copies its lists over as they are:
//   - positions in pixels from the top-left corner of the GUI's display, y down;
//   - texture coordinates with v = 0 at the top row of the texture's image;
//   - colours packed as 0xAABBGGRR (red in the low byte);
//   - each command draws `elementCount` indices from `indexOffset`, each index counted from
//     `vertexOffset`, clipped to its rectangle (x0, y0, x1, y1 in the same pixels) and
//     sampling the texture registered under `textureId` (0 or an unknown id: no texture).
// Indices, offsets and counts are checked: a command that reaches past its list draws only
// what lies inside it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Sprite.h"
#include "engine/picture/Raster.h"
#include "engine/picture/Surface.h"

namespace engine::picture {

struct GuiVertex {
  float x = 0.0f, y = 0.0f;
  float u = 0.0f, v = 0.0f;
  uint32_t colour = 0xFFFFFFFFu;
};

struct GuiDrawCommand {
  float clipX0 = 0.0f, clipY0 = 0.0f, clipX1 = 0.0f, clipY1 = 0.0f;
  uint64_t textureId = 0;
  uint32_t indexOffset = 0;
  uint32_t elementCount = 0;
  uint32_t vertexOffset = 0;
};

struct GuiDrawList {
  std::vector<GuiVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<GuiDrawCommand> commands;
};

struct GuiDrawData {
  // The display's top-left corner in the GUI's own coordinates (subtracted from positions and
  // clip rectangles).
  float displayX = 0.0f, displayY = 0.0f;
  std::vector<GuiDrawList> lists;
};

// Textures the commands name by id (images the GUI shows); null removes the id. Id 0 is the
// GUI's font atlas, kept up to date by PaintGui.
void SetGuiTexture(uint64_t id, std::shared_ptr<Texture> texture);

// Paints these lists over the surface.
void PaintGuiDrawData(Surface& surface, const GuiDrawData& data, RasterStats* stats);
// Paints the immediate-mode GUI's last frame (engine/ui/ImmediateGui.h) over the surface;
// nothing when it has none.
void PaintGui(Surface& surface, RasterStats* stats);

}  // namespace engine::picture
