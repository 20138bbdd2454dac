/*
 * Tracks the world objects the game knows about and decides which of them the scripts should drop,
 * request or query again. Entries live in one list, while byKey_ and byObject_ hold iterators into
 * it, so every change to an entry has to keep the three in step. Requested roles wait in a queue
 * without duplicates. Each physics step Loop first reports objects outside the main player's 3 x 3
 * block of cells, then lets RunBatches turn waiting roles into one text for the scripts.
 */
#include "world/ObjectManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "content/DataManager.h"
#include "content/ResourceManager.h"
#include "core/Helper.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "engine/SceneObject.h"
#include "world/WorldScriptCalls.h"

namespace VelGame {

namespace {

using engine::Vector3;
using VelHelper::LOG;

engine::lua::NamedFunction& DelRoleFn() {
  static engine::lua::NamedFunction f("BaseObjectCtrl", "DelRole");
  return f;
}
engine::lua::NamedFunction& ShepQuestRoleFn() {
  static engine::lua::NamedFunction f("BaseObjectCtrl", "ShepQuestRole");
  return f;
}

// Puts the type in the high 32 bits, so type 100 with id 7 becomes 100 * 2^32 + 7 and no two pairs
// share a key. The cast comes first because shifting a 32-bit value by 32 is undefined.
uint64_t KeyOf(uint32_t type, uint32_t id) { return (static_cast<uint64_t>(type) << 32) | id; }

}  // namespace

// Built on first use, so the callbacks can be installed whatever the order of static
// initialisation. Both start empty, and callers test each one before calling it.
ObjectManager::CutSceneLink& ObjectManager::CutScene() {
  static CutSceneLink link;
  return link;
}

ObjectManager::ObjectManager() {
  // Starting from the current time makes the first batches wait out their full intervals unless
  // ClearLoopTime is called.
  m_looptime_300 = Global::ServerTime();
  m_looptime_5000 = m_looptime_300;
}

// ---- Creation -------------------------------------------------------------------------------

BaseObject* ObjectManager::MakeObject(uint32_t Type, uint32_t ID, engine::SceneObject* parent, bool keepWorld) {
  ResourceManager* res = Manager::ResMgr();
  engine::SceneObject* obj =
      res ? res->GetPoolObjct(kEmptyTemplate, static_cast<int>(VelHelper::AssetType::Object), true) : nullptr;
  if (!obj) return nullptr;
  obj->SetActive(true);
  obj->transform()->SetParent(parent ? parent->transform() : nullptr, keepWorld);
  BaseObject* bo = obj->AddComponent<BaseObject>();
  // Type and id must be set before CreateBaseObject calls Register, which copies them into the
  // entry and its key.
  bo->Init(ID, static_cast<ObjectType>(Type));
  return bo;
}

BaseObject* ObjectManager::CreateBaseObject(uint32_t Type, uint32_t ID) {
  if (BaseObject* found = FirstLive(KeyOf(Type, ID))) return found;
  DataManager* data = Manager::DataMgr();
  BaseObject* bo = MakeObject(Type, ID, data ? data->DynamicObject.Get() : nullptr, false);
  if (bo) Register(bo);
  return bo;
}

BaseObject* ObjectManager::CreateBaseObjectWithMovie(uint32_t Type, uint32_t ID) {
  // The object made below is not registered, so two calls for a pair missing from the registry
  // make two objects.
  if (BaseObject* found = FirstLive(KeyOf(Type, ID))) return found;
  return MakeObject(Type, ID, CutScene().root ? CutScene().root() : nullptr, true);
}

BaseObject* ObjectManager::CreateTemp(uint32_t Type, uint32_t ID) {
  DataManager* data = Manager::DataMgr();
  return MakeObject(Type, ID, data ? data->DynamicObject.Get() : nullptr, true);
}

// ---- Registry -------------------------------------------------------------------------------

void ObjectManager::Register(BaseObject* bo) {
  const engine::Ref<BaseObject> ref(bo);
  // The sequence number is not reset by RemoveAll, so a later entry has a higher number than any
  // earlier one.
  roles_.push_back({ref, static_cast<uint32_t>(bo->Type()), bo->ID(), nextSeq_++});
  EntryIt it = std::prev(roles_.end());
  // Iterators of a std::list stay valid while other entries come and go, which lets both indexes
  // store them.
  byKey_[KeyOf(it->type, it->id)].push_back(it);
  byObject_[ref.Key()] = it;
}

void ObjectManager::AddRole(BaseObject* bo) {
  // The check is by object, not by type and id: two different objects with the same pair both get
  // an entry.
  if (!bo || byObject_.count(engine::Ref<BaseObject>(bo).Key())) return;
  Register(bo);
}

// Finds the key from the type and id stored in the entry, so it has to run before either is
// changed.
void ObjectManager::Unindex(EntryIt it) {
  auto k = byKey_.find(KeyOf(it->type, it->id));
  if (k != byKey_.end()) {
    std::erase(k->second, it);
    if (k->second.empty()) byKey_.erase(k);
  }
}

void ObjectManager::DeletRole(uint32_t id, uint32_t type) {
  auto k = byKey_.find(KeyOf(type, id));
  if (k == byKey_.end() || k->second.empty()) return;
  // The iterator is copied first because Unindex may erase the list that k points to. The entry
  // itself goes last, since the steps before still read its fields.
  EntryIt it = k->second.front();
  Unindex(it);
  byObject_.erase(it->obj.Key());
  roles_.erase(it);
}

// Walks the entries of one key in registration order and passes over destroyed objects. With entry
// 3 destroyed and entry 8 live, it returns the object of entry 8 and sets seq to 8. Without a
// match seq keeps its value.
BaseObject* ObjectManager::FirstLive(uint64_t key, uint64_t* seq) const {
  auto k = byKey_.find(key);
  if (k == byKey_.end()) return nullptr;
  for (EntryIt it : k->second)
    if (BaseObject* bo = it->obj.Get()) {
      if (seq) *seq = it->seq;
      return bo;
    }
  return nullptr;
}

BaseObject* ObjectManager::GetRole(uint32_t uType, uint32_t uID) const {
  if (BaseObject* bo = FirstLive(KeyOf(uType, uID))) return bo;
  if (LOG::UseError()) LOG::LogError("not found this role:" + std::to_string(uID) + " type:" + std::to_string(uType));
  return nullptr;
}

// Asks without the error line of GetRole, because for RunBatches an absent role is the normal
// case.
bool ObjectManager::HasRole(uint32_t uType, uint32_t uID) const { return FirstLive(KeyOf(uType, uID)) != nullptr; }

void ObjectManager::RemoveAll() {
  roles_.clear();
  byKey_.clear();
  byObject_.clear();
  RoleListOne.clear();
  RoleListThree.clear();
  // These counts describe the two lists cleared above, so they have to be emptied with them.
  listedCount_.clear();
}

void ObjectManager::SetMainPlayer(uint32_t ID) {
  uint64_t seqPlayer = 0, seqAI = 0;
  BaseObject* player = FirstLive(KeyOf(static_cast<uint32_t>(ObjectType::NTYPE_PLAYER), ID), &seqPlayer);
  BaseObject* ai = FirstLive(KeyOf(static_cast<uint32_t>(ObjectType::NTYPE_AI_PLAYER), ID), &seqAI);
  // Both player kinds can hold the same id, and the lower sequence number wins: a player at 5
  // loses to an AI player at 2.
  BaseObject* first = player && (!ai || seqPlayer < seqAI) ? player : ai;
  if (first) MainPlayer = first;
}

void ObjectManager::SetCurSelectObj(uint32_t rType, uint32_t rID) {
  CurSelectType = rType;
  CurSelectID = rID;
}

BaseObject* ObjectManager::FindPlayerNearAIMonster(const Vector3& mPos) const {
  BaseObject* best = nullptr;
  float bestDistance = 999.0f;
  for (const Entry& e : roles_) {
    if (e.type != static_cast<uint32_t>(ObjectType::NTYPE_PLAYER)) continue;
    BaseObject* bo = e.obj.Get();
    if (!bo) continue;
    const float d = Vector3::Distance(bo->transform()->position(), mPos);
    // The strict comparison keeps the player registered first when two are equally near.
    if (d < bestDistance) {
      bestDistance = d;
      best = bo;
    }
  }
  return best;
}

void ObjectManager::OnIdentityChanged(BaseObject& bo) {
  auto found = byObject_.find(engine::Ref<BaseObject>(&bo).Key());
  if (found == byObject_.end()) return;
  EntryIt it = found->second;
  Unindex(it);  // under the pair it was indexed by
  it->type = static_cast<uint32_t>(bo.Type());
  it->id = bo.ID();
  // Keep the index in registration order.
  std::vector<EntryIt>& list = byKey_[KeyOf(it->type, it->id)];
  // The entry keeps its old sequence number, so 5 goes between 2 and 9 and FirstLive still sees
  // the order of registration.
  auto pos = std::find_if(list.begin(), list.end(), [&](EntryIt other) { return other->seq > it->seq; });
  list.insert(pos, it);
}

// ---- Streaming requests ---------------------------------------------------------------------

void ObjectManager::CountListed(const AroundRole& r, int delta) {
  // A role in both lists counts 2, and clearing one list leaves 1. The record is erased at zero
  // because Listed tests only whether it exists.
  int& n = listedCount_[r.Key()];
  n += delta;
  if (n <= 0) listedCount_.erase(r.Key());
}

bool ObjectManager::Listed(const AroundRole& r) const { return listedCount_.count(r.Key()) != 0; }

void ObjectManager::AddInRoleListByType(int8_t type, uint32_t rType, uint32_t rID) {
  const AroundRole role(rType, rID);
  if (type == static_cast<int8_t>(GRID_TYPE::GRID_3X3)) {
    RoleListThree.push_back(role);
    CountListed(role, 1);
  } else if (type == static_cast<int8_t>(GRID_TYPE::GRID_1X1)) {
    RoleListOne.push_back(role);
    CountListed(role, 1);
  }
  AddInQuestRoleList(role);
}

void ObjectManager::AddInQuestRoleList(const AroundRole& data) {
  // The insert fails for a role already waiting. RunBatches removes the key as it takes the role
  // out, so the role can be queued again later.
  if (!questKeys_.insert(data.Key()).second) return;
  questQueue_.push_back(data);
}

void ObjectManager::ClearRoleListByType(int8_t type) {
  std::vector<AroundRole>* list = type == static_cast<int8_t>(GRID_TYPE::GRID_3X3)   ? &RoleListThree
                                  : type == static_cast<int8_t>(GRID_TYPE::GRID_1X1) ? &RoleListOne
                                                                                      : nullptr;
  if (!list) return;
  for (const AroundRole& r : *list) CountListed(r, -1);
  list->clear();
}

void ObjectManager::ClearLoopTime() {
  m_looptime_300 = 0;
  m_looptime_5000 = 0;
}

// ---- The sweep ------------------------------------------------------------------------------

int64_t ObjectManager::CellOf(float coordinate, int cellSize) {
  if (cellSize <= 0 || std::isnan(coordinate)) return 0;
  // Clamped before the conversion so that huge values stay defined.
  constexpr float lo = static_cast<float>(std::numeric_limits<int>::min());
  constexpr float hi = 2147483520.0f;  // the largest float below 2^31
  const int whole = coordinate <= lo ? std::numeric_limits<int>::min()
                    : coordinate >= hi ? std::numeric_limits<int>::max()
                                       : static_cast<int>(coordinate);
  // With cell size 10, 25.7 gives cell 2 and -25.7 gives -2. Both 9.9 and -9.9 give 0, so cell 0
  // spans twice the width of the others.
  return static_cast<int64_t>(whole) / cellSize;
}

bool ObjectManager::IsSweepCandidate(const BaseObject& o) {
  if (o.IsTypePlayer()) return !o.IsMain() && o.specialType == 0;
  return !(o.Type() == ObjectType::NTYPE_MONSTER && o.MonsterAI > 0);
}

void ObjectManager::Loop() {
  BaseObject* main = GetMainPlayer();
  if (!main || (CutScene().running && CutScene().running())) return;
  const Vector3 mp = main->transform()->position();
  const int64_t cx = CellOf(mp.x, nAreaWidth), cz = CellOf(mp.z, nAreaHigth);
  for (const Entry& e : roles_) {
    const BaseObject* o = e.obj.Get();
    if (!o || !IsSweepCandidate(*o)) continue;
    const Vector3 p = o->transform()->position();
    const int64_t dx = CellOf(p.x, nAreaWidth) - cx, dz = CellOf(p.z, nAreaHigth) - cz;
    // With cell size 10, a main player at x 34 is in cell 3; an object at 49 is one cell away and
    // stays, one at 55 is two away and is noted. Reporting waits until the walk is over, because a
    // script that removes a role would change the list being walked.
    if (dx > 1 || dx < -1 || dz > 1 || dz < -1) m_DelRoleList.emplace_back(static_cast<uint32_t>(o->Type()), o->ID());
  }
  if (!m_DelRoleList.empty()) {
    // Taken out first: a script error in a report leaves no notes behind for the next step.
    std::vector<AroundRole> notes;
    notes.swap(m_DelRoleList);
    for (const AroundRole& r : notes) world_scripts::Call(DelRoleFn(), r.type, r.id);
  }
  if (!questQueue_.empty()) RunBatches();
}

void ObjectManager::RunBatches() {
  std::vector<AroundRole> batch;
  const uint64_t now = Global::ServerTime();
  // Unsigned differences: a server clock that went backwards makes the batch due at once.
  if (now - m_looptime_300 > kQueueBatchMs) {
    m_looptime_300 = now;
    while (!questQueue_.empty() && batch.size() < kBatchMax) {
      const AroundRole head = questQueue_.front();
      questQueue_.pop_front();
      questKeys_.erase(head.Key());
      // A role that has appeared in the meantime leaves the queue without using one of the batch
      // places.
      if (!HasRole(head.type, head.id)) batch.push_back(head);
    }
  }
  if (now - m_looptime_5000 > kStaleBatchMs) {
    m_looptime_5000 = now;
    // Both parts share the limit of 20, so after 15 queued roles at most 5 unlisted ones are
    // added.
    for (auto it = roles_.begin(); it != roles_.end() && batch.size() < kBatchMax; ++it) {
      const BaseObject* o = it->obj.Get();
      if (!o || !IsSweepCandidate(*o)) continue;
      const AroundRole r(static_cast<uint32_t>(o->Type()), o->ID());
      if (!Listed(r)) batch.push_back(r);
    }
  }
  if (batch.empty()) return;
  std::string text;
  // Joins the roles into one string argument: type 100 id 7 and type 200 id 12 become
  // "100_7@200_12".
  for (const AroundRole& r : batch) {
    if (!text.empty()) text += '@';
    text += std::to_string(r.type);
    text += '_';
    text += std::to_string(r.id);
  }
  world_scripts::Call(ShepQuestRoleFn(), text);
}

}  // namespace VelGame
