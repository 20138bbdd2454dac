// Frame time as the current frame sees it. Set by the Runtime at the start of each frame.
// Inside a physics-step callback, deltaTime() reads as fixedDeltaTime() and time() as the time of
// that step.
#pragma once
#include <cstdint>

namespace engine {

class Time {
 public:
  // Scaled seconds of this frame (the fixed step inside physics-step callbacks).
  static float deltaTime();
  // Unscaled seconds of this frame.
  static float unscaledDeltaTime();
  // Length of one physics step: 0.02 s.
  static float fixedDeltaTime() { return 0.02f; }
  // Scaled seconds since start (at the beginning of this frame, or of this physics step).
  static float time();
  static double timeAsDouble();
  // Unscaled seconds since start, at the beginning of this frame.
  static float unscaledTime();
  // Scaled time of the latest physics step.
  static float fixedTime();
  // Real (unscaled) seconds since start, read from the clock at the moment of the call.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  // Scaled seconds since the last scene load (Runtime::MarkSceneLoaded).
  static float timeSinceLevelLoad();
  // Frames begun so far; 1 during the first frame.
  static int frameCount();
  static float timeScale();
  // Negative and non-finite values clamp to 0.
  static void SetTimeScale(float scale);
  // True while physics-step callbacks run.
  static bool inFixedTimeStep();

  static constexpr int64_t kFixedStepMicros = 20000;
};

}  // namespace engine
