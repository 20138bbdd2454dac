/*
 * Turns ImGui's last draw data into the engine's own lists and rasterises them as blended
 * triangles. PaintGui refreshes the font atlas texture, copies vertices, indices and commands,
 * then hands them to PaintGuiDrawData, which also accepts lists from elsewhere. Both sides meet in
 * one static texture map, filled by SetGuiTexture and the atlas copy and read by command id. The
 * engine reset empties that map together with the record of the copied atlas, so the next paint
 * copies the atlas again.
 */
#include "engine/picture/GuiDrawData.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/picture/Sampler.h"
#include "engine/render/Texture.h"
#include "engine/ui/ImmediateGui.h"

namespace engine::picture {

namespace {

struct GuiState {
  std::unordered_map<uint64_t, std::shared_ptr<Texture>> textures;
  // The font atlas copied as texture 0, and which atlas it was copied from.
  const ImGuiContext* atlasContext = nullptr;
  // Kept for comparison with the current atlas; the pixels are not read through it after the copy.
  const unsigned char* atlasPixels = nullptr;
  int atlasWidth = 0, atlasHeight = 0;
};
GuiState& State() {
  static GuiState s;
  return s;
}
const ResetHook kResetGui(ResetLayer::Engine, "engine.picture.gui", [] { State() = GuiState(); });

// Red sits in the low byte: 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128/255, about 0.5.
glm::vec4 Unpack(uint32_t c) {
  constexpr float k = 1.0f / 255.0f;
  return {static_cast<float>(c & 0xFFu) * k, static_cast<float>((c >> 8) & 0xFFu) * k,
          static_cast<float>((c >> 16) & 0xFFu) * k, static_cast<float>((c >> 24) & 0xFFu) * k};
}

// Copies the GUI's font atlas (rows top-down) into texture 0 (rows bottom-up, as engine textures
// keep them) when the atlas is new or changed.
void UpdateFontAtlas() {
  GuiState& st = State();
  const unsigned char* px = nullptr;
  int w = 0, h = 0;
  if (!ui::ImmediateGui::FontAtlas(&px, &w, &h) || w <= 0 || h <= 0) return;
  const ImGuiContext* ctx = ui::ImmediateGui::context();
  // The map entry is checked as well, because SetGuiTexture(0, null) can remove the texture while
  // the atlas itself stays the same.
  if (ctx == st.atlasContext && px == st.atlasPixels && w == st.atlasWidth && h == st.atlasHeight &&
      st.textures.count(0) != 0)
    return;
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> rgba(row * static_cast<size_t>(h));
  // Reverses the row order: with h = 64, source row 0 lands in row 63 and source row 63 in row 0.
  for (int y = 0; y < h; ++y)
    std::memcpy(&rgba[static_cast<size_t>(h - 1 - y) * row], px + static_cast<size_t>(y) * row, row);
  auto tex = std::make_shared<render::Texture2D>(w, h);
  tex->name = "GuiFontAtlas";
  // Returning before the atlas is recorded below makes the next paint try the copy again.
  if (!tex->SetPixelData(std::move(rgba))) return;
  st.textures[0] = std::move(tex);
  st.atlasContext = ctx;
  st.atlasPixels = px;
  st.atlasWidth = w;
  st.atlasHeight = h;
}

}  // namespace

// The map shares ownership, so a registered texture lives at least until its id is replaced or
// removed, or the engine resets.
void SetGuiTexture(uint64_t id, std::shared_ptr<Texture> texture) {
  if (texture) {
    State().textures[id] = std::move(texture);
  } else {
    State().textures.erase(id);
  }
}

void PaintGuiDrawData(Surface& surface, const GuiDrawData& data, RasterStats* stats) {
  const float h = static_cast<float>(surface.height());
  const PixelRect screen = surface.bounds();
  // GUI pixels (y down from the top) to clip space of the whole picture.
  auto toClip = [&](float x, float y) {
    // One GUI pixel maps to one surface pixel. On a surface 600 high, y = 0 gives sy = 600 and
    // clip y = 1, while y = 600 gives clip y = -1.
    const float sx = x - data.displayX, sy = h - (y - data.displayY);
    return glm::vec4(sx / static_cast<float>(screen.width()) * 2.0f - 1.0f, sy / h * 2.0f - 1.0f, 0.0f, 1.0f);
  };
  for (const GuiDrawList& list : data.lists) {
    const size_t nv = list.vertices.size(), ni = list.indices.size();
    for (const GuiDrawCommand& cmd : list.commands) {
      RasterState rs;
      rs.viewport = screen;
      // The clip rectangle, y flipped: its top edge (clipY0) is the higher screen row.
      rs.clip = PixelRectOf(cmd.clipX0 - data.displayX, h - (cmd.clipY1 - data.displayY), cmd.clipX1 - data.displayX,
                            h - (cmd.clipY0 - data.displayY));
      rs.blend = true;
      // The state holds a pointer to this local view, so it has to stay in scope until the
      // command's last triangle is drawn. An unknown id leaves it invalid, and the triangles show
      // their vertex colours alone.
      TextureView tex;
      if (auto it = State().textures.find(cmd.textureId); it != State().textures.end()) tex = ViewOf(it->second.get());
      rs.texture = tex.valid() ? &tex : nullptr;
      if (cmd.indexOffset > ni) continue;
      // Cuts the command to its list: with 10 indices, offset 6 and count 9, end is 10, so the
      // triangle at 6 to 8 is drawn and the lone index 9 is left over.
      const size_t end = std::min<size_t>(ni, static_cast<size_t>(cmd.indexOffset) + cmd.elementCount);
      RasterVertex v[3];
      for (size_t i = cmd.indexOffset; i + 3 <= end; i += 3) {
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
          // The offset is added before the range check: index 5 with vertexOffset 100 reads vertex
          // 105. One index out of range drops its whole triangle, and the loop goes on with the
          // next.
          const size_t vi = static_cast<size_t>(cmd.vertexOffset) + list.indices[i + static_cast<size_t>(k)];
          if (vi >= nv) {
            ok = false;
            break;
          }
          const GuiVertex& g = list.vertices[vi];
          v[k].clip = toClip(g.x, g.y);
          v[k].colour = Unpack(g.colour);
          // Engine textures run bottom-up.
          v[k].uv = {g.u, 1.0f - g.v};
        }
        if (ok) DrawTriangle(surface, rs, v[0], v[1], v[2], stats);
      }
    }
  }
}

void PaintGui(Surface& surface, RasterStats* stats) {
  const ImDrawData* dd = ui::ImmediateGui::drawData();
  // ImGui marks its draw data valid from Render until the next NewFrame; outside that span there
  // is nothing to paint.
  if (dd == nullptr || !dd->Valid || dd->CmdListsCount <= 0 || dd->CmdLists == nullptr) return;
  UpdateFontAtlas();
  GuiDrawData data;
  data.displayX = dd->DisplayPos.x;
  data.displayY = dd->DisplayPos.y;
  data.lists.resize(static_cast<size_t>(dd->CmdListsCount));
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* src = dd->CmdLists[n];
    // The list was already created by the resize, so a null source leaves an empty one that paints
    // nothing.
    if (src == nullptr) continue;
    GuiDrawList& list = data.lists[static_cast<size_t>(n)];
    list.vertices.reserve(static_cast<size_t>(src->VtxBuffer.Size));
    for (const ImDrawVert& v : src->VtxBuffer) list.vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
    // Copying element by element widens ImGui's indices, 16 bits by default, to the 32 bits used
    // here.
    list.indices.assign(src->IdxBuffer.begin(), src->IdxBuffer.end());
    for (const ImDrawCmd& c : src->CmdBuffer) {
      if (c.UserCallback != nullptr) continue;  // renderer callbacks have no meaning here
      list.commands.push_back({c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w,
                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c.TextureId)), c.IdxOffset,
                               c.ElemCount, c.VtxOffset});
    }
  }
  PaintGuiDrawData(surface, data, stats);
}

}  // namespace engine::picture
