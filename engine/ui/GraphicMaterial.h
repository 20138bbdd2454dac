// Interface graphics keep their material in an opaque slot; these read and write it as a
// material of the render layer (null when the slot is empty or holds something else). They
// stand on the interface layer, above the render layer, and keep the render namespace.
#pragma once
#include <memory>

#include "engine/render/Material.h"
#include "engine/ui/Graphic.h"

namespace engine::render {

std::shared_ptr<Material> GraphicMaterial(const ui::Graphic& g);
void SetGraphicMaterial(ui::Graphic& g, std::shared_ptr<Material> m);

}  // namespace engine::render
