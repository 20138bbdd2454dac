/*
 * Keeps one Detour navigation mesh with its query object and answers path and nearest-point
 * questions against them. Raw tile bytes pass through ValidateTile before LoadData copies them and
 * hands them to Detour, because Detour follows the counts and indices in the data as it finds
 * them. Until a load succeeds, and again after Clear, CalculatePath and SamplePosition return
 * false. Both use the one shared query, which holds the search's working state, so calls must not
 * overlap across threads.
 */
#include "engine/nav/NavMesh.h"

#include "engine/ResetHooks.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace engine::nav {

namespace {

struct NavMeshDeleter {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

// The query keeps a raw pointer to the mesh. It is declared after the mesh so that it is destroyed
// first.
struct State {
  std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh;
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> query;
  // Half-sizes of the box that Snap searches around a path endpoint. They outlive loads and Clear.
  float extents[3] = {0.3f, 2.0f, 0.3f};
};

State& S() {
  static State s;
  return s;
}

// Rounds up to a multiple of 4, as Detour pads each block of a tile: 5 becomes 8, and 8 stays 8.
uint64_t Align4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
bool FiniteV(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Detour lets a polygon through when its flags share at least one bit with the include mask. An
// areaMask of -1 becomes 0xffff and admits any polygon with a flag set, while 0 admits none.
dtQueryFilter MakeFilter(int areaMask) {
  dtQueryFilter f;
  f.setIncludeFlags(static_cast<unsigned short>(static_cast<unsigned>(areaMask) & 0xffffu));
  f.setExcludeFlags(0);
  return f;
}

Vector3 V(const float* p) { return {p[0], p[1], p[2]}; }

// The polygon nearest to `p` whose point lies within the extents. Detour's own search may
// return a polygon outside them (its tree clamps the box to the tile), so the point is checked.
dtPolyRef Snap(const State& s, const float* p, const dtQueryFilter& filter, float* out) {
  dtPolyRef ref = 0;
  if (dtStatusFailed(s.query->findNearestPoly(p, s.extents, &filter, &ref, out)) || !ref) return 0;
  // The small tolerance absorbs float rounding at the box edge. With an extent of 0.3, a point
  // 0.35 away on x is refused.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(out[i] - p[i]) > s.extents[i] + 1e-4f) return 0;
  return ref;
}

}  // namespace

// Returns an empty string when the tile is acceptable, otherwise the reason. Structures are copied
// out with memcpy because the input may not be aligned for them.
std::string NavMesh::ValidateTile(const uint8_t* data, size_t size) {
  if (!data || size < sizeof(dtMeshHeader)) return "navmesh data too short";
  dtMeshHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.magic != DT_NAVMESH_MAGIC) return "not navmesh data (bad magic)";
  if (h.version != DT_NAVMESH_VERSION) return "unsupported navmesh version";
  // The cap keeps later int arithmetic such as vertCount * 3 from overflowing: 4194304 * 3 still
  // fits easily.
  const int kMaxCount = 1 << 22;
  const int counts[] = {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount,
                        h.detailTriCount, h.bvNodeCount, h.offMeshConCount, h.offMeshBase};
  for (int c : counts)
    if (c < 0 || c > kMaxCount) return "navmesh count out of range";
  if (h.polyCount == 0) return "navmesh has no polygons";
  // Height is not compared, so a perfectly flat mesh with equal y bounds passes.
  if (!Finite3(h.bmin) || !Finite3(h.bmax) || !(h.bmax[0] > h.bmin[0]) || !(h.bmax[2] > h.bmin[2]))
    return "navmesh bounds are not valid";
  // The first test guarantees that the subtraction is not negative. With 10 polygons and a base of
  // 8, at most 2 off-mesh links fit.
  if (h.offMeshBase > h.polyCount || h.offMeshConCount > h.polyCount - h.offMeshBase)
    return "navmesh off-mesh links out of range";

  const uint64_t headerSize = Align4(sizeof(dtMeshHeader));
  const uint64_t vertsSize = Align4(sizeof(float) * 3 * uint64_t(h.vertCount));
  const uint64_t polysSize = Align4(sizeof(dtPoly) * uint64_t(h.polyCount));
  const uint64_t linksSize = Align4(sizeof(dtLink) * uint64_t(h.maxLinkCount));
  const uint64_t detailMeshesSize = Align4(sizeof(dtPolyDetail) * uint64_t(h.detailMeshCount));
  const uint64_t detailVertsSize = Align4(sizeof(float) * 3 * uint64_t(h.detailVertCount));
  const uint64_t detailTrisSize = Align4(4 * uint64_t(h.detailTriCount));
  const uint64_t bvSize = Align4(sizeof(dtBVNode) * uint64_t(h.bvNodeCount));
  const uint64_t offSize = Align4(sizeof(dtOffMeshConnection) * uint64_t(h.offMeshConCount));
  // These blocks must be the ones Detour expects, in its order, since the pointers below are found
  // by adding up the same sizes. Trailing bytes beyond the total are accepted.
  const uint64_t total = headerSize + vertsSize + polysSize + linksSize + detailMeshesSize + detailVertsSize +
                         detailTrisSize + bvSize + offSize;
  if (total > size) return "navmesh data shorter than its header says";

  const uint8_t* p = data + headerSize;
  const uint8_t* vertsAt = p;
  p += vertsSize;
  const uint8_t* polysAt = p;
  // The link block is stepped over unchecked because Detour fills it in itself when the tile is
  // added.
  p += polysSize + linksSize;
  const uint8_t* detailMeshesAt = p;
  p += detailMeshesSize;
  const uint8_t* detailVertsAt = p;
  p += detailVertsSize;
  const uint8_t* detailTrisAt = p;
  p += detailTrisSize;
  const uint8_t* bvAt = p;
  p += bvSize;
  const uint8_t* offAt = p;

  for (int i = 0; i < h.vertCount * 3; ++i) {
    float f;
    std::memcpy(&f, vertsAt + sizeof(float) * i, sizeof f);
    if (!std::isfinite(f)) return "navmesh vertex is not finite";
  }
  for (int i = 0; i < h.detailVertCount * 3; ++i) {
    float f;
    std::memcpy(&f, detailVertsAt + sizeof(float) * i, sizeof f);
    if (!std::isfinite(f)) return "navmesh detail vertex is not finite";
  }
  for (int i = 0; i < h.polyCount; ++i) {
    dtPoly poly;
    std::memcpy(&poly, polysAt + sizeof(dtPoly) * i, sizeof poly);
    bool offMesh = poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION;
    if (poly.getType() != DT_POLYTYPE_GROUND && !offMesh) return "navmesh polygon type unknown";
    // Off-mesh polygons sit together from offMeshBase on and have two endpoints. Ground polygons
    // share their index with a detail mesh, hence the check against detailMeshCount.
    if (offMesh) {
      if (i < h.offMeshBase || i - h.offMeshBase >= h.offMeshConCount || poly.vertCount != 2)
        return "navmesh off-mesh polygon out of range";
    } else if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON || i >= h.detailMeshCount) {
      return "navmesh polygon malformed";
    }
    for (int v = 0; v < poly.vertCount; ++v) {
      if (poly.verts[v] >= h.vertCount) return "navmesh polygon vertex out of range";
      unsigned short nei = poly.neis[v];
      // Neighbours are stored plus one: 0 means no neighbour and 5 means polygon 4. With
      // DT_EXT_LINK set, the value describes a tile border and is not an index.
      if (nei != 0 && !(nei & DT_EXT_LINK) && nei - 1 >= h.polyCount) return "navmesh neighbour out of range";
    }
    if (offMesh) continue;
    dtPolyDetail pd;
    std::memcpy(&pd, detailMeshesAt + sizeof(dtPolyDetail) * i, sizeof pd);
    // Widening to 64 bits keeps a huge base from wrapping round and passing.
    if (uint64_t(pd.vertBase) + pd.vertCount > uint64_t(h.detailVertCount) ||
        uint64_t(pd.triBase) + pd.triCount > uint64_t(h.detailTriCount))
      return "navmesh detail mesh out of range";
    for (int t = 0; t < pd.triCount; ++t) {
      const uint8_t* tri = detailTrisAt + 4 * (uint64_t(pd.triBase) + t);
      // Indices below the polygon's vertex count pick its own corners, and later ones pick detail
      // vertices. With 4 corners and 2 detail vertices, 0 to 5 are valid.
      for (int k = 0; k < 3; ++k)
        if (tri[k] >= poly.vertCount + pd.vertCount) return "navmesh detail triangle out of range";
    }
  }
  for (int i = 0; i < h.bvNodeCount; ++i) {
    dtBVNode n;
    std::memcpy(&n, bvAt + sizeof(dtBVNode) * i, sizeof n);
    if (n.i >= 0) {
      if (n.i >= h.polyCount) return "navmesh tree node out of range";
    } else if (n.i < -(h.bvNodeCount - i)) {
      return "navmesh tree escape out of range";
    }
  }
  for (int i = 0; i < h.offMeshConCount; ++i) {
    dtOffMeshConnection c;
    std::memcpy(&c, offAt + sizeof(dtOffMeshConnection) * i, sizeof c);
    if (c.poly >= h.polyCount || !Finite3(c.pos) || !Finite3(c.pos + 3) || !std::isfinite(c.rad))
      return "navmesh off-mesh link malformed";
  }
  return "";
}

// The caller keeps its buffer. The current mesh is replaced only after each step has succeeded, so
// a failed load leaves it usable.
bool NavMesh::LoadData(const uint8_t* data, size_t size, std::string* error) {
  std::string why = ValidateTile(data, size);
  auto fail = [&](std::string m) {
    if (error) *error = std::move(m);
    return false;
  };
  if (!why.empty()) return fail(why);
  auto* copy = static_cast<unsigned char*>(dtAlloc(static_cast<int>(size), DT_ALLOC_PERM));
  if (!copy) return fail("out of memory for navmesh data");
  std::memcpy(copy, data, size);
  std::unique_ptr<dtNavMesh, NavMeshDeleter> mesh(dtAllocNavMesh());
  if (!mesh) {
    // The mesh has not taken the copy yet, so it must be freed by hand here.
    dtFree(copy);
    return fail("out of memory for navmesh");
  }
  // The mesh owns the copy from here (freed with it, also on a failed init).
  if (dtStatusFailed(mesh->init(copy, static_cast<int>(size), DT_TILE_FREE_DATA))) {
    return fail("navmesh data rejected");
  }
  std::unique_ptr<dtNavMeshQuery, QueryDeleter> query(dtAllocNavMeshQuery());
  if (!query || dtStatusFailed(query->init(mesh.get(), 2048))) return fail("navmesh query setup failed");
  // The old query goes before the old mesh it points to. Moving the new mesh does not change its
  // address, so the new query stays valid.
  S().query = std::move(query);
  S().mesh = std::move(mesh);
  if (error) error->clear();
  return true;
}

void NavMesh::Clear() {
  S().query.reset();
  S().mesh.reset();
}

bool NavMesh::HasData() { return S().mesh != nullptr; }

void NavMesh::SetQueryExtents(const Vector3& e) {
  const float in[3] = {e.x, e.y, e.z};
  // Components are handled separately, and a bad one keeps its old value: (0.5, -1, 20000) sets x
  // to 0.5, leaves y alone and caps z at 10000.
  for (int i = 0; i < 3; ++i)
    if (std::isfinite(in[i]) && in[i] > 0.0f) S().extents[i] = std::min(in[i], 1e4f);
}

Vector3 NavMesh::queryExtents() { return V(S().extents); }

// Snaps both ends to the mesh, finds a corridor of polygons, then pulls a straight line through it
// to get the corners. An end that cannot be snapped fails the call, but an unreachable one still
// gives a partial path.
bool NavMesh::CalculatePath(const Vector3& from, const Vector3& to, int areaMask, NavMeshPath& path) {
  path.ClearCorners();
  State& s = S();
  if (!s.query || !FiniteV(from) || !FiniteV(to)) return false;
  dtQueryFilter filter = MakeFilter(areaMask);
  const float a[3] = {from.x, from.y, from.z};
  const float b[3] = {to.x, to.y, to.z};
  float startPt[3], endPt[3];
  dtPolyRef startRef = Snap(s, a, filter, startPt);
  if (!startRef) return false;
  dtPolyRef endRef = Snap(s, b, filter, endPt);
  if (!endRef) return false;
  std::vector<dtPolyRef> polys(kMaxPathPolys);
  int n = 0;
  if (dtStatusFailed(s.query->findPath(startRef, endRef, startPt, endPt, &filter, polys.data(), &n, kMaxPathPolys)) ||
      n <= 0)
    return false;
  // When the goal cannot be reached, Detour succeeds with a corridor ending at the polygon it
  // found nearest to it. The target then moves to the closest point on that polygon, so the
  // corners stay inside the corridor.
  bool partial = polys[n - 1] != endRef;
  float target[3] = {endPt[0], endPt[1], endPt[2]};
  if (partial) s.query->closestPointOnPoly(polys[n - 1], endPt, target, nullptr);
  std::vector<float> straight(3 * kMaxCorners);
  std::vector<unsigned char> flags(kMaxCorners);
  std::vector<dtPolyRef> refs(kMaxCorners);
  int count = 0;
  if (dtStatusFailed(s.query->findStraightPath(startPt, target, polys.data(), n, straight.data(), flags.data(),
                                               refs.data(), &count, kMaxCorners)) ||
      count <= 0)
    return false;
  for (int i = 0; i < count; ++i) path.corners.push_back(V(&straight[3 * i]));
  path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  return true;
}

// Searches a cube with maxDistance as half-size instead of the stored extents. The hit may be
// null, and on failure it is left at its defaults.
bool NavMesh::SamplePosition(const Vector3& source, NavMeshHit* hit, float maxDistance, int areaMask) {
  if (hit) *hit = NavMeshHit{};
  State& s = S();
  if (!s.query || !FiniteV(source) || !std::isfinite(maxDistance) || maxDistance < 0.0f) return false;
  float r = std::min(maxDistance, 1e4f);
  const float ext[3] = {r, r, r};
  const float p[3] = {source.x, source.y, source.z};
  dtQueryFilter filter = MakeFilter(areaMask);
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(s.query->findNearestPoly(p, ext, &filter, &ref, nearest)) || !ref) return false;
  Vector3 pos = V(nearest);
  float d = Vector3::Distance(pos, source);
  // The cube reaches further at its corners than the radius. With maxDistance 1, a point offset by
  // 0.8 on x and z is about 1.13 away and is refused.
  if (d > maxDistance) return false;
  if (hit) {
    hit->position = pos;
    hit->distance = d;
    hit->hit = true;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (dtStatusSucceed(s.mesh->getTileAndPolyByRef(ref, &tile, &poly)) && poly) hit->mask = poly->flags;
  }
  return true;
}

namespace {
// The hook drops the mesh and query but leaves the query extents as they were set.
const ResetHook kResetNavigation(ResetLayer::Engine, "engine.navigation", [] { NavMesh::Clear(); },
                                 reset_place::kParts + 1);
}  // namespace

}  // namespace engine::nav
