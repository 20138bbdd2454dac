// The clip-list animation player: named clips, each with its own play state, played on the
// engine clock (Animators phase).
//
// Wrap modes: Once stops the clip at its end and rewinds it to 0; Loop wraps the time; PingPong
// runs the time back and forth between 0 and the length; ClampForever holds the last pose and
// keeps playing (IsPlaying stays true). Default takes the player's own `wrapMode` (Once when
// that is Default too). CrossFade plays the clip and stops the others once the fade time has
// passed (the clips blend in the meantime: both are playing).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Animated.h"
#include "engine/render/Model.h"

namespace engine::anim {

enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

struct AnimationState {
  std::string name;
  std::shared_ptr<render::AnimationClip> clip;
  float length = 0.0f;
  float time = 0.0f;  // seconds into the clip (ping-pong: the sampled position)
  float speed = 1.0f;
  WrapMode wrapMode = WrapMode::Default;
  bool enabled = false;  // playing
  float weight = 0.0f;
  float normalizedTime() const { return length > 0.0f ? time / length : 0.0f; }
  void SetNormalizedTime(float t) { time = t * length; }

 private:
  friend class Animation;
  float run = 0.0f;      // unwrapped time since play (ping-pong direction)
  float stopAt = -1.0f;  // cross-fade: stop after this much more time (<0: never)
};

class Animation : public Animated {
 public:
  static constexpr size_t kMaxClips = 1024;

  // The default clip (played by Play()).
  std::shared_ptr<render::AnimationClip> clip;
  WrapMode wrapMode = WrapMode::Default;
  bool playAutomatically = true;

  // Adds (or replaces) a clip under a name; null clips are ignored.
  void AddClip(std::shared_ptr<render::AnimationClip> c, const std::string& name);
  void RemoveClip(const std::string& name);
  int GetClipCount() const { return static_cast<int>(states_.size()); }
  // The play state of a clip (null when there is none of that name).
  AnimationState* GetState(const std::string& name);
  const std::vector<AnimationState>& states() const { return states_; }

  // Plays the default clip (false when there is none) or the named clip from its start, stopping
  // the others.
  bool Play();
  bool Play(const std::string& name);
  void CrossFade(const std::string& name, float fadeLength = 0.3f);
  void Stop();
  void Stop(const std::string& name);
  void Rewind();
  void Rewind(const std::string& name);
  bool IsPlaying(const std::string& name) const;
  bool isPlaying() const;

  void Start() override;
  void Advance(float dt) override;

 private:
  void Begin(AnimationState& s);
  WrapMode ModeOf(const AnimationState& s) const;
  std::vector<AnimationState> states_;
};

}  // namespace engine::anim
