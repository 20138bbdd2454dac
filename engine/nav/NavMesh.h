// The navigation mesh of the current scene and path queries over it (Detour).
//
// The data is one Detour tile ("navmesh" assets, or NavMeshBuilder output), checked against its
// own header before use: a tile whose counts, indices or sizes do not fit its bytes is refused.
// Areas: polygon flags carry the area bit (area a -> flag 1 << a, areas 0..15), so an area mask
// selects polygons directly; NavMesh::AllAreas takes every area.
//
// CalculatePath snaps both points onto the mesh within the query extents (default half-size
// 0.3, 2.0, 0.3): when either point is off the mesh, or no polygon of the mask is near, the
// result is false and the path is invalid with no corners. Otherwise the corners are the
// straight path from the start to the end, both included; when the end cannot be reached the
// path ends at the reachable point nearest to it, its status is PathPartial and the result is
// still true.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace engine::nav {

enum class NavMeshPathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

class NavMeshPath {
 public:
  std::vector<Vector3> corners;
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
  void ClearCorners() {
    corners.clear();
    status = NavMeshPathStatus::PathInvalid;
  }
  int cornerCount() const { return static_cast<int>(corners.size()); }
};

struct NavMeshHit {
  Vector3 position;
  float distance = 0.0f;
  bool hit = false;
  int mask = 0;  // area bit of the polygon found
};

class NavMesh {
 public:
  static constexpr int AllAreas = -1;
  static constexpr int kMaxPathPolys = 512;
  static constexpr int kMaxCorners = 512;

  // Replaces the current mesh; on failure (with `error`) the previous mesh stays.
  static bool LoadData(const uint8_t* data, size_t size, std::string* error = nullptr);
  static bool LoadData(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    return LoadData(bytes.data(), bytes.size(), error);
  }
  static void Clear();
  static bool HasData();

  static bool CalculatePath(const Vector3& sourcePosition, const Vector3& targetPosition, int areaMask,
                            NavMeshPath& path);
  // The same, but only a path that reaches the target counts as found: a partial path gives
  // false (its corners stay in `path`, status PathPartial).
  static bool CalculateCompletePath(const Vector3& sourcePosition, const Vector3& targetPosition, int areaMask,
                                    NavMeshPath& path) {
    return CalculatePath(sourcePosition, targetPosition, areaMask, path) &&
           path.status == NavMeshPathStatus::PathComplete;
  }
  // The nearest point of the mesh within maxDistance of the source.
  static bool SamplePosition(const Vector3& sourcePosition, NavMeshHit* hit, float maxDistance, int areaMask);

  static void SetQueryExtents(const Vector3& halfExtents);  // non-finite or <= 0 parts ignored
  static Vector3 queryExtents();

  // Checks tile data without loading it; "" when it is sound, else the reason.
  static std::string ValidateTile(const uint8_t* data, size_t size);
};

}  // namespace engine::nav
