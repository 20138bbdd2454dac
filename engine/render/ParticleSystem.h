// Particle systems as recorded state: whether they play, emit and still show particles, on the
// engine clock (Animators phase). No particles are simulated one by one: a system emits from
// `startDelay` for `duration` seconds (for ever when it loops), and the particles it emitted
// last stay alive for `startLifetime` seconds after emission ends. With `playOnAwake` a system
// starts playing in the first Animators phase after it is enabled.
#pragma once
#include "engine/Animated.h"

namespace engine::render {

class ParticleSystem : public anim::Animated {
 public:
  float duration = 5.0f;
  bool loop = true;
  float startDelay = 0.0f;
  float startLifetime = 5.0f;
  bool playOnAwake = true;
  float simulationSpeed = 1.0f;

  // With children: the same on every particle system below this object (inactive ones too).
  void Play(bool withChildren = true);
  // Stops emitting; the particles already out live on (see IsAlive).
  void Stop(bool withChildren = true);
  // Removes every particle (a stopped system is then no longer alive).
  void Clear(bool withChildren = true);
  void Pause(bool withChildren = true);
  // Emitting or still showing particles (with children: any system below too).
  bool IsAlive(bool withChildren = true) const;

  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return paused_; }
  bool isStopped() const { return !playing_ && !paused_ && particlesLeft_ <= 0.0f; }
  bool isEmitting() const { return isPlaying() && Emitting(); }
  float time() const { return time_; }
  int playCount() const { return playCount_; }

  void OnEnable() override;
  void Advance(float dt) override;

 private:
  template <class F>
  void Each(bool withChildren, F&& f);
  bool Emitting() const { return time_ >= startDelay && (loop || time_ < startDelay + duration); }
  bool playing_ = false;
  bool paused_ = false;
  bool autoPlay_ = false;  // enabled since the last advance: `playOnAwake` applies
  float time_ = 0.0f;
  float particlesLeft_ = 0.0f;  // seconds the newest particles still live
  int playCount_ = 0;
};

}  // namespace engine::render
