// SceneInfo: the runtime height grid of the current map. Cell (i, j) (column, row) lies at
// (topLeft.x + guidSize * i, height, topLeft.z - guidSize * j); the cell of a position rounds
// the plain offsets from topLeft (half up), without the grid size and the -z direction.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "world/GameMaps.h"

namespace VelGame {

struct WalkInfo {
  float posY = 0.0f;
  bool walkable = false;
};

struct NPCInfo {
  int id = 0;
  engine::Vector3 pos{0, 0, 0};
  engine::Quaternion rotation = engine::Quaternion::identity();
};

struct MonsterInfo {
  int id = 0;
  int level = 0;
  int num = 0;
  engine::Vector3 pos{0, 0, 0};
};

struct ScenePortalInfo {
  int id = 0;
  int tomap = 0;
  int toIndex = 0;
  engine::Vector3 pos{0, 0, 0};
};

class SceneInfo {
 public:
  // Most cells a height asset may describe (keeps a hostile asset from exhausting memory).
  static constexpr long long kMaxCells = 16LL * 1024 * 1024;

  int SceneHeight = 100;
  int SceneWidth = 100;
  std::shared_ptr<std::vector<AreaSetting>> areainfo;  // null until an asset is applied
  engine::Vector3 topLeft{0, 0, 0};
  float guidSize = 1.0f;
  std::shared_ptr<std::map<int, NPCInfo>> NPC_Info;
  std::shared_ptr<std::map<int, MonsterInfo>> Monster_Info;
  std::shared_ptr<std::map<int, ScenePortalInfo>> Portal_Info;
  bool bInit = false;

  // Fills the grid from the asset. The dimensions must be non-negative with at most kMaxCells
  // cells, the grid size and corner finite, and the height list must hold a height for every
  // cell; otherwise an error line is written, the previous grid is kept and the result is false.
  bool Init(const SceneInfo_Clinet& cinfo);
  bool Init(const std::shared_ptr<SceneInfo_Clinet>& cinfo);
  // Does nothing.
  bool Init(const std::string& name);

  float GetPosX(int i) const;
  float GetPosZ(int j) const;
  // Outside the grid: (0,0,0) and the error line "i,j is error: i,j".
  engine::Vector3 GetPos(int i, int j) const;
  float GetY(int i, int j) const;
  // A non-finite coordinate gives -1 (outside the grid).
  int GetI(const engine::Vector3& pos) const;
  int GetJ(const engine::Vector3& pos) const;
  void GetIndex(const engine::Vector3& pos, int& i, int& j) const;
  float GetY(const engine::Vector3& pos) const;
  engine::Vector3 GetRealVec(float x, float z) const;
  bool CanWalk(int i, int j) const;
  // Unknown id: (0,0,0) and the warning "This Map No NPC id".
  engine::Vector3 GetNPCByID(int id) const;
  // Unknown id: a record of zeros and the warning "This Map No portal id".
  ScenePortalInfo GetPortalByID(int id) const;

  bool IsOutside(int i, int j) const { return i < 0 || i >= SceneWidth || j < 0 || j >= SceneHeight; }

 private:
  const WalkInfo* Cell(int i, int j) const;
  // Cells by column then row: (i, j) at i * cellRows_ + j.
  std::vector<WalkInfo> walkInfo_;
  int cellColumns_ = 0;
  int cellRows_ = 0;
};

}  // namespace VelGame
