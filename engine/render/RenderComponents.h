// Registers the render components (cameras, lights, post-processing, renderers, particle
// systems) with the component factory, so templates can carry them (fields by their member
// names) and object copies keep them. Material names in templates are resolved through the
// resolver set here (content installs one); without it, or for an unknown name, the slot stays
// empty (logged); a name the resolver does not know is also looked up among the material assets
// of the package the tree is built from (TemplatePackage in engine/Package.h). A mesh filter's
// "mesh" names a mesh asset of that package (its first mesh). Also installs the mesh asset decoder (RegisterMeshDecoder in Model.h).
// Call once at start-up; calling again replaces the entries.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/render/Material.h"

namespace engine::render {

using MaterialResolver = std::function<std::shared_ptr<Material>(const std::string& name)>;
void SetMaterialResolver(MaterialResolver resolver);
// The material of that name through the resolver; null when none.
std::shared_ptr<Material> ResolveMaterial(const std::string& name);

void RegisterRenderComponents();

}  // namespace engine::render
