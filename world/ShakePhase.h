// The three phases of a camera shake along one axis, shared by the follow camera and the
// cut-scene camera. Each phase lasts `shakeTime`; the displacement ramps from 0 to the phase's
// amplitude: `shakeL` (set as `shake` when the shake starts), then `shakeR`, then 0.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>

#include "core/LOG.h"
#include "world/BaseObject.h"

namespace VelGame {

// Whether a script's shake request can run: finite values and a known EShakeType. A refused
// request gets one warning naming `who` (e.g. "CameraController.SetShake").
inline bool ShakeRequestValid(const char* who, float val1, float val2, float time, float delay, int type) {
  if (!std::isfinite(val1) || !std::isfinite(val2) || !std::isfinite(time) || !std::isfinite(delay)) {
    VelHelper::LOG::LogWarningAlways(std::string(who) + ": values must be finite numbers; ignored");
    return false;
  }
  if (type < static_cast<int>(EShakeType::NONE) || type > static_cast<int>(EShakeType::SHAKE_Z)) {
    VelHelper::LOG::LogWarningAlways(std::string(who) + ": unknown shake type " + std::to_string(type) + "; ignored");
    return false;
  }
  return true;
}

// Advances the shake state of `s` (fields shake, shakeR, shakeTime, tempTime, shakeIndex, bShake,
// shakeType) by `dt` seconds and returns this step's displacement, taken with the amplitude the
// phase had at the start of the step. When a phase's time has run the next one begins; after the
// third the shake ends (bShake false, shakeType NONE). A phase of no length counts as complete.
template <class S>
float StepShakePhase(S& s, float dt) {
  s.tempTime += dt;
  const float fraction = s.shakeTime > 0.0f ? std::clamp(s.tempTime / s.shakeTime, 0.0f, 1.0f) : 1.0f;
  const float v = s.shake * fraction;
  if (s.tempTime > s.shakeTime) {
    s.tempTime = 0.0f;
    if (s.shakeIndex == 0) {
      s.shake = s.shakeR;
      s.shakeIndex = 1;
    } else if (s.shakeIndex == 1) {
      s.shake = 0.0f;
      s.shakeIndex = 2;
    } else {
      s.bShake = false;
      s.shakeType = EShakeType::NONE;
      s.shakeIndex = 0;
    }
  }
  return v;
}

}  // namespace VelGame
