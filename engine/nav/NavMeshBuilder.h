// Builds Detour navmesh tile data from a triangle mesh with Recast (used by tests and the
// packer). Triangles facing up (cross(b - a, c - a) has a positive y) and no steeper than the
// agent's slope become walkable, in their area (0..15, default 0); kNotWalkable triangles only
// block. The result loads with NavMesh::LoadData.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace engine::nav {

struct NavMeshBuildSettings {
  float cellSize = 0.2f;
  float cellHeight = 0.1f;
  float agentHeight = 2.0f;
  float agentRadius = 0.5f;
  float agentMaxClimb = 0.4f;
  float agentMaxSlope = 45.0f;  // degrees
  float regionMinSize = 8.0f;
  float regionMergeSize = 20.0f;
  float edgeMaxLen = 12.0f;
  float edgeMaxError = 1.3f;
  int vertsPerPoly = 6;
  float detailSampleDist = 6.0f;
  float detailSampleMaxError = 1.0f;
};

struct NavMeshBuildInput {
  static constexpr int kNotWalkable = -1;
  std::vector<Vector3> vertices;
  std::vector<int> indices;  // three per triangle
  std::vector<int> areas;    // one per triangle, or empty for area 0 everywhere

  // A flat rectangle facing up at height y.
  void AddQuad(const Vector3& center, float sizeX, float sizeZ, int area = 0);
  // A closed box (all six faces, outward facing); its top is walkable when the agent fits.
  void AddBox(const Vector3& center, const Vector3& size, int area = 0);
};

class NavMeshBuilder {
 public:
  // False (with `error`) for a malformed input or when nothing walkable remains.
  static bool Build(const NavMeshBuildInput& input, const NavMeshBuildSettings& settings, std::vector<uint8_t>* out,
                    std::string* error = nullptr);
};

}  // namespace engine::nav
