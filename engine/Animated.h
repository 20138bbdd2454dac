// Components that advance on the engine clock in the frame's Animators phase (after updates
// and routines, before late updates): state-machine animators, clip-list players and particle
// systems. An enabled one on an active object is advanced once per frame by the scaled frame
// time, in the order the components were first enabled. The phase belongs to the frame, so this
// base class sits at the engine base, below render (particle systems) and anim (animators, clip
// players); it keeps the anim namespace.
#pragma once
#include "engine/Component.h"

namespace engine::anim {

class Animated : public Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
  // Advances by `dt` seconds of scaled time.
  virtual void Advance(float dt) = 0;
  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

}  // namespace engine::anim
