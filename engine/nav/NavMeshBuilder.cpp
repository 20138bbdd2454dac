/*
 * Turns triangles into the bytes of a single Detour tile by running them through Recast's voxel
 * pipeline. Build drives the phases in a fixed order: input checks, grid configuration,
 * rasterizing with span filters, polygon building, then packing; the first one to return a reason
 * stops the rest. An area travels with its triangle as area + 1 while Recast works, and returns to
 * 0..15 once the polygons exist. AddQuad and AddBox append geometry and keep the per-triangle area
 * list in step with the indices.
 */
#include "engine/nav/NavMeshBuilder.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace engine::nav {

namespace {

// Deleter that carries the Recast free function in its type, so each smart pointer below hands its
// object back to the library that allocated it.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, Free<rcHeightfield, rcFreeHeightField>>;
using Compact = std::unique_ptr<rcCompactHeightfield, Free<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using Contours = std::unique_ptr<rcContourSet, Free<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, Free<rcPolyMesh, rcFreePolyMesh>>;
using Detail = std::unique_ptr<rcPolyMeshDetail, Free<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

// The finite test also turns away infinity, which v > 0 alone would accept.
bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

void NavMeshBuildInput::AddQuad(const Vector3& c, float sx, float sz, int area) {
  int base = static_cast<int>(vertices.size());
  float hx = sx * 0.5f, hz = sz * 0.5f;
  vertices.push_back({c.x - hx, c.y, c.z - hz});
  vertices.push_back({c.x - hx, c.y, c.z + hz});
  vertices.push_back({c.x + hx, c.y, c.z + hz});
  vertices.push_back({c.x + hx, c.y, c.z - hz});
  // Both triangles wind so that cross(b - a, c - a) has a positive y; reversing the order would
  // make the quad face down and not be walkable.
  for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + i);
  // An empty list already means area 0 everywhere, so it is created at the first nonzero area.
  // Triangles added before this quad are then filled with 0: a quad of area 0 followed by one of
  // area 3 gives {0, 0, 3, 3}.
  if (!areas.empty() || area != 0) {
    areas.resize(indices.size() / 3 - 2, 0);
    areas.push_back(area);
    areas.push_back(area);
  }
}

void NavMeshBuildInput::AddBox(const Vector3& c, const Vector3& s, int area) {
  int base = static_cast<int>(vertices.size());
  Vector3 h = s * 0.5f;
  // The bits of i choose the corner: bit 0 is the x side, bit 1 y, bit 2 z. Corner 6 is therefore
  // (-x, +y, +z), and the face table below relies on this numbering.
  for (int i = 0; i < 8; ++i)
    vertices.push_back({c.x + ((i & 1) ? h.x : -h.x), c.y + ((i & 2) ? h.y : -h.y), c.z + ((i & 4) ? h.z : -h.z)});
  // Faces as quads (a, b, c, d) so that cross(b - a, c - a) points outward.
  const int faces[6][4] = {
      {2, 6, 7, 3},  // top (+y)
      {0, 1, 5, 4},  // bottom (-y)
      {1, 3, 7, 5},  // +x
      {0, 4, 6, 2},  // -x
      {4, 5, 7, 6},  // +z
      {0, 2, 3, 1},  // -z
  };
  size_t before = indices.size() / 3;
  for (auto& f : faces)
    for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + f[i]);
  if (!areas.empty() || area != 0) {
    // The first resize pads the older triangles with 0, the second gives the box's 12 triangles
    // its area. After one quad, before is 2 and the list ends with 14 entries.
    areas.resize(before, 0);
    areas.resize(indices.size() / 3, area);
  }
}

namespace {

// Each phase below returns null when it succeeded, else the reason the build failed.

// Checks the mesh and the settings; fills `verts` with the vertices as flat x, y, z floats.
const char* CheckInput(const NavMeshBuildInput& in, const NavMeshBuildSettings& st, std::vector<float>& verts) {
  const size_t nt = in.indices.size() / 3;
  if (in.vertices.empty() || nt == 0 || in.indices.size() % 3 != 0) return "no triangles";
  // The cap keeps later casts to int and products such as three floats per vertex within range.
  if (in.vertices.size() > (1u << 24) || nt > (1u << 24)) return "mesh too large";
  if (!in.areas.empty() && in.areas.size() != nt) return "area count does not match the triangles";
  // Recast reads vertices through these indices without checking them, so a bad index has to be
  // stopped here.
  for (int i : in.indices)
    if (i < 0 || static_cast<size_t>(i) >= in.vertices.size()) return "index out of range";
  for (int a : in.areas)
    if (a != NavMeshBuildInput::kNotWalkable && (a < 0 || a > 15)) return "area out of range (0..15)";
  verts.reserve(in.vertices.size() * 3);
  for (auto& v : in.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return "vertex not finite";
    verts.insert(verts.end(), {v.x, v.y, v.z});
  }
  if (!Positive(st.cellSize) || !Positive(st.cellHeight) || !Positive(st.agentHeight) ||
      !std::isfinite(st.agentRadius) || st.agentRadius < 0 || !std::isfinite(st.agentMaxClimb) ||
      st.agentMaxClimb < 0 || st.vertsPerPoly < 3 || st.vertsPerPoly > DT_VERTS_PER_POLYGON)
    return "bad build settings";
  return nullptr;
}

// The Recast configuration in cells, with the grid over the bounds of the vertices.
const char* MakeConfig(const NavMeshBuildSettings& st, const std::vector<float>& verts, rcConfig& cfg) {
  cfg = rcConfig{};
  cfg.cs = st.cellSize;
  cfg.ch = st.cellHeight;
  cfg.walkableSlopeAngle = std::clamp(st.agentMaxSlope, 0.0f, 90.0f);
  // Rounding goes against the agent: height and radius up, climb down, so the voxel agent is not
  // smaller or more able than the real one. With the defaults a radius of 0.5 over cells of 0.2 is
  // 2.5, stored as 3 cells.
  cfg.walkableHeight = static_cast<int>(std::ceil(st.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(st.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(st.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(st.edgeMaxLen / cfg.cs);
  cfg.maxSimplificationError = st.edgeMaxError;
  // Region sizes are side lengths in cells while Recast wants areas in cells, hence the square: 8
  // becomes 64 and 20 becomes 400.
  cfg.minRegionArea = static_cast<int>(st.regionMinSize * st.regionMinSize);
  cfg.mergeRegionArea = static_cast<int>(st.regionMergeSize * st.regionMergeSize);
  cfg.maxVertsPerPoly = st.vertsPerPoly;
  // The setting is in cells and the config in world units: 6 cells of 0.2 sample every 1.2 units.
  // Below 0.9 of a cell, sampling is turned off with 0.
  cfg.detailSampleDist = st.detailSampleDist < 0.9f ? 0.0f : cfg.cs * st.detailSampleDist;
  cfg.detailSampleMaxError = cfg.ch * st.detailSampleMaxError;
  rcCalcBounds(verts.data(), static_cast<int>(verts.size() / 3), cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // The product is taken in 64 bits because two large int sides could overflow. The limit is
  // 67,108,864 cells, so 8192 x 8192 still passes; bounds narrower than half a cell round to a
  // side of 0 and are refused too.
  if (cfg.width <= 0 || cfg.height <= 0 || static_cast<int64_t>(cfg.width) * cfg.height > (1 << 26))
    return "grid too large for the cell size";
  return nullptr;
}

// Rasterizes the walkable triangles with their areas into a heightfield and filters its spans.
const char* Rasterize(rcContext& ctx, const rcConfig& cfg, const NavMeshBuildInput& in, const std::vector<float>& verts,
                      Heightfield& hf) {
  const int nv = static_cast<int>(in.vertices.size());
  const size_t nt = in.indices.size() / 3;
  hf.reset(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return "heightfield";
  // Everything starts blocked, and the marking call below changes just the triangles that face up
  // within the slope limit.
  std::vector<unsigned char> triAreas(nt, RC_NULL_AREA);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, in.indices.data(), static_cast<int>(nt),
                          triAreas.data());
  // Recast area ids: 0 blocks, area a is stored as a + 1.
  for (size_t i = 0; i < nt; ++i) {
    // Too steep or facing down: it stays blocked whatever area the input asked for.
    if (triAreas[i] == RC_NULL_AREA) continue;
    int a = in.areas.empty() ? 0 : in.areas[i];
    triAreas[i] = a == NavMeshBuildInput::kNotWalkable ? RC_NULL_AREA : static_cast<unsigned char>(a + 1);
  }
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, in.indices.data(), triAreas.data(), static_cast<int>(nt), *hf,
                            cfg.walkableClimb))
    return "rasterize";
  // The order matters. This filter makes blocked spans walkable when they rise at most the climb
  // above a walkable one, while the next two remove ledges and places without headroom. Run last,
  // it could bring back spans they had removed.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
  return nullptr;
}

// Heightfield -> regions -> contours -> polygon mesh and detail mesh (the heightfield is freed
// once compacted). Polygon areas are mapped back to 0..15 and each gets the flag bit of its area.
const char* BuildPolygons(rcContext& ctx, const rcConfig& cfg, Heightfield& hf, PolyMesh& pmesh, Detail& dmesh) {
  Compact chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf))
    return "compact heightfield";
  hf.reset();
  // Shrinks the walkable area by the agent's radius, so that paths can treat the agent as a point.
  // Strips narrower than the agent vanish here.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return "erode";
  // The region step grows its regions from this distance field, so it has to come first.
  if (!rcBuildDistanceField(&ctx, *chf)) return "distance field";
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return "regions";
  Contours cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return "contours";
  pmesh.reset(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return "polygon mesh";
  dmesh.reset(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return "detail mesh";
  // The earlier steps can succeed with no polygons at all, for example when erosion removed the
  // whole surface.
  if (pmesh->npolys <= 0) return "nothing walkable";
  // Detour stores vertex indices in 16 bits, with 0xffff reserved.
  if (pmesh->nverts >= 0xffff) return "too many vertices for one tile";
  for (int i = 0; i < pmesh->npolys; ++i) {
    int a = pmesh->areas[i];
    // Undoes the + 1 from Rasterize: a stored 4 is area 3 again and gets flag 1 << 3 = 8, the bit
    // that an area mask tests in queries.
    int area = a >= 1 && a <= 16 ? a - 1 : 0;
    pmesh->areas[i] = static_cast<unsigned char>(area);
    pmesh->flags[i] = static_cast<unsigned short>(1u << area);
  }
  return nullptr;
}

// Packs the meshes into one Detour tile.
const char* WriteTile(const rcConfig& cfg, const NavMeshBuildSettings& st, const rcPolyMesh& pmesh,
                      const rcPolyMeshDetail& dmesh, std::vector<uint8_t>& out) {
  // Zeroed, so whatever is not set below stays 0: tile position 0, 0 and no off-mesh connections.
  dtNavMeshCreateParams p{};
  p.verts = pmesh.verts;
  p.vertCount = pmesh.nverts;
  p.polys = pmesh.polys;
  p.polyAreas = pmesh.areas;
  p.polyFlags = pmesh.flags;
  p.polyCount = pmesh.npolys;
  p.nvp = pmesh.nvp;
  p.detailMeshes = dmesh.meshes;
  p.detailVerts = dmesh.verts;
  p.detailVertsCount = dmesh.nverts;
  p.detailTris = dmesh.tris;
  p.detailTriCount = dmesh.ntris;
  // The agent sizes go in as world units from the settings, not as the cell counts in cfg.
  p.walkableHeight = st.agentHeight;
  p.walkableRadius = st.agentRadius;
  p.walkableClimb = st.agentMaxClimb;
  std::copy(pmesh.bmin, pmesh.bmin + 3, p.bmin);
  std::copy(pmesh.bmax, pmesh.bmax + 3, p.bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  // The bounding volume tree lets queries find nearby polygons without testing each one in the
  // tile.
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size) || !data || size <= 0) return "tile data";
  // Detour allocated the buffer, so it is copied out and released with Detour's own dtFree.
  out.assign(data, data + size);
  dtFree(data);
  return nullptr;
}

}  // namespace

bool NavMeshBuilder::Build(const NavMeshBuildInput& in, const NavMeshBuildSettings& st, std::vector<uint8_t>* out,
                           std::string* error) {
  auto fail = [&](const char* m) {
    if (error) *error = m;
    return false;
  };
  if (!out) return fail("no output");
  // Cleared before any check, so a failed build leaves no stale tile in the output.
  out->clear();
  std::vector<float> verts;
  rcConfig cfg{};
  // False switches off Recast's logging and timers; failures are reported through the returned
  // reasons instead.
  rcContext ctx(false);
  Heightfield hf;
  PolyMesh pmesh;
  Detail dmesh;
  const char* failure = CheckInput(in, st, verts);
  if (!failure) failure = MakeConfig(st, verts, cfg);
  if (!failure) failure = Rasterize(ctx, cfg, in, verts, hf);
  if (!failure) failure = BuildPolygons(ctx, cfg, hf, pmesh, dmesh);
  // Dereferencing the meshes relies on the chain: they are sure to exist only after BuildPolygons
  // has succeeded.
  if (!failure) failure = WriteTile(cfg, st, *pmesh, *dmesh, *out);
  if (failure) return fail(failure);
  if (error) error->clear();
  return true;
}

}  // namespace engine::nav
