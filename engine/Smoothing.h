// Critically damped smoothing toward a moving target (a spring that never overshoots), in the
// closed form with the usual polynomial for exp(-x). `smoothTime` (about the time to reach the
// target) is floored at 1e-4; `maxSpeed` caps the speed (infinity: no cap); `currentVelocity`
// carries the speed from call to call. A step of 0 or less leaves everything as it is.
#pragma once
#include <limits>

#include "engine/Math.h"

namespace engine::math {

float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                 float maxSpeed, float deltaTime);
Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& currentVelocity, float smoothTime,
                   float maxSpeed, float deltaTime);

}  // namespace engine::math
