// ObjectManager (manager BaseObject 10): the registry of live world objects, the local player
// (the main player) and the selected target, creation of world objects on the pooled empty
// template "empobj", and, once per physics step, the area sweep around the main player: it
// tells the scripts (module BaseObjectCtrl) which objects have left the area and, in batches,
// which roles to request or re-query from the server. It never destroys an object itself.
// Main thread only.
//
// The registry keeps registration order (the sweep walks it in that order, and a lookup returns
// the first registered live match) with a hash index from (type, id) to the entries, so lookups
// do not walk the list. Destroyed objects stay registered until the scripts remove them, and
// every lookup and the sweep skip them.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lua.hpp>

#include "core/Manager.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "world/BaseObject.h"

namespace VelGame {

// How the scripts ask for a world object to be made (used only by the scripts).
// Spelling kept: the scripts use Unknow.
enum class CreateType : int32_t { Unknow = 0, ChoosePlayer = 1, CreatePlayer = 2, NormalUse = 3, CreateTransferPlayer = 4 };

// A role by type (an ObjectType value) and id.
struct AroundRole {
  uint32_t type = 0;
  uint32_t id = 0;
  AroundRole() = default;
  AroundRole(uint32_t rType, uint32_t rID) : type(rType), id(rID) {}
  bool Equals(const AroundRole& other) const { return type == other.type && id == other.id; }
  bool operator==(const AroundRole& other) const { return Equals(other); }
  uint64_t Key() const { return (static_cast<uint64_t>(type) << 32) | id; }
};

class ObjectManager : public Manager {
 public:
  enum class GRID_TYPE : int8_t { GRID_1X1 = 0, GRID_3X3 = 1 };

  static constexpr int kDefaultCell = 10;
  static constexpr size_t kBatchMax = 20;
  static constexpr uint64_t kQueueBatchMs = 300;
  static constexpr uint64_t kStaleBatchMs = 5000;
  static constexpr const char* kEmptyTemplate = "empobj";

  // The selected target (0 = nothing selected); read by the world objects.
  static inline uint32_t CurSelectType = 0;
  static inline uint32_t CurSelectID = 0;

  // Cell size of the sweep along world x and z. Spelling kept: nAreaHigth is the scripts' name.
  int nAreaWidth = kDefaultCell;
  int nAreaHigth = kDefaultCell;
  // Server-clock milliseconds of the last queue batch and of the last stale-role batch.
  uint64_t m_looptime_300 = 0;
  uint64_t m_looptime_5000 = 0;
  // Roles the scripts listed for the main player's own cell and for the 3 x 3 block.
  std::vector<AroundRole> RoleListOne;
  std::vector<AroundRole> RoleListThree;

  // Both cell sizes 10, both batch times the current server clock.
  ObjectManager();

  // ---- Creation. The pool "empobj" lends the root; a new BaseObject is added and initialised.
  // Registered, under "DynamicObject"; an object of that type and id already registered is
  // returned instead.
  BaseObject* CreateBaseObject(uint32_t Type, uint32_t ID);
  // The same check; under the cut-scene root, keeping its world placement; not registered.
  BaseObject* CreateBaseObjectWithMovie(uint32_t Type, uint32_t ID);
  // No check; under "DynamicObject", keeping its world placement; not registered.
  BaseObject* CreateTemp(uint32_t Type, uint32_t ID);

  // ---- Registry.
  // Appends; an object already registered is ignored.
  void AddRole(BaseObject* bo);
  // Note the order, id first. Removes the first registered entry of that type and id (a
  // destroyed one too); the object itself is not touched.
  void DeletRole(uint32_t id, uint32_t type);
  // The first registered live object of that type and id; else an error line and null.
  BaseObject* GetRole(uint32_t uType, uint32_t uID) const;
  bool HasRole(uint32_t uType, uint32_t uID) const;
  // Empties the registry and both role lists; the queue, the main player and the selection stay.
  void RemoveAll();
  // The main player; a destroyed one reads as none.
  BaseObject* GetMainPlayer() const { return MainPlayer.Get(); }
  // The first registered live player-kind object (100 or 200) with that id; no match: unchanged.
  void SetMainPlayer(uint32_t ID);
  void SetCurSelectObj(uint32_t rType, uint32_t rID);
  // The registered live object of type 100 nearest to the point (3D, only below 999), or null.
  BaseObject* FindPlayerNearAIMonster(const engine::Vector3& mPos) const;
  // Number of registry entries (destroyed ones included).
  size_t RoleCount() const { return roles_.size(); }

  // ---- Streaming requests.
  // Appends to RoleListThree for 1 or RoleListOne for 0 (other values: neither), and queues.
  void AddInRoleListByType(int8_t type, uint32_t rType, uint32_t rID);
  // Queues the role unless an equal one is queued.
  void AddInQuestRoleList(const AroundRole& data);
  void ClearRoleListByType(int8_t type);
  // Both batch times 0: the next sweep with a non-empty queue runs both batches.
  void ClearLoopTime();
  // The BaseObject on `obj`, for world taps.
  bool WorldObjectOf(const engine::SceneObject* obj, WorldObjectFacts* facts) const override;
  size_t QueuedRoleCount() const { return questQueue_.size(); }

  // ---- The sweep, once per physics step.
  void Loop();
  void FixedUpdate() override { Loop(); }

  // Cell index of a coordinate: truncated toward zero, then divided by the cell size (toward
  // zero). A cell size of 0 or below gives cell 0; coordinates beyond the int range (infinities
  // too) are clamped to it and a non-number counts as 0.
  static int64_t CellOf(float coordinate, int cellSize);
  // A sweep candidate: a player kind that is neither the main player nor a special model, or
  // any other kind except a client-AI monster.
  static bool IsSweepCandidate(const BaseObject& o);

  // The cut-scene controller as the sweep and creation see it; installed by its owner. Without
  // it no cut-scene runs and the cut-scene root is none.
  struct CutSceneLink {
    std::function<bool()> running;
    std::function<engine::SceneObject*()> root;
  };
  static CutSceneLink& CutScene();

  // Called by BaseObject when a registered object's type or id changes.
  void OnIdentityChanged(BaseObject& bo);

 private:
  struct Entry {
    engine::Ref<BaseObject> obj;
    uint32_t type = 0;
    uint32_t id = 0;
    uint64_t seq = 0;  // registration order
  };
  using EntryList = std::list<Entry>;
  using EntryIt = EntryList::iterator;

  BaseObject* FirstLive(uint64_t key, uint64_t* seq = nullptr) const;
  // A pooled "empobj" root, active, with a new initialised BaseObject, under `parent`.
  BaseObject* MakeObject(uint32_t Type, uint32_t ID, engine::SceneObject* parent, bool keepWorld);
  void Register(BaseObject* bo);
  void Unindex(EntryIt it);
  bool Listed(const AroundRole& r) const;
  void CountListed(const AroundRole& r, int delta);
  void RunBatches();

  engine::Ref<BaseObject> MainPlayer;
  EntryList roles_;                                          // AllRoleList, in registration order
  std::unordered_map<uint64_t, std::vector<EntryIt>> byKey_;  // (type, id) -> entries in order
  std::unordered_map<uint64_t, EntryIt> byObject_;            // object handle -> its entry
  uint64_t nextSeq_ = 0;
  std::vector<AroundRole> m_DelRoleList;                      // sweep notes, empty between steps
  std::deque<AroundRole> questQueue_;                         // m_QuestRoleList
  std::unordered_set<uint64_t> questKeys_;                    // what the queue holds
  std::unordered_map<uint64_t, int> listedCount_;             // entries of RoleListOne + RoleListThree
};

// Registers the world objects' component types and script bindings (binder "world.objects"),
// and tells the scene's trigger volumes which collider is the local player's (the root of the
// world object that IsMain).
void RegisterWorldObjects();
// The binder itself: BaseObject, ObjectManager and their records and enums (Manager bound first).
void BindWorldObjects(lua_State* L);

}  // namespace VelGame
