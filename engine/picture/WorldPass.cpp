/*
 * Paints the 3D scene in two steps. Gather walks the active objects and caches world-space meshes,
 * lines and particles with one directional light; PaintWorld then projects that cache through a
 * camera into a surface. Gather has to run first, and because the cache points at renderers and
 * meshes it does not own, those must stay alive until painting ends. Opaque submeshes are drawn at
 * once, near to far, and write depth. Transparent submeshes, lines and particles wait in one list
 * and are drawn far to near, testing depth without writing it.
 */
#include "engine/picture/WorldPass.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/picture/Placement.h"
#include "engine/render/Material.h"
#include "engine/render/ParticleSystem.h"

namespace engine::picture {

namespace {

constexpr int kTransparentQueue = 2500;

// The range check comes first because shifting by a negative count or by 32 and more is undefined.
// Mask 5 holds layers 0 and 2.
bool InMask(int mask, int layer) { return layer >= 0 && layer < 32 && ((static_cast<unsigned>(mask) >> layer) & 1u); }

// A zero-length, infinite or NaN vector gives zero, which LightFor then shades with ambient light
// alone.
glm::vec3 SafeNormalize(const glm::vec3& v) {
  const float len = glm::length(v);
  return len > 1e-20f && std::isfinite(len) ? v / len : glm::vec3(0.0f);
}

const render::Material* MaterialOf(const render::Renderer& r, size_t subMesh) {
  const auto& ms = r.sharedMaterials();
  if (ms.empty()) return nullptr;
  // Submeshes beyond the material list share its last entry: with two materials, submesh 3 uses
  // index 1.
  const auto& m = ms[std::min(subMesh, ms.size() - 1)];
  return m && !m->destroyed() ? m.get() : nullptr;
}

// The material's main colour (white when it sets none) and texture.
struct Look {
  glm::vec4 colour{1.0f};
  TextureView texture;
  glm::vec2 offset{0.0f};
  glm::vec2 scale{1.0f};
  bool transparent = false;
};

// A null material, which MaterialOf also returns for a destroyed one, keeps the defaults: white,
// untextured and opaque.
Look LookOf(const render::Material* m) {
  Look l;
  if (m == nullptr) return l;
  if (m->HasProperty("_Color")) {
    const Color c = m->color();
    l.colour = {c.r, c.g, c.b, c.a};
  }
  if (auto tex = m->mainTexture()) l.texture = ViewOf(tex.get());
  l.offset = glm::vec2(m->mainTextureOffset());
  l.scale = glm::vec2(m->mainTextureScale());
  l.transparent = m->renderQueue() >= kTransparentQueue;
  return l;
}

// Screen pixels per world unit at clip-space w, from the projection's vertical scale.
float PixelsPerUnit(const glm::mat4& proj, const PixelRect& vp, float w) {
  // Half the viewport height turns device units into pixels: a vertical scale of 2, 600 rows and w
  // = 10 give 2 x 300 / 10 = 60 pixels per unit. The caller makes sure w is positive.
  return std::fabs(proj[1][1]) * static_cast<float>(vp.height()) * 0.5f / w;
}

// Divides by w, so callers first reject points whose w is not above a small positive limit.
glm::vec2 ToScreen(const glm::vec4& c, const PixelRect& vp) {
  return {static_cast<float>(vp.x0) + (c.x / c.w * 0.5f + 0.5f) * static_cast<float>(vp.width()),
          static_cast<float>(vp.y0) + (c.y / c.w * 0.5f + 0.5f) * static_cast<float>(vp.height())};
}

// A screen point at the depth and w of a clip-space point, back in clip space.
glm::vec4 FromScreen(const glm::vec2& s, const glm::vec4& at, const PixelRect& vp) {
  const float nx = (s.x - static_cast<float>(vp.x0)) / static_cast<float>(vp.width()) * 2.0f - 1.0f;
  const float ny = (s.y - static_cast<float>(vp.y0)) / static_cast<float>(vp.height()) * 2.0f - 1.0f;
  // Multiplying by w cancels the rasteriser's later divide, so the corner lands on the chosen
  // pixel position while z and w still drive the depth test. In a viewport of x 0 to 200, x = 150
  // is 0.5 in device units, and with w = 4 becomes 2.
  return {nx * at.w, ny * at.w, at.z, at.w};
}

// One entry of the far-to-near list. The index points into the scene's meshes, lines or particles
// according to kind; subMesh matters only for meshes, and a larger depth is drawn earlier.
struct Deferred {
  enum Kind { Mesh, Line, Particles } kind;
  size_t index;
  size_t subMesh;
  float depth;
};

// The drawing state of one PaintWorld call. The clip buffer holds the projected vertices of one
// mesh at a time, so TransformMesh must have run for a mesh before DrawSubMesh reads it, with no
// other mesh transformed in between.
struct Painter {
  Surface& surface;
  const render::Camera& camera;
  const WorldScene& scene;
  RasterStats* stats;
  PixelRect vp;
  glm::mat4 proj;
  glm::mat4 viewProj;
  std::vector<glm::vec4>& clip;

  void TransformMesh(const WorldMesh& m) {
    clip.resize(m.positions.size());
    for (size_t i = 0; i < m.positions.size(); ++i) clip[i] = viewProj * glm::vec4(m.positions[i], 1.0f);
  }

  void DrawSubMesh(const WorldMesh& m, size_t sub, const Look& look, bool transparent) {
    const render::Mesh& mesh = *m.mesh;
    const std::vector<int>& idx = mesh.subMeshes[sub];
    const size_t nv = m.positions.size();
    // Texture coordinates count only when there is one per vertex; otherwise the vertices all read
    // (0, 0), which also avoids indexing past a shorter list.
    const bool hasUv = mesh.uv.size() == nv;
    RasterState st;
    st.viewport = vp;
    st.clip = vp;
    st.texture = look.texture.valid() ? &look.texture : nullptr;
    st.depthTest = true;
    // Transparent surfaces are hidden by nearer opaque ones but leave depth alone, so that they do
    // not block what is blended after them.
    st.depthWrite = !transparent;
    st.blend = transparent;
    st.cullBack = true;
    RasterVertex v[3];
    // Leftover indices that do not make a whole triangle are ignored: 7 indices draw two
    // triangles.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
      const int i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
      // Indices come from mesh data, so a triangle naming a vertex outside the list is skipped
      // before it can index the position, light and clip arrays.
      if (i0 < 0 || i1 < 0 || i2 < 0 || static_cast<size_t>(i0) >= nv || static_cast<size_t>(i1) >= nv ||
          static_cast<size_t>(i2) >= nv)
        continue;
      const int ids[3] = {i0, i1, i2};
      glm::vec3 faceLight(1.0f);
      // With a light but no per-vertex light, which AddMesh leaves empty when normals are missing,
      // the face normal from two edges gives one flat shade for the triangle. Without any light
      // the factor stays 1.
      if (m.light.empty() && scene.hasLight()) {
        const glm::vec3 n = glm::cross(m.positions[i1] - m.positions[i0], m.positions[i2] - m.positions[i0]);
        faceLight = scene.LightFor(SafeNormalize(n));
      }
      for (int k = 0; k < 3; ++k) {
        const size_t id = static_cast<size_t>(ids[k]);
        const glm::vec3 l = m.light.empty() ? faceLight : m.light[id];
        v[k].clip = clip[id];
        v[k].colour = {look.colour.r * l.r, look.colour.g * l.g, look.colour.b * l.b, look.colour.a};
        // Scale is applied before offset: 0.5 with scale 2 and offset 0.25 becomes 1.25.
        v[k].uv = hasUv ? glm::vec2(mesh.uv[id]) * look.scale + look.offset : glm::vec2(0.0f);
      }
      DrawTriangle(surface, st, v[0], v[1], v[2], stats);
    }
  }

  void DrawMesh(size_t index, size_t sub, bool transparent) {
    const WorldMesh& m = scene.mesh(index);
    // Projected again for each deferred submesh, since other meshes may have overwritten the
    // shared clip buffer since.
    TransformMesh(m);
    DrawSubMesh(m, sub, LookOf(MaterialOf(*m.renderer, sub)), transparent);
  }

  // A screen-space quad from four screen corners at the depth of `at`.
  void Quad(const glm::vec2 (&s)[4], const glm::vec4 (&at)[4], const glm::vec4 (&colour)[4], const TextureView* tex) {
    // Depth writing and back-face culling stay off, so a quad shows whichever way its corners run
    // on the screen.
    RasterState st;
    st.viewport = vp;
    st.clip = vp;
    st.texture = tex;
    st.depthTest = true;
    st.blend = true;
    RasterVertex v[4];
    // Corners are expected in the order (0, 0), (0, 1), (1, 1), (1, 0) of texture space, going
    // round the quad. Both callers build their arrays that way.
    const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      v[k].clip = FromScreen(s[k], at[k], vp);
      v[k].colour = colour[k];
      v[k].uv = uv[k];
    }
    // The two triangles share the diagonal from corner 0 to corner 2; the top-left rule paints its
    // pixels once, so blending leaves no seam.
    DrawTriangle(surface, st, v[0], v[1], v[2], stats);
    DrawTriangle(surface, st, v[2], v[3], v[0], stats);
  }

  void DrawLine(const WorldLine& line) {
    const render::LineRenderer& lr = *line.line;
    const size_t n = line.points.size();
    // Closing the loop takes at least three points: four points give four segments when looped,
    // the last from point 3 back to 0, and three when open. Gather drops lines under two points,
    // so n - 1 cannot wrap around.
    const size_t segments = lr.loop && n > 2 ? n : n - 1;
    const Look look = LookOf(MaterialOf(lr, 0));
    auto colourAt = [&](float t) {
      const Color c = Color::Lerp(lr.startColor, lr.endColor, t);
      return glm::vec4(c.r, c.g, c.b, c.a) * look.colour;
    };
    auto widthAt = [&](float t) { return lr.startWidth + (lr.endWidth - lr.startWidth) * t; };
    const float span = static_cast<float>(segments);
    for (size_t k = 0; k < segments; ++k) {
      glm::vec4 a = viewProj * glm::vec4(line.points[k], 1.0f);
      glm::vec4 b = viewProj * glm::vec4(line.points[(k + 1) % n], 1.0f);
      // Position along the whole line by segment count, not by length: with four segments, segment
      // 1 runs from 0.25 to 0.5.
      float ta = static_cast<float>(k) / span, tb = static_cast<float>(k + 1) / span;
      // In front of the near plane only.
      const float da = a.z + a.w, db = b.z + b.w;
      // The negated comparisons also treat NaN as behind the near plane.
      if (!(da >= 0.0f) && !(db >= 0.0f)) continue;
      if (!(da >= 0.0f) || !(db >= 0.0f)) {
        // The share of the way from a to b where the near plane is crossed: da = -1 and db = 3
        // give t = 0.25. The end behind the plane moves there, and its ta or tb moves with it, so
        // colour and width stay as they were at that point of the line.
        const float t = da / (da - db);
        if (!(t == t)) continue;
        if (da < 0.0f) {
          a = a + (b - a) * t;
          ta = ta + (tb - ta) * t;
        } else {
          b = a + (b - a) * t;
          tb = ta + (tb - ta) * t;
        }
      }
      if (!(a.w > 1e-6f) || !(b.w > 1e-6f)) continue;
      const glm::vec2 sa = ToScreen(a, vp), sb = ToScreen(b, vp);
      glm::vec2 dir = sb - sa;
      const float len = glm::length(dir);
      // Ends that fall on the same pixel position have no direction; a fixed one avoids dividing
      // by zero.
      dir = len > 1e-6f && std::isfinite(len) ? dir / len : glm::vec2(1.0f, 0.0f);
      const glm::vec2 side(-dir.y, dir.x);
      // Half the width in pixels at each end's own w, so the line narrows with distance. The floor
      // of 0.5 keeps it at least one pixel wide.
      const float ha = std::max(0.5f, std::fabs(widthAt(ta)) * 0.5f * PixelsPerUnit(proj, vp, a.w));
      const float hb = std::max(0.5f, std::fabs(widthAt(tb)) * 0.5f * PixelsPerUnit(proj, vp, b.w));
      const glm::vec2 s[4] = {sa - side * ha, sa + side * ha, sb + side * hb, sb - side * hb};
      const glm::vec4 at[4] = {a, a, b, b};
      const glm::vec4 ca = colourAt(ta), cb = colourAt(tb);
      const glm::vec4 col[4] = {ca, ca, cb, cb};
      Quad(s, at, col, nullptr);
    }
  }

  void DrawParticles(const WorldParticles& p) {
    const glm::vec4 c = viewProj * glm::vec4(p.position, 1.0f);
    // The near test looks at the centre only, so the quad is drawn or dropped as a whole. The w
    // limit keeps the divides below it valid.
    if (!(c.z + c.w >= 0.0f) || !(c.w > 1e-6f)) return;
    const glm::vec2 sc = ToScreen(c, vp);
    const float h = p.size * 0.5f * PixelsPerUnit(proj, vp, c.w);
    if (!std::isfinite(h) || !std::isfinite(sc.x) || !std::isfinite(sc.y)) return;
    Look look = LookOf(p.renderer ? MaterialOf(*p.renderer, 0) : nullptr);
    // Gather found no enabled renderer with materials, so a translucent white square stands for
    // the system.
    if (p.renderer == nullptr) look.colour = {1.0f, 1.0f, 1.0f, 0.6f};
    const glm::vec2 s[4] = {sc + glm::vec2(-h, -h), sc + glm::vec2(-h, h), sc + glm::vec2(h, h), sc + glm::vec2(h, -h)};
    const glm::vec4 at[4] = {c, c, c, c};
    const glm::vec4 col[4] = {look.colour, look.colour, look.colour, look.colour};
    Quad(s, at, col, look.texture.valid() ? &look.texture : nullptr);
  }
};

}  // namespace

glm::vec3 WorldScene::LightFor(const glm::vec3& normal) const {
  if (!hasLight_) return glm::vec3(1.0f);
  // The light direction points the way the light travels, so it is negated: a normal of (0, 1, 0)
  // under light going (0, -1, 0) gives 1. Faces turned away stop at 0 and keep the ambient part.
  const float d = std::max(0.0f, glm::dot(normal, -lightDirection_));
  return glm::vec3(kAmbientLight) + lightColour_ * d;
}

void WorldScene::Gather() {
  // Only the count is reset, not the mesh list, so AddMesh can reuse the slots and their buffers
  // from the previous gathering.
  meshCount_ = 0;
  lines_.clear();
  particles_.clear();
  pending_.clear();
  hasLight_ = false;
  for (SceneObject* obj : Runtime::Instance().AllObjects()) {
    if (obj == nullptr || !obj->activeInHierarchy()) continue;
    for (const auto& owned : obj->components()) {
      Component* c = owned.get();
      if (c == nullptr || !c->enabled()) continue;
      if (auto* light = dynamic_cast<render::Light*>(c)) {
        // The first enabled directional light found wins; later ones and other types are passed
        // over.
        if (!hasLight_ && light->type == render::LightType::Directional) {
          hasLight_ = true;
          lightDirection_ = SafeNormalize(glm::vec3(obj->transform()->forward()));
          lightColour_ = glm::vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
        }
      } else if (auto* mr = dynamic_cast<render::MeshRenderer*>(c)) {
        auto* filter = obj->GetComponent<render::MeshFilter>();
        if (filter && filter->sharedMesh && !filter->sharedMesh->vertices.empty())
          pending_.push_back({mr, filter->sharedMesh.get()});
      } else if (auto* smr = dynamic_cast<render::SkinnedMeshRenderer*>(c)) {
        if (smr->sharedMesh && !smr->sharedMesh->vertices.empty()) pending_.push_back({smr, smr->sharedMesh.get()});
      } else if (auto* lr = dynamic_cast<render::LineRenderer*>(c)) {
        // A line needs two points for a segment, and PaintWorld reads the first point to sort it.
        if (lr->positionCount() < 2) continue;
        WorldLine l;
        l.line = lr;
        l.layer = obj->layer;
        // World-space points are kept as they are; others are carried by the object's placement.
        const glm::mat4 m = lr->useWorldSpace ? glm::mat4(1.0f) : LocalToWorld(obj->transform());
        l.points.reserve(lr->positions().size());
        for (const Vector3& p : lr->positions()) l.points.emplace_back(m * glm::vec4(glm::vec3(p), 1.0f));
        lines_.push_back(std::move(l));
      } else if (auto* ps = dynamic_cast<render::ParticleSystem*>(c)) {
        if (!ps->IsAlive(false)) continue;
        WorldParticles p;
        p.position = glm::vec3(obj->transform()->position());
        const Vector3 s = obj->transform()->lossyScale();
        // The quad has one size, so the largest axis decides, with the sign of mirrored axes
        // removed: scale (1, -3, 2) counts as 3.
        p.size = kParticleQuadSize * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
        p.layer = obj->layer;
        for (const auto& other : obj->components())
          if (auto* r = dynamic_cast<render::Renderer*>(other.get()); r && r->enabled() && !r->sharedMaterials().empty()) {
            p.renderer = r;
            break;
          }
        particles_.push_back(p);
      }
    }
  }
  // Meshes are added only after the walk, because AddMesh bakes in the light and the light may sit
  // on an object that comes after the mesh.
  for (const Pending& p : pending_) AddMesh(p);
}

void WorldScene::AddMesh(const Pending& p) {
  // Growing happens before the reference is taken, as it could move the elements.
  if (meshCount_ == meshes_.size()) meshes_.emplace_back();
  WorldMesh& m = meshes_[meshCount_++];
  const render::Mesh& mesh = *p.mesh;
  const SceneObject* obj = p.renderer->gameObject();
  m.renderer = p.renderer;
  m.mesh = p.mesh;
  m.layer = obj->layer;
  const size_t n = mesh.vertices.size();
  const bool hasNormals = mesh.normals.size() == n;
  m.positions.resize(n);
  normals_.resize(hasNormals ? n : 0);
  const glm::mat4 model = LocalToWorld(obj->transform());

  const auto* skinned = dynamic_cast<const render::SkinnedMeshRenderer*>(p.renderer);
  // Skinning needs one set of weights per vertex; otherwise the mesh is placed rigidly by the
  // renderer's transform.
  const bool skin = skinned && !skinned->bones.empty() && mesh.boneWeights.size() == n;
  if (skin) {
    // Each bone moves bind-pose points by its world placement after its inverse bind matrix; a
    // destroyed bone leaves its points where the renderer's transform puts them.
    boneMatrices_.resize(skinned->bones.size());
    for (size_t b = 0; b < skinned->bones.size(); ++b) {
      const Transform* bone = skinned->bones[b].Get();
      // A bone without a bind matrix uses the identity.
      const glm::mat4 bind = b < mesh.bindposes.size() ? mesh.bindposes[b] : glm::mat4(1.0f);
      boneMatrices_[b] = bone ? LocalToWorld(bone) * bind : model;
    }
    const int nb = static_cast<int>(boneMatrices_.size());
    for (size_t i = 0; i < n; ++i) {
      const render::BoneWeight& w = mesh.boneWeights[i];
      const int ids[4] = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3};
      const float ws[4] = {w.weight0, w.weight1, w.weight2, w.weight3};
      glm::mat4 acc(0.0f);
      float total = 0.0f;
      for (int k = 0; k < 4; ++k)
        if (ws[k] > 0.0f && ids[k] >= 0 && ids[k] < nb) {
          acc += boneMatrices_[static_cast<size_t>(ids[k])] * ws[k];
          total += ws[k];
        }
      // Dividing by the weights actually used makes up for skipped bones: if 0.6 and 0.2 remain,
      // they act as 0.75 and 0.25. A vertex with no usable bone follows the renderer's transform.
      const glm::mat4 mv = total > 0.0f ? acc * (1.0f / total) : model;
      m.positions[i] = glm::vec3(mv * glm::vec4(glm::vec3(mesh.vertices[i]), 1.0f));
      if (hasNormals) normals_[i] = SafeNormalize(glm::mat3(mv) * glm::vec3(mesh.normals[i]));
    }
  } else {
    // The inverse transpose keeps normals perpendicular to the surface when the axes are scaled
    // unequally.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(model)));
    for (size_t i = 0; i < n; ++i) {
      m.positions[i] = glm::vec3(model * glm::vec4(glm::vec3(mesh.vertices[i]), 1.0f));
      if (hasNormals) normals_[i] = SafeNormalize(normalMatrix * glm::vec3(mesh.normals[i]));
    }
  }
  // Safe to read the first position because Gather queues no mesh without vertices. The centre of
  // the resulting box is the point meshes are sorted by.
  glm::vec3 lo(m.positions[0]), hi(m.positions[0]);
  for (const glm::vec3& q : m.positions) {
    lo = glm::min(lo, q);
    hi = glm::max(hi, q);
  }
  m.centre = (lo + hi) * 0.5f;
  // Slots are reused, so old light values must go: an empty list tells DrawSubMesh to shade by
  // face or not at all.
  m.light.clear();
  if (hasLight_ && hasNormals) {
    m.light.resize(n);
    for (size_t i = 0; i < n; ++i) m.light[i] = LightFor(normals_[i]);
  }
}

PixelRect CameraViewport(const render::Camera& camera, const Surface& surface) {
  const Rect r = camera.pixelRect();
  return PixelRectOf(r.xMin(), r.yMin(), r.xMax(), r.yMax()).Intersect(surface.bounds());
}

// Draws into the camera's viewport only, so several cameras can share a surface. An empty viewport
// returns before anything is cleared.
void PaintWorld(Surface& surface, const render::Camera& camera, const WorldScene& scene, RasterStats* stats) {
  const PixelRect vp = CameraViewport(camera, surface);
  if (vp.empty()) return;
  switch (camera.clearFlags) {
    case render::CameraClearFlags::Skybox:
    case render::CameraClearFlags::SolidColor:
      // There is no sky here: both clear to the background colour.
      surface.Fill(vp, camera.backgroundColor);
      surface.ClearDepth(vp);
      break;
    // Keeps the colour already there, so this camera paints over an earlier one without being
    // hidden by its depth.
    case render::CameraClearFlags::Depth: surface.ClearDepth(vp); break;
    case render::CameraClearFlags::Nothing: break;
  }
  static std::vector<glm::vec4> clip;  // main thread only; reused between cameras and frames
  static std::vector<Deferred> deferred;
  deferred.clear();
  const glm::mat4 proj = camera.projectionMatrix();
  Painter p{surface, camera, scene, stats, vp, proj, proj * camera.worldToCameraMatrix(), clip};
  const int mask = camera.cullingMask;
  // Clip-space w serves as the sorting depth; in a perspective projection it grows with the
  // distance in front of the camera.
  auto depthOf = [&](const glm::vec3& w) { return (p.viewProj * glm::vec4(w, 1.0f)).w; };

  // Opaque meshes near to far, so the depth test turns away hidden pixels before they are shaded.
  static std::vector<std::pair<float, size_t>> order;
  order.clear();
  for (size_t i = 0; i < scene.meshCount(); ++i)
    if (InMask(mask, scene.mesh(i).layer)) {
      const float d = depthOf(scene.mesh(i).centre);
      // NaN would break the ordering the sort relies on, so non-finite depths get a huge value and
      // go last.
      order.emplace_back(std::isfinite(d) ? d : 1e30f, i);
    }
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<float, size_t>& a, const std::pair<float, size_t>& b) { return a.first < b.first; });
  for (const auto& [unused, i] : order) {
    (void)unused;
    const WorldMesh& m = scene.mesh(i);
    bool transformed = false;
    for (size_t s = 0; s < m.mesh->subMeshes.size(); ++s) {
      const Look look = LookOf(MaterialOf(*m.renderer, s));
      if (look.transparent) {
        // Submeshes of one mesh share its centre depth, and the stable sort then keeps them in
        // submesh order.
        deferred.push_back({Deferred::Mesh, i, s, depthOf(m.centre)});
        continue;
      }
      // Projected once, at the first opaque submesh; a mesh with only transparent ones skips the
      // work here.
      if (!transformed) p.TransformMesh(m);
      transformed = true;
      p.DrawSubMesh(m, s, look, false);
    }
  }
  for (size_t i = 0; i < scene.lines().size(); ++i)
    if (InMask(mask, scene.lines()[i].layer))
      deferred.push_back({Deferred::Line, i, 0, depthOf(scene.lines()[i].points.front())});
  for (size_t i = 0; i < scene.particles().size(); ++i)
    if (InMask(mask, scene.particles()[i].layer))
      deferred.push_back({Deferred::Particles, i, 0, depthOf(scene.particles()[i].position)});
  // Far to near; non-finite depths last.
  std::stable_sort(deferred.begin(), deferred.end(), [](const Deferred& a, const Deferred& b) {
    // The substitute value also keeps NaN out of the comparison, which needs a consistent order.
    const float da = std::isfinite(a.depth) ? a.depth : -1e30f, db = std::isfinite(b.depth) ? b.depth : -1e30f;
    return da > db;
  });
  for (const Deferred& d : deferred) {
    switch (d.kind) {
      case Deferred::Mesh: p.DrawMesh(d.index, d.subMesh, true); break;
      case Deferred::Line: p.DrawLine(scene.lines()[d.index]); break;
      case Deferred::Particles: p.DrawParticles(scene.particles()[d.index]); break;
    }
  }
}

}  // namespace engine::picture
