#include "engine/Object.h"

#include <vector>

#include "engine/Runtime.h"

namespace engine {

namespace {
std::vector<uint32_t>& FreeSlots() {
  static std::vector<uint32_t> free;
  return free;
}
int g_nextInstanceId = 1;
}  // namespace

Object::Object() : instanceId_(g_nextInstanceId++) {
  auto& slots = detail::g_refSlots;
  auto& free = FreeSlots();
  if (!free.empty()) {
    refIndex_ = free.back();
    free.pop_back();
  } else {
    refIndex_ = static_cast<uint32_t>(slots.size());
    slots.push_back({});
  }
  slots[refIndex_].object = this;
  refGeneration_ = slots[refIndex_].generation;
}

Object::~Object() { ReleaseRef(); }

void Object::ReleaseRef() {
  if (refReleased_) return;
  refReleased_ = true;
  auto& s = detail::g_refSlots[refIndex_];
  s.object = nullptr;
  if (++s.generation == 0) s.generation = 1;  // generation 0 is the null handle's
  FreeSlots().push_back(refIndex_);
}

void Destroy(Object* obj, float delay) {
  if (!obj) return;
  Runtime::Instance().RequestDestroy(obj, delay);
}

void DestroyImmediate(Object* obj) {
  if (!obj) return;
  Runtime::Instance().DestroyNow(obj);
}

}  // namespace engine
