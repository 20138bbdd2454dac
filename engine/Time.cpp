/*
 * Answers time queries in seconds from the microsecond counters kept by Runtime. Inside a fixed
 * step, the scaled queries switch to the fixed clock. Apart from SetTimeScale, nothing here
 * changes state.
 */
#include "engine/Time.h"

#include <cmath>

#include "engine/Runtime.h"

namespace engine {

namespace {
Runtime& R() { return Runtime::Instance(); }
constexpr double kMicro = 1e-6;
}  // namespace

float Time::deltaTime() {
  if (R().inFixed_) return fixedDeltaTime();
  return static_cast<float>(static_cast<double>(R().deltaMicros_) * kMicro);
}
float Time::unscaledDeltaTime() {
  return static_cast<float>(static_cast<double>(R().unscaledDeltaMicros_) * kMicro);
}
// Computed in double because a float is coarse for large values: near 100000 seconds its steps are
// about 0.008 seconds.
double Time::timeAsDouble() {
  const Runtime& r = R();
  return static_cast<double>(r.inFixed_ ? r.fixedMicros_ : r.scaledMicros_) * kMicro;
}
float Time::time() { return static_cast<float>(timeAsDouble()); }
float Time::unscaledTime() { return static_cast<float>(static_cast<double>(R().unscaledMicros_) * kMicro); }
float Time::fixedTime() { return static_cast<float>(static_cast<double>(R().fixedMicros_) * kMicro); }
// Asks the clock at the moment of the call, unlike the queries that read stored counters.
double Time::realtimeSinceStartupAsDouble() { return static_cast<double>(R().clock().NowMicros()) * kMicro; }
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }
float Time::timeSinceLevelLoad() {
  const Runtime& r = R();
  int64_t now = r.inFixed_ ? r.fixedMicros_ : r.scaledMicros_;
  // A current time earlier than the load time gives 0 instead of a negative value.
  int64_t d = now - r.levelLoadMicros_;
  return static_cast<float>(static_cast<double>(d < 0 ? 0 : d) * kMicro);
}
int Time::frameCount() { return R().frameCount_; }
float Time::timeScale() { return R().timeScale_; }
void Time::SetTimeScale(float scale) {
  // Infinity becomes 0 here, not the cap of 100; a finite 250 becomes 100.
  if (!std::isfinite(scale) || scale < 0.0f) scale = 0.0f;
  if (scale > 100.0f) scale = 100.0f;
  R().timeScale_ = scale;
}
bool Time::inFixedTimeStep() { return R().inFixed_; }

}  // namespace engine
