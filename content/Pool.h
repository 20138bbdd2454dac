// Pool: the object pool of one template, on a scene object of the pool's name under the root
// "Pools". Copies are named pool name + "@" + a number; idle copies are inactive children of
// the pool object and are handed out inactive (the borrower activates and places them).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"

namespace VelGame {

class Pool : public engine::Component {
 public:
  static constexpr float maxLastTime = 420.0f;

  std::vector<engine::Ref<engine::SceneObject>> freeObjs;  // index 0 is handed out next
  int totalCount = 0;
  std::string pName;
  bool DestroyOnLoad = false;
  float lastTime = maxLastTime;

  // Fills the pool from a live template object: an inactive template copy under the pool and
  // `count` inactive copies numbered 0..count-1.
  void Init(const std::string& name, engine::SceneObject* o, int count, bool bDestroyOnLoad);
  // The same from an object template of a package.
  void Init(const std::string& name, std::shared_ptr<engine::Template> tmpl, int count, bool bDestroyOnLoad);

  // One idle copy (still inactive); a copy destroyed while idle is skipped; when none is idle
  // a new one numbered totalCount is made. Resets the idle timer. Null after DestroyMe.
  engine::SceneObject* GetObject();
  // Takes a copy back: under the pool, scale one, inactive, first in the free list. A copy
  // already in the free list is left as it is.
  void BackPool(engine::SceneObject* obj);
  // DestroyMe when the pool is temporary.
  void TryClear();
  // Destroys the pool object (idle copies and template copy with it), clears the free list and
  // leaves the registry at once.
  void DestroyMe();
  bool destroyed() const { return destroyed_; }

  engine::SceneObject* templateCopy() const { return templateCopy_.Get(); }

  // The idle timer of temporary pools.
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void Fill(const std::string& name, int count);
  engine::Ref<engine::SceneObject> MakeCopy(int number);

  std::shared_ptr<engine::Template> template_;  // set when filled from a package template
  engine::Ref<engine::SceneObject> templateCopy_;
  engine::Ref<engine::Transform> parent_;
  bool destroyed_ = false;
};

}  // namespace VelGame
