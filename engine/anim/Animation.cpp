/*
 * Keeps a list of named clip states and moves their play times forward. Play, CrossFade and Stop
 * set flags and timers on the states; Advance then adds the scaled delta to the unwrapped `run`
 * and derives `time` from it by wrap mode. GetState returns a pointer into the vector, so adding
 * or removing clips can invalidate it.
 */
#include "engine/anim/Animation.h"

#include <cmath>

#include "engine/Log.h"

namespace engine::anim {

void Animation::AddClip(std::shared_ptr<render::AnimationClip> c, const std::string& name) {
  if (!c) return;
  // Replacing a clip keeps the state's speed, wrap mode and play position.
  if (AnimationState* s = GetState(name)) {
    s->clip = c;
    s->length = c->length;
    return;
  }
  if (states_.size() >= kMaxClips) {
    LogWarning("Animation.AddClip: too many clips", Name());
    return;
  }
  AnimationState s;
  s.name = name;
  s.length = c->length;
  s.clip = std::move(c);
  states_.push_back(std::move(s));
}

void Animation::RemoveClip(const std::string& name) {
  for (auto it = states_.begin(); it != states_.end(); ++it)
    if (it->name == name) {
      states_.erase(it);
      return;
    }
}

AnimationState* Animation::GetState(const std::string& name) {
  for (auto& s : states_)
    if (s.name == name) return &s;
  return nullptr;
}

WrapMode Animation::ModeOf(const AnimationState& s) const {
  WrapMode m = s.wrapMode != WrapMode::Default ? s.wrapMode : wrapMode;
  return m == WrapMode::Default ? WrapMode::Once : m;
}

void Animation::Begin(AnimationState& s) {
  s.enabled = true;
  s.time = s.run = 0.0f;
  s.weight = 1.0f;
  s.stopAt = -1.0f;
}

bool Animation::Play() {
  if (!clip) return false;
  // Matched by clip pointer, since the default clip may be listed under another name.
  for (auto& s : states_)
    if (s.clip == clip) return Play(s.name);
  AddClip(clip, clip->name);
  return Play(clip->name);
}

bool Animation::Play(const std::string& name) {
  AnimationState* target = GetState(name);
  if (!target) {
    LogWarning("Animation.Play: no clip named " + name, Name());
    return false;
  }
  for (auto& s : states_)
    if (&s != target) s.enabled = false;
  Begin(*target);
  return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength) {
  AnimationState* target = GetState(name);
  if (!target) {
    LogWarning("Animation.CrossFade: no clip named " + name, Name());
    return;
  }
  // Written as a negated test so that NaN also falls through to an immediate Play.
  if (!(fadeLength > 0.0f) || !std::isfinite(fadeLength)) {
    Play(name);
    return;
  }
  for (auto& s : states_)
    if (&s != target && s.enabled) s.stopAt = fadeLength;
  // A clip that is already playing goes on from where it is; clearing stopAt cancels a stop set by
  // an earlier cross-fade.
  if (!target->enabled) Begin(*target);
  target->stopAt = -1.0f;
}

void Animation::Stop() {
  for (auto& s : states_) Stop(s.name);
}

void Animation::Stop(const std::string& name) {
  if (AnimationState* s = GetState(name)) {
    s->enabled = false;
    s->time = s->run = 0.0f;
    s->weight = 0.0f;
  }
}

void Animation::Rewind() {
  for (auto& s : states_) s.time = s.run = 0.0f;
}

void Animation::Rewind(const std::string& name) {
  if (AnimationState* s = GetState(name)) s->time = s->run = 0.0f;
}

bool Animation::IsPlaying(const std::string& name) const {
  for (auto& s : states_)
    if (s.name == name) return s.enabled;
  return false;
}

bool Animation::isPlaying() const {
  for (auto& s : states_)
    if (s.enabled) return true;
  return false;
}

void Animation::Start() {
  if (playAutomatically && clip && !isPlaying()) Play();
}

void Animation::Advance(float dt) {
  for (auto& s : states_) {
    if (!s.enabled) continue;
    float d = dt * (std::isfinite(s.speed) ? s.speed : 0.0f);
    if (s.stopAt >= 0.0f) {
      // The fade counts down in time scaled by the clip's speed: at speed 2, a 0.3 s fade ends
      // after 0.15 s.
      s.stopAt -= std::fabs(d);
      if (s.stopAt <= 0.0f) {
        Stop(s.name);
        continue;
      }
    }
    s.run += d;
    float len = s.length;
    switch (ModeOf(s)) {
      case WrapMode::Loop:
        // floor keeps backward play in range: run -0.5 with length 2 gives 1.5.
        s.time = len > 0.0f ? s.run - std::floor(s.run / len) * len : 0.0f;
        break;
      case WrapMode::PingPong: {
        if (len <= 0.0f) {
          s.time = 0.0f;
          break;
        }
        // One full cycle is twice the length: with length 2, run 3 is on the way back and gives 4
        // - 3 = 1.
        float t = std::fmod(std::fabs(s.run), 2.0f * len);
        s.time = t <= len ? t : 2.0f * len - t;
        break;
      }
      case WrapMode::ClampForever:
        s.time = std::min(std::max(s.run, 0.0f), len);
        break;
      default:  // Once
        if (s.run >= len) {
          Stop(s.name);
        } else {
          s.time = std::max(s.run, 0.0f);
        }
        break;
    }
  }
}

}  // namespace engine::anim
