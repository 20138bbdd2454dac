#include "engine/picture/GuiDrawData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/picture/Sampler.h"

namespace engine::picture {

namespace {

struct GuiState {
  std::unordered_map<uint64_t, std::shared_ptr<Texture>> textures;
};
GuiState& State() {
  static GuiState s;
  return s;
}
const ResetHook kResetGui(ResetLayer::Engine, "engine.picture.gui", [] { State() = GuiState(); });

glm::vec4 Unpack(uint32_t c) {
  constexpr float k = 1.0f / 255.0f;
  return {static_cast<float>(c & 0xFFu) * k, static_cast<float>((c >> 8) & 0xFFu) * k,
          static_cast<float>((c >> 16) & 0xFFu) * k, static_cast<float>((c >> 24) & 0xFFu) * k};
}

}  // namespace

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
      TextureView tex;
      if (auto it = State().textures.find(cmd.textureId); it != State().textures.end()) tex = ViewOf(it->second.get());
      rs.texture = tex.valid() ? &tex : nullptr;
      if (cmd.indexOffset > ni) continue;
      const size_t end = std::min<size_t>(ni, static_cast<size_t>(cmd.indexOffset) + cmd.elementCount);
      RasterVertex v[3];
      for (size_t i = cmd.indexOffset; i + 3 <= end; i += 3) {
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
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

}  // namespace engine::picture

namespace engine::picture {
// Until the immediate-mode GUI's draw data can be read here, there is nothing to paint.
void PaintGui(Surface&, RasterStats*) {}
}  // namespace engine::picture
