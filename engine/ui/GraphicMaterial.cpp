/*
 * Converts between a graphic's untyped material slot and the render layer's shared material,
 * keeping the stored name in step.
 */
#include "engine/ui/GraphicMaterial.h"

#include <string>

namespace engine::render {

std::shared_ptr<Material> GraphicMaterial(const ui::Graphic& g) {
  if (auto* m = std::any_cast<std::shared_ptr<Material>>(&g.material)) return *m;
  return nullptr;
}

void SetGraphicMaterial(ui::Graphic& g, std::shared_ptr<Material> m) {
  // The name is read before m is moved away.
  g.materialName = m ? m->name : std::string();
  if (m)
    g.material = std::move(m);
  else
    g.material.reset();
  g.SetMaterialDirty();
}

}  // namespace engine::render
