/*
 * Moves a float or a Vector3 one step toward a target while the caller keeps the velocity between
 * calls. Both overloads take the same path: limit the gap, decay it, update the velocity, then
 * snap to the target if the step went past it.
 */
#include "engine/Smoothing.h"

#include <cmath>

namespace engine::math {

namespace {
constexpr float kMinSmoothTime = 1e-4f;

// exp(-x) as 1 / (1 + x + 0.48 x^2 + 0.235 x^3): close for the small steps of a frame.
float Decay(float x) { return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x); }
}  // namespace

float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
  // Written as a negated test so that a NaN step also returns here.
  if (!(deltaTime > 0.0f)) return current;
  smoothTime = std::max(kMinSmoothTime, smoothTime);
  float omega = 2.0f / smoothTime;
  float e = Decay(omega * deltaTime);
  float change = current - target;
  float originalTo = target;
  if (!std::isnan(maxSpeed)) {
    // With maxSpeed 10 and smoothTime 0.5 the gap is cut to 5, so the step aims at a nearer point;
    // originalTo keeps the real target for the snap test.
    float maxChange = maxSpeed * smoothTime;
    change = Clamp(change, -maxChange, maxChange);
  }
  target = current - change;
  float temp = (currentVelocity + omega * change) * deltaTime;
  currentVelocity = (currentVelocity - omega * temp) * e;
  float output = target + (change + temp) * e;
  // Never run past the original target.
  if ((originalTo - current > 0.0f) == (output > originalTo)) {
    output = originalTo;
    // output was just set to originalTo, so the velocity becomes 0.
    currentVelocity = (output - originalTo) / deltaTime;
  }
  return output;
}

Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& currentVelocity, float smoothTime,
                   float maxSpeed, float deltaTime) {
  if (!(deltaTime > 0.0f)) return current;
  smoothTime = std::max(kMinSmoothTime, smoothTime);
  float omega = 2.0f / smoothTime;
  float e = Decay(omega * deltaTime);
  Vector3 change = current - target;
  Vector3 originalTo = target;
  if (!std::isnan(maxSpeed)) {
    float maxChange = maxSpeed * smoothTime;
    float sq = change.sqrMagnitude();
    // Scaling the whole vector keeps its direction, which a clamp per axis would not.
    if (sq > maxChange * maxChange && sq > 0.0f) change = change * (maxChange / std::sqrt(sq));
  }
  Vector3 to = current - change;
  Vector3 temp = (currentVelocity + change * omega) * deltaTime;
  currentVelocity = (currentVelocity - temp * omega) * e;
  Vector3 output = to + (change + temp) * e;
  // A positive dot product means output lies beyond the target in the direction of travel.
  if (Vector3::Dot(originalTo - current, output - originalTo) > 0.0f) {
    output = originalTo;
    currentVelocity = (output - originalTo) / deltaTime;
  }
  return output;
}

}  // namespace engine::math
