#include "engine/Animated.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Ref.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace engine::anim {

namespace {

// One frame hook drives every animated component. Runtime::Reset drops hooks; the hook owns a
// token, so an expired token tells that the hook must be added again.
struct Driver {
  std::vector<Ref<Animated>> list;
  std::weak_ptr<int> token;

  void EnsureHook() {
    if (!token.expired()) return;
    auto t = std::make_shared<int>(0);
    token = t;
    list.clear();  // components of a reset runtime are gone
    Runtime::Instance().AddFrameHook(FramePhase::Animators, [this, t] { Run(); });
  }

  void Run() {
    float dt = Time::deltaTime();
    // Components enabled while this runs start next frame; disabled ones drop out.
    size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
      Animated* a = list[i].Get();
      if (a && a->registered()) a->Advance(dt);
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Ref<Animated>& r) { return !r.Get() || !r.Get()->registered(); }),
               list.end());
  }
};

Driver& TheDriver() {
  static Driver d;
  return d;
}

}  // namespace

void Animated::OnEnable() {
  Driver& d = TheDriver();
  d.EnsureHook();
  if (!registered_) {
    registered_ = true;
    bool listed = false;
    for (auto& r : d.list) listed = listed || r.Get() == this;
    if (!listed) d.list.push_back(Ref<Animated>(this));
  }
}

void Animated::OnDisable() { registered_ = false; }

}  // namespace engine::anim
