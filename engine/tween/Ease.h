// Easing functions: map the elapsed fraction of a tween (0..1) to the fraction of the change.
#pragma once

namespace engine::tween {

enum class Ease {
  Linear = 0,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};

// f(0) = 0 and f(1) = 1 for every ease; the input is clamped to [0, 1] (non-finite reads as 0).
float Evaluate(Ease ease, float t);

// An ease from a number (content and scripts); unknown values give Linear.
Ease EaseFromInt(int value);

}  // namespace engine::tween
