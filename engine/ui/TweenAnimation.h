// The per-object tween component that content configures: what to animate (a move, rotation,
// scale, colour, fade or size), to which end, for how long, with delay, ease and loops, and an
// id by which tweens are restarted or paused together. It builds its tween when it wakes and
// plays it at its first frame when `autoPlay` is set. It animates interface things too, so it
// stands on the interface layer (above the tweens) and keeps the tween namespace.
#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/tween/Tween.h"

namespace engine::tween {

enum class AnimationType {
  None = 0,
  Move = 1,
  LocalMove = 2,
  Rotate = 3,
  LocalRotate = 4,
  Scale = 5,
  Color = 6,
  Fade = 7,
  UIWidthHeight = 8,
  AnchorPos = 9,
};

class TweenAnimation : public Component {
 public:
  std::string id;
  AnimationType animationType = AnimationType::None;
  float duration = 1.0f;
  float delay = 0.0f;
  Ease easeType = Ease::OutQuad;
  int loops = 1;  // -1: endless
  LoopType loopType = LoopType::Restart;
  bool isRelative = false;  // the end values are offsets from the start
  bool isFrom = false;      // runs from the end values to the current ones
  bool autoPlay = true;
  // Kept alive after completing by default, so that it can be restarted by id.
  bool autoKill = false;
  bool ignoreTimeScale = false;
  float endValueFloat = 0.0f;
  Vector3 endValueV3;
  Vector2 endValueV2;
  Color endValueColor = Color::white();

  // True when the last CreateTween found something to animate.
  bool isValid() const { return isValid_; }
  const TweenPtr& tween() const { return tween_; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Builds the tween anew (paused), replacing a running one (killed). Returns isValid().
  bool CreateTween();
  // Changes the delay of the component and of its built tween (used from its next restart).
  void SetDelay(float seconds);
  void Play();
  void Pause();
  void Restart();
  void Rewind();
  void Complete();
  void Kill();
  bool IsPlaying() const { return tween_ && tween_->IsPlaying(); }

  // Every tween with the id, as the tweening package does it.
  void RestartAllById(const std::string& tweenId) { TweenManager::RestartById(tweenId); }
  void PauseAllById(const std::string& tweenId) { TweenManager::PauseById(tweenId); }
  void PlayAllById(const std::string& tweenId) { TweenManager::PlayById(tweenId); }

 private:
  TweenPtr tween_;
  bool isValid_ = false;
};

}  // namespace engine::tween
