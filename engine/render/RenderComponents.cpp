#include "engine/render/RenderComponents.h"

#include "engine/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/FieldTable.h"
#include "engine/render/Renderer.h"

namespace engine::render {

namespace {
MaterialResolver& Resolver() {
  static MaterialResolver r;
  return r;
}

template <class T>
void RendererRows(fields::Table<T>& t) {
  t.Plain("sortingOrder", &Renderer::sortingOrder)
      .Plain("sortingLayerID", &Renderer::sortingLayerID)
      .Plain("receiveShadows", &Renderer::receiveShadows)
      .Enum("shadowCastingMode", &Renderer::shadowCastingMode, 0, 3)
      .Plain("lightProbes", &Renderer::lightProbes)
      .Plain("reflectionProbes", &Renderer::reflectionProbes)
      .Custom(
          "materials",
          [](T& r, const fields::Json& v) {
            if (!v.is_array() || v.size() > 64) return false;
            std::vector<std::shared_ptr<Material>> list;
            for (auto& e : v) {
              std::string name;
              if (!fields::Read(e, &name)) return false;
              auto m = ResolveMaterial(name);
              if (!m) LogWarning("renderer: material not found: " + name, r.Name());
              list.push_back(std::move(m));
            }
            r.SetSharedMaterials(std::move(list));
            return true;
          },
          [](const T& f, T& t) { t.SetSharedMaterials(f.sharedMaterials()); });
}
}  // namespace

void SetMaterialResolver(MaterialResolver resolver) { Resolver() = std::move(resolver); }

std::shared_ptr<Material> ResolveMaterial(const std::string& name) {
  auto& r = Resolver();
  return r ? r(name) : nullptr;
}

void RegisterRenderComponents() {
  fields::Table<Camera>()
      .Plain("orthographic", &Camera::orthographic)
      .Plain("orthographicSize", &Camera::orthographicSize)
      .Custom(
          "fieldOfView",
          [](Camera& c, const fields::Json& v) {
            float f = 0;
            return fields::Read(v, &f) && (c.SetFieldOfView(f), true);
          },
          [](const Camera& f, Camera& t) { t.SetFieldOfView(f.fieldOfView()); })
      .Plain("nearClipPlane", &Camera::nearClipPlane)
      .Plain("farClipPlane", &Camera::farClipPlane)
      .Plain("depth", &Camera::depth)
      .Plain("cullingMask", &Camera::cullingMask)
      .Enum("clearFlags", &Camera::clearFlags, 1, 4)
      .Plain("backgroundColor", &Camera::backgroundColor)
      .Custom(
          "rect",
          [](Camera& c, const fields::Json& v) {
            float f[4];
            return fields::ReadFloats(v, f) && (c.rect = Rect(f[0], f[1], f[2], f[3]), true);
          },
          [](const Camera& f, Camera& t) {
            t.rect = f.rect;
            t.SetTargetTexture(f.targetTexture());
          })
      .Register("Camera");

  fields::Table<Light>()
      .Enum("type", &Light::type, 0, 3)
      .Enum("shadows", &Light::shadows, 0, 2)
      .Plain("color", &Light::color)
      .Plain("intensity", &Light::intensity)
      .Plain("range", &Light::range)
      .Plain("shadowStrength", &Light::shadowStrength)
      .Plain("cullingMask", &Light::cullingMask)
      .Register("Light");

  fields::Table<PostProcessing>().Register("PostProcessing");

  {
    fields::Table<MeshRenderer> t;
    RendererRows(t);
    t.Register("MeshRenderer");
  }
  {
    fields::Table<SkinnedMeshRenderer> t;
    RendererRows(t);
    t.Plain("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen)
        .Custom("bones", nullptr, [](const SkinnedMeshRenderer& f, SkinnedMeshRenderer& t) {
          // Bones are looked up by name after assembly; copies share the same bones.
          t.bones = f.bones;
          t.rootBone = f.rootBone;
          t.sharedMesh = f.sharedMesh;
        });
    t.Register("SkinnedMeshRenderer");
  }
  {
    fields::Table<LineRenderer> t;
    RendererRows(t);
    t.Plain("useWorldSpace", &LineRenderer::useWorldSpace)
        .Plain("loop", &LineRenderer::loop)
        .Plain("startWidth", &LineRenderer::startWidth)
        .Plain("endWidth", &LineRenderer::endWidth)
        .Plain("startColor", &LineRenderer::startColor)
        .Plain("endColor", &LineRenderer::endColor)
        .Custom(
            "positions",
            [](LineRenderer& r, const fields::Json& v) {
              if (!v.is_array() || v.size() > 65536) return false;
              std::vector<Vector3> ps;
              for (auto& e : v) {
                Vector3 p;
                if (!fields::Read(e, &p)) return false;
                ps.push_back(p);
              }
              r.SetPositions(ps);
              return true;
            },
            [](const LineRenderer& f, LineRenderer& t) { t.SetPositions(f.positions()); });
    t.Register("LineRenderer");
  }
  fields::Table<MeshFilter>()
      .Custom("mesh", nullptr, [](const MeshFilter& f, MeshFilter& t) { t.sharedMesh = f.sharedMesh; })
      .Register("MeshFilter");
}

}  // namespace engine::render
