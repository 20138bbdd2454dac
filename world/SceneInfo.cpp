/*
 * Turns a map asset's height list into a grid and answers lookups by cell or by position. Init
 * checks the asset first and replaces the stored grid only when all checks pass. Height and
 * walkability lookups end in Cell, whose null result outside the grid becomes height 0 or false; a
 * position is first turned into a cell index by GetI and GetJ. NPC and portal records come from
 * separate maps that Init does not fill.
 */
#include "world/SceneInfo.h"

#include <cmath>

#include "core/Helper.h"
#include "core/LOG.h"

namespace VelGame {

namespace {
bool Finite(float v) { return std::isfinite(v); }
}  // namespace

bool SceneInfo::Init(const SceneInfo_Clinet& cinfo) {
  const WalkSetting_Clinet& w = cinfo.walkSetting;
  std::string bad;
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than a 32-bit int holds, so the
  // size test needs the 64-bit product.
  long long cells = static_cast<long long>(w.SceneWidth) * static_cast<long long>(w.SceneHeight);
  // Signs are tested first because -2 x -3 would pass the later tests as 6 cells.
  if (w.SceneWidth < 0 || w.SceneHeight < 0) bad = "negative grid dimensions";
  else if (cells > kMaxCells) bad = "grid too large";
  else if (static_cast<long long>(w.HeightInfo.size()) < cells) bad = "height list shorter than the grid";
  else if (!Finite(w.GridSize) || !Finite(w.TopLeft_X) || !Finite(w.TopLeft_Y) || !Finite(w.TopLeft_Z))
    bad = "non-finite grid size or corner";
  if (!bad.empty()) {
    VelHelper::LOG::LogError("height grid rejected: " + bad + " (" + std::to_string(w.SceneWidth) + "x" +
                             std::to_string(w.SceneHeight) + ", " + std::to_string(w.HeightInfo.size()) +
                             " heights)");
    return false;
  }
  bInit = true;
  SceneHeight = w.SceneHeight;
  SceneWidth = w.SceneWidth;
  std::vector<WalkInfo> grid(static_cast<size_t>(cells));
  // The asset lists heights row by row, the grid stores them column by column. With width 3 and
  // height 2, cell (1, 0) is read from 0 * 3 + 1 = 1 and written to 1 * 2 + 0 = 2.
  for (int j = 0; j < SceneHeight; ++j)
    for (int i = 0; i < SceneWidth; ++i)
      grid[static_cast<size_t>(i) * static_cast<size_t>(SceneHeight) + static_cast<size_t>(j)].posY =
          w.HeightInfo[static_cast<size_t>(j) * static_cast<size_t>(SceneWidth) + static_cast<size_t>(i)];
  walkInfo_ = std::move(grid);
  cellColumns_ = SceneWidth;
  cellRows_ = SceneHeight;
  guidSize = w.GridSize;
  topLeft = engine::Vector3(w.TopLeft_X, w.TopLeft_Y, w.TopLeft_Z);
  areainfo = cinfo.areaSetting;
  return true;
}

bool SceneInfo::Init(const std::shared_ptr<SceneInfo_Clinet>& cinfo) {
  if (!cinfo) {
    VelHelper::LOG::LogError("height grid rejected: no asset");
    return false;
  }
  return Init(*cinfo);
}

bool SceneInfo::Init(const std::string&) { return true; }

const WalkInfo* SceneInfo::Cell(int i, int j) const {
  // The header fields are public (scripts may change them); the cells keep their own size.
  if (IsOutside(i, j) || i >= cellColumns_ || j >= cellRows_) return nullptr;
  return &walkInfo_[static_cast<size_t>(i) * static_cast<size_t>(cellRows_) + static_cast<size_t>(j)];
}

float SceneInfo::GetPosX(int i) const { return guidSize * static_cast<float>(i) + topLeft.x; }
// z falls as j grows: with guidSize 2 and topLeft.z 50, row 3 lies at 44. The widening lets even
// the smallest int be negated.
float SceneInfo::GetPosZ(int j) const { return guidSize * static_cast<float>(-static_cast<long long>(j)) + topLeft.z; }

engine::Vector3 SceneInfo::GetPos(int i, int j) const {
  if (IsOutside(i, j)) {
    VelHelper::LOG::LogError("i,j is error: " + std::to_string(i) + "," + std::to_string(j));
    return engine::Vector3(0, 0, 0);
  }
  // Null here means the public dimensions were raised above the stored ones; the height is then 0
  // and no error is logged.
  const WalkInfo* c = Cell(i, j);
  return engine::Vector3(GetPosX(i), c ? c->posY : 0.0f, GetPosZ(j));
}

float SceneInfo::GetY(int i, int j) const {
  const WalkInfo* c = Cell(i, j);
  return c ? c->posY : 0.0f;
}

int SceneInfo::GetI(const engine::Vector3& pos) const {
  float d = pos.x - topLeft.x;
  // Testing the difference also catches a non-finite topLeft and a subtraction that overflows.
  if (!Finite(d)) return -1;
  return VelHelper::Helper::DoubleToInt(static_cast<double>(d));
}

int SceneInfo::GetJ(const engine::Vector3& pos) const {
  float d = pos.z - topLeft.z;
  if (!Finite(d)) return -1;
  return VelHelper::Helper::DoubleToInt(static_cast<double>(d));
}

void SceneInfo::GetIndex(const engine::Vector3& pos, int& i, int& j) const {
  i = GetI(pos);
  j = GetJ(pos);
}

float SceneInfo::GetY(const engine::Vector3& pos) const { return GetY(GetI(pos), GetJ(pos)); }

engine::Vector3 SceneInfo::GetRealVec(float x, float z) const {
  return engine::Vector3(x, GetY(engine::Vector3(x, 0, z)), z);
}

bool SceneInfo::CanWalk(int i, int j) const {
  const WalkInfo* c = Cell(i, j);
  return c ? c->walkable : false;
}

engine::Vector3 SceneInfo::GetNPCByID(int id) const {
  // A map that was never set and an id that is not in it end in the same warning.
  if (NPC_Info) {
    auto it = NPC_Info->find(id);
    if (it != NPC_Info->end()) return it->second.pos;
  }
  VelHelper::LOG::LogWarning("This Map No NPC " + std::to_string(id));
  return engine::Vector3(0, 0, 0);
}

ScenePortalInfo SceneInfo::GetPortalByID(int id) const {
  if (Portal_Info) {
    auto it = Portal_Info->find(id);
    if (it != Portal_Info->end()) return it->second;
  }
  VelHelper::LOG::LogWarning("This Map No portal " + std::to_string(id));
  return ScenePortalInfo{};
}

}  // namespace VelGame
