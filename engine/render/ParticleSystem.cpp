/*
 * Keeps the play state of particle systems and moves it along with the clock. The control calls
 * only change flags and times, on one system or on all below it through Each, and Advance does the
 * timing from them. The time left for particles is refilled while a system emits and runs down
 * once it no longer plays.
 */
#include "engine/render/ParticleSystem.h"

#include <cmath>

#include "engine/SceneObject.h"

namespace engine::render {

template <class F>
void ParticleSystem::Each(bool withChildren, F&& f) {
  if (!withChildren || !gameObject()) {
    f(*this);
    return;
  }
  for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}

void ParticleSystem::Play(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    // Only a stopped system starts again from 0; a paused one resumes at the time it had reached.
    if (!p.playing_ && !p.paused_) p.time_ = 0.0f;
    p.playing_ = true;
    p.paused_ = false;
    ++p.playCount_;
  });
}

void ParticleSystem::Stop(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    // Must come before the resets below, since Emitting() reads time_. A system stopped during its
    // start delay gains no particle time.
    if (p.playing_ && p.Emitting()) p.particlesLeft_ = p.startLifetime;
    p.playing_ = false;
    p.paused_ = false;
    p.time_ = 0.0f;
  });
}

void ParticleSystem::Clear(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) { p.particlesLeft_ = 0.0f; });
}

void ParticleSystem::Pause(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    if (p.playing_) p.paused_ = true;
  });
}

bool ParticleSystem::IsAlive(bool withChildren) const {
  auto alive = [](const ParticleSystem& p) { return (p.playing_ && (p.loop || p.time_ < p.startDelay + p.duration)) || p.particlesLeft_ > 0.0f; };
  if (!withChildren || !gameObject()) return alive(*this);
  for (ParticleSystem* p : gameObject()->GetComponentsInChildren<ParticleSystem>(true))
    if (alive(*p)) return true;
  return false;
}

void ParticleSystem::OnEnable() {
  Animated::OnEnable();
  autoPlay_ = true;
}

void ParticleSystem::Advance(float dt) {
  if (autoPlay_) {
    autoPlay_ = false;
    // Without children, because each system applies its own playOnAwake in its own Advance.
    if (playOnAwake && !playing_) Play(false);
  }
  // A NaN or infinite speed counts as 0, so it cannot spoil time_ for good.
  float d = dt * (std::isfinite(simulationSpeed) ? simulationSpeed : 0.0f);
  if (!playing_) {
    particlesLeft_ = std::max(0.0f, particlesLeft_ - d);
    return;
  }
  if (paused_) return;
  time_ += d;
  // With startDelay 1, duration 5 and no loop, emission runs from 1 up to 6. At 6 playing_ turns
  // false, and later calls count particlesLeft_ down from startLifetime.
  if (Emitting()) {
    particlesLeft_ = startLifetime;
  } else if (!loop && time_ >= startDelay + duration) {
    // A system that does not loop stops by itself once its emission is over.
    playing_ = false;
  }
}

}  // namespace engine::render
