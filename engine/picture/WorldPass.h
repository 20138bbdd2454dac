// The world stage of a camera: mesh and skinned-mesh renderers as lit, textured triangles with
// a depth buffer, then particle systems (one camera-facing quad per system that shows
// particles), line renderers (screen-space quads of their width) and transparent materials
// (render queue 2500 and up), back to front.
//
// The scene is gathered once per painted frame and shared by every camera: world positions of
// every vertex (skinned meshes at the pose of their bones, or at the bind pose without bones
// and weights) and one light factor per vertex from the first directional light (none: unlit).
// Front faces run clockwise as the camera sees them; back faces are not drawn.
#pragma once
#include <cstddef>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <vector>

#include "engine/picture/Raster.h"
#include "engine/picture/Surface.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine::picture {

// Light that reaches faces turned away from the directional light.
inline constexpr float kAmbientLight = 0.4f;
// Edge length in world units of the quad that shows a particle system.
inline constexpr float kParticleQuadSize = 1.0f;

struct WorldMesh {
  const render::Renderer* renderer = nullptr;
  const render::Mesh* mesh = nullptr;
  int layer = 0;
  std::vector<glm::vec3> positions;  // world space, one per mesh vertex
  std::vector<glm::vec3> light;      // light colour per vertex; empty: lit per face
  glm::vec3 centre{0.0f};
};

struct WorldLine {
  const render::LineRenderer* line = nullptr;
  int layer = 0;
  std::vector<glm::vec3> points;  // world space
};

struct WorldParticles {
  glm::vec3 position{0.0f};
  float size = kParticleQuadSize;
  int layer = 0;
  const render::Renderer* renderer = nullptr;  // a renderer on the same object lends its material
};

class WorldScene {
 public:
  // Walks every live object once: renderers, line renderers, particle systems, the light.
  void Gather();
  size_t meshCount() const { return meshCount_; }
  const WorldMesh& mesh(size_t i) const { return meshes_[i]; }
  const std::vector<WorldLine>& lines() const { return lines_; }
  const std::vector<WorldParticles>& particles() const { return particles_; }
  bool hasLight() const { return hasLight_; }
  const glm::vec3& lightDirection() const { return lightDirection_; }
  const glm::vec3& lightColour() const { return lightColour_; }
  // The light a face of that world normal gets (white when there is no light).
  glm::vec3 LightFor(const glm::vec3& normal) const;

 private:
  struct Pending {
    const render::Renderer* renderer;
    const render::Mesh* mesh;
  };
  void AddMesh(const Pending& p);

  std::vector<Pending> pending_;
  std::vector<glm::mat4> boneMatrices_;
  std::vector<glm::vec3> normals_;

  std::vector<WorldMesh> meshes_;  // entries are reused between frames
  size_t meshCount_ = 0;
  std::vector<WorldLine> lines_;
  std::vector<WorldParticles> particles_;
  bool hasLight_ = false;
  glm::vec3 lightDirection_{0.0f, 0.0f, 1.0f};  // the way the light travels
  glm::vec3 lightColour_{1.0f};
};

// Clears the camera's pixel rectangle as its clear flags say, then paints the scene's objects
// on the layers of its culling mask.
void PaintWorld(Surface& surface, const render::Camera& camera, const WorldScene& scene, RasterStats* stats);

// The camera's pixel rectangle in whole pixels, within the surface.
PixelRect CameraViewport(const render::Camera& camera, const Surface& surface);

}  // namespace engine::picture
