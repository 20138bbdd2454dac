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

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, Free<rcHeightfield, rcFreeHeightField>>;
using Compact = std::unique_ptr<rcCompactHeightfield, Free<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using Contours = std::unique_ptr<rcContourSet, Free<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, Free<rcPolyMesh, rcFreePolyMesh>>;
using Detail = std::unique_ptr<rcPolyMeshDetail, Free<rcPolyMeshDetail, rcFreePolyMeshDetail>>;

bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

void NavMeshBuildInput::AddQuad(const Vector3& c, float sx, float sz, int area) {
  int base = static_cast<int>(vertices.size());
  float hx = sx * 0.5f, hz = sz * 0.5f;
  vertices.push_back({c.x - hx, c.y, c.z - hz});
  vertices.push_back({c.x - hx, c.y, c.z + hz});
  vertices.push_back({c.x + hx, c.y, c.z + hz});
  vertices.push_back({c.x + hx, c.y, c.z - hz});
  for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + i);
  if (!areas.empty() || area != 0) {
    areas.resize(indices.size() / 3 - 2, 0);
    areas.push_back(area);
    areas.push_back(area);
  }
}

void NavMeshBuildInput::AddBox(const Vector3& c, const Vector3& s, int area) {
  int base = static_cast<int>(vertices.size());
  Vector3 h = s * 0.5f;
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
    areas.resize(before, 0);
    areas.resize(indices.size() / 3, area);
  }
}

bool NavMeshBuilder::Build(const NavMeshBuildInput& in, const NavMeshBuildSettings& st, std::vector<uint8_t>* out,
                           std::string* error) {
  auto fail = [&](const char* m) {
    if (error) *error = m;
    return false;
  };
  if (!out) return fail("no output");
  out->clear();
  const size_t nt = in.indices.size() / 3;
  if (in.vertices.empty() || nt == 0 || in.indices.size() % 3 != 0) return fail("no triangles");
  if (in.vertices.size() > (1u << 24) || nt > (1u << 24)) return fail("mesh too large");
  if (!in.areas.empty() && in.areas.size() != nt) return fail("area count does not match the triangles");
  for (int i : in.indices)
    if (i < 0 || static_cast<size_t>(i) >= in.vertices.size()) return fail("index out of range");
  for (int a : in.areas)
    if (a != NavMeshBuildInput::kNotWalkable && (a < 0 || a > 15)) return fail("area out of range (0..15)");
  std::vector<float> verts;
  verts.reserve(in.vertices.size() * 3);
  for (auto& v : in.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return fail("vertex not finite");
    verts.insert(verts.end(), {v.x, v.y, v.z});
  }
  if (!Positive(st.cellSize) || !Positive(st.cellHeight) || !Positive(st.agentHeight) ||
      !std::isfinite(st.agentRadius) || st.agentRadius < 0 || !std::isfinite(st.agentMaxClimb) ||
      st.agentMaxClimb < 0 || st.vertsPerPoly < 3 || st.vertsPerPoly > DT_VERTS_PER_POLYGON)
    return fail("bad build settings");

  rcConfig cfg{};
  cfg.cs = st.cellSize;
  cfg.ch = st.cellHeight;
  cfg.walkableSlopeAngle = std::clamp(st.agentMaxSlope, 0.0f, 90.0f);
  cfg.walkableHeight = static_cast<int>(std::ceil(st.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(st.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(st.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(st.edgeMaxLen / cfg.cs);
  cfg.maxSimplificationError = st.edgeMaxError;
  cfg.minRegionArea = static_cast<int>(st.regionMinSize * st.regionMinSize);
  cfg.mergeRegionArea = static_cast<int>(st.regionMergeSize * st.regionMergeSize);
  cfg.maxVertsPerPoly = st.vertsPerPoly;
  cfg.detailSampleDist = st.detailSampleDist < 0.9f ? 0.0f : cfg.cs * st.detailSampleDist;
  cfg.detailSampleMaxError = cfg.ch * st.detailSampleMaxError;
  const int nv = static_cast<int>(in.vertices.size());
  rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width <= 0 || cfg.height <= 0 || static_cast<int64_t>(cfg.width) * cfg.height > (1 << 26))
    return fail("grid too large for the cell size");

  rcContext ctx(false);
  Heightfield hf(rcAllocHeightfield());
  if (!hf || !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("heightfield");
  std::vector<unsigned char> triAreas(nt, RC_NULL_AREA);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, in.indices.data(), static_cast<int>(nt),
                          triAreas.data());
  // Recast area ids: 0 blocks, area a is stored as a + 1.
  for (size_t i = 0; i < nt; ++i) {
    if (triAreas[i] == RC_NULL_AREA) continue;
    int a = in.areas.empty() ? 0 : in.areas[i];
    triAreas[i] = a == NavMeshBuildInput::kNotWalkable ? RC_NULL_AREA : static_cast<unsigned char>(a + 1);
  }
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, in.indices.data(), triAreas.data(), static_cast<int>(nt), *hf,
                            cfg.walkableClimb))
    return fail("rasterize");
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

  Compact chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf))
    return fail("compact heightfield");
  hf.reset();
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return fail("erode");
  if (!rcBuildDistanceField(&ctx, *chf)) return fail("distance field");
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return fail("regions");
  Contours cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
    return fail("contours");
  PolyMesh pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return fail("polygon mesh");
  Detail dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return fail("detail mesh");
  if (pmesh->npolys <= 0) return fail("nothing walkable");
  if (pmesh->nverts >= 0xffff) return fail("too many vertices for one tile");
  for (int i = 0; i < pmesh->npolys; ++i) {
    int a = pmesh->areas[i];
    int area = a >= 1 && a <= 16 ? a - 1 : 0;
    pmesh->areas[i] = static_cast<unsigned char>(area);
    pmesh->flags[i] = static_cast<unsigned short>(1u << area);
  }

  dtNavMeshCreateParams p{};
  p.verts = pmesh->verts;
  p.vertCount = pmesh->nverts;
  p.polys = pmesh->polys;
  p.polyAreas = pmesh->areas;
  p.polyFlags = pmesh->flags;
  p.polyCount = pmesh->npolys;
  p.nvp = pmesh->nvp;
  p.detailMeshes = dmesh->meshes;
  p.detailVerts = dmesh->verts;
  p.detailVertsCount = dmesh->nverts;
  p.detailTris = dmesh->tris;
  p.detailTriCount = dmesh->ntris;
  p.walkableHeight = st.agentHeight;
  p.walkableRadius = st.agentRadius;
  p.walkableClimb = st.agentMaxClimb;
  std::copy(pmesh->bmin, pmesh->bmin + 3, p.bmin);
  std::copy(pmesh->bmax, pmesh->bmax + 3, p.bmax);
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  if (!dtCreateNavMeshData(&p, &data, &size) || !data || size <= 0) return fail("tile data");
  out->assign(data, data + size);
  dtFree(data);
  if (error) error->clear();
  return true;
}

}  // namespace engine::nav
