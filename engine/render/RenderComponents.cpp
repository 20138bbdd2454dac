/*
 * Ties the field names used in templates to the members of the render components, one table per
 * component type. The renderer types share a common set of rows, and fields that need more than a
 * plain assignment bring their own read and copy steps. Materials and meshes are looked up by name
 * while a field is being read, so a material resolver has to be installed before the templates
 * that rely on it are read. The resolver is process-wide state and is dropped on an engine reset.
 */
#include "engine/render/RenderComponents.h"

#include "engine/FieldTable.h"
#include "engine/Asset.h"
#include "engine/Log.h"
#include "engine/Package.h"
#include "engine/ResetHooks.h"
#include "engine/render/Camera.h"
#include "engine/render/Model.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"

namespace engine::render {

namespace {
// Built on first use, so it is ready whatever the order in which the program's static objects are
// initialised.
MaterialResolver& Resolver() {
  static MaterialResolver r;
  return r;
}

// A material asset of the package the tree is built from; null when none is named so.
std::shared_ptr<Material> TemplatePackageMaterial(const std::string& name) {
  Package* pkg = TemplatePackage();
  // Load is asked only for names the package holds as a material; any other name gives null here,
  // and the caller logs it.
  if (!pkg || !pkg->Contains(name, AssetKind::Material)) return nullptr;
  auto asset = pkg->Load<MaterialAsset>(name);
  return asset ? Material::FromJson(name, asset->json()) : nullptr;
}

// The first mesh of a mesh asset of the package the tree is built from; null when none.
std::shared_ptr<Mesh> TemplatePackageMesh(const std::string& name) {
  Package* pkg = TemplatePackage();
  if (!pkg || !pkg->Contains(name, AssetKind::Mesh)) return nullptr;
  auto asset = pkg->Load<MeshAsset>(name);
  // A mesh asset can load without a model, when it is only a metadata record; that gives null just
  // like a missing asset.
  return asset && asset->model() ? asset->model()->FindMesh("") : nullptr;
}

// Adds the rows common to all renderers. It is a template over the concrete type because the
// table, and the functions of the "materials" row, work on that type and not on Renderer.
template <class T>
void RendererRows(Fields<T>& t) {
  t.Plain("sortingOrder", &Renderer::sortingOrder)
      .Plain("sortingLayerID", &Renderer::sortingLayerID)
      .Plain("receiveShadows", &Renderer::receiveShadows)
      .Enum("shadowCastingMode", &Renderer::shadowCastingMode, ShadowCastingMode::Off, ShadowCastingMode::ShadowsOnly)
      .Plain("lightProbes", &Renderer::lightProbes)
      .Plain("reflectionProbes", &Renderer::reflectionProbes)
      .Custom(
          "materials",
          [](T& r, const FieldInput& in) {
            std::vector<std::string> names;
            // A value that cannot be read as a list of names leaves the renderer's materials as
            // they are.
            if (!in.Read(names)) return;
            std::vector<std::shared_ptr<Material>> list;
            for (auto& name : names) {
              auto m = ResolveMaterial(name);
              if (!m) m = TemplatePackageMaterial(name);
              if (!m) LogWarning("renderer: material not found: " + name, r.Name());
              // A name that was not found still takes its slot as null, so later materials keep
              // their sub-mesh positions: "a", "missing", "b" gives a, null, b.
              list.push_back(std::move(m));
            }
            // These slots count as shared, so the first material() call makes a copy. Object
            // copies go through the same setter: a copy starts with the source's materials, even
            // the source's own instances, marked as shared.
            r.SetSharedMaterials(std::move(list));
          },
          [](const T& f, T& t2) { t2.SetSharedMaterials(f.sharedMaterials()); });
}
}  // namespace

// Passing nullptr removes the resolver, which is how the reset hook below uses it.
void SetMaterialResolver(MaterialResolver resolver) { Resolver() = std::move(resolver); }

std::shared_ptr<Material> ResolveMaterial(const std::string& name) {
  auto& r = Resolver();
  // Calling an empty std::function throws, so a missing resolver is answered with null here.
  return r ? r(name) : nullptr;
}

void RegisterRenderComponents() {
  RegisterMeshDecoder();
  // The target texture has a copy step but no named row: this table does not let a template set
  // it, while an object copy is given the source camera's texture.
  Fields<Camera>()
      .Plain("orthographic", &Camera::orthographic)
      .Plain("orthographicSize", &Camera::orthographicSize)
      .Prop("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView)
      .Plain("nearClipPlane", &Camera::nearClipPlane)
      .Plain("farClipPlane", &Camera::farClipPlane)
      .Plain("depth", &Camera::depth)
      .Plain("cullingMask", &Camera::cullingMask)
      .Enum("clearFlags", &Camera::clearFlags, CameraClearFlags::Skybox, CameraClearFlags::Nothing)
      .Plain("backgroundColor", &Camera::backgroundColor)
      .Plain("rect", &Camera::rect)
      .Copy([](const Camera& f, Camera& t) { t.SetTargetTexture(f.targetTexture()); })
      .Register("Camera");

  Fields<Light>()
      .Enum("type", &Light::type, LightType::Spot, LightType::Area)
      .Enum("shadows", &Light::shadows, LightShadows::None, LightShadows::Soft)
      .Plain("color", &Light::color)
      .Plain("intensity", &Light::intensity)
      .Plain("range", &Light::range)
      .Plain("shadowStrength", &Light::shadowStrength)
      .Plain("cullingMask", &Light::cullingMask)
      .Register("Light");

  // Has no rows; registering the name alone lets templates carry the component.
  Fields<PostProcessing>().Register("PostProcessing");

  {
    Fields<MeshRenderer> t;
    RendererRows(t);
    t.Register("MeshRenderer");
  }
  {
    Fields<SkinnedMeshRenderer> t;
    RendererRows(t);
    t.Plain("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen)
        .Copy([](const SkinnedMeshRenderer& f, SkinnedMeshRenderer& t2) {
          // Bones are looked up by name after assembly; copies share the same bones.
          t2.bones = f.bones;
          t2.rootBone = f.rootBone;
          // Copies the pointer and not the geometry, so a change to the mesh shows in both
          // renderers.
          t2.sharedMesh = f.sharedMesh;
        })
        .Register("SkinnedMeshRenderer");
  }
  {
    // The points are private to the renderer, so their row goes through the getter and setter,
    // which replaces the whole list at once.
    Fields<LineRenderer> t;
    RendererRows(t);
    t.Plain("useWorldSpace", &LineRenderer::useWorldSpace)
        .Plain("loop", &LineRenderer::loop)
        .Plain("startWidth", &LineRenderer::startWidth)
        .Plain("endWidth", &LineRenderer::endWidth)
        .Plain("startColor", &LineRenderer::startColor)
        .Plain("endColor", &LineRenderer::endColor)
        .Prop("positions", &LineRenderer::positions, &LineRenderer::SetPositions)
        .Register("LineRenderer");
  }
  Fields<MeshFilter>()
      .Custom(
          "mesh",
          [](MeshFilter& f, const FieldInput& in) {
            std::string name;
            if (!in.Read(name)) return;
            // Assigned before the check, so an unknown name clears the mesh the filter had,
            // whereas an unreadable value above leaves it alone. Meshes have no resolver; the
            // package is the only source.
            f.sharedMesh = TemplatePackageMesh(name);
            if (!f.sharedMesh) LogWarning("mesh filter: mesh not found: " + name, f.Name());
          },
          [](const MeshFilter& f, MeshFilter& t) { t.sharedMesh = f.sharedMesh; })
      .Register("MeshFilter");
  // Only the settings have rows. The play state (time, flags, particles left) has none, so this
  // table does not carry it to a copy.
  Fields<ParticleSystem>()
      .Plain("duration", &ParticleSystem::duration)
      .Plain("loop", &ParticleSystem::loop)
      .Plain("startDelay", &ParticleSystem::startDelay)
      .Plain("startLifetime", &ParticleSystem::startLifetime)
      .Plain("playOnAwake", &ParticleSystem::playOnAwake)
      .Plain("simulationSpeed", &ParticleSystem::simulationSpeed)
      .Register("ParticleSystem");
}

namespace {
// After a reset, material names are found only in the template package until a resolver is set
// again.
const ResetHook kResetMaterialResolver(ResetLayer::Engine, "engine.render.material-resolver",
                                       [] { SetMaterialResolver(nullptr); }, reset_place::kParts + 3);
}  // namespace

}  // namespace engine::render
