/*
 * Evaluates and edits keyframed curves. Insertions go through AddKey, which keeps the keys finite
 * and in strictly increasing time order; the binary search in Evaluate and the divisions by time
 * differences in SmoothTangents rely on that.
 */
#include "engine/tween/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine::tween {

// Keys may come in any order. Those AddKey refuses are dropped silently, so of two keys with equal
// times the first given stays.
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  for (auto& k : keys) AddKey(k);
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0.0f;
  // NaN and both infinities read the first key, so even positive infinity does not give the last
  // value.
  if (!std::isfinite(time)) time = keys_.front().time;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The segment whose end is the first key after `time`.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  // Both neighbours exist, as the returns above leave only times strictly between the first and
  // last key.
  const Keyframe& a = *(it - 1);
  const Keyframe& b = *it;
  float dt = b.time - a.time;
  if (dt <= 0.0f) return b.value;
  // A step holds the left value right up to b.time, where the search moves on to the next segment.
  if (!std::isfinite(a.outTangent) || !std::isfinite(b.inTangent)) return a.value;
  float s = (time - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  // Hermite weights: at s = 0.5 they are 0.5, 0.125, 0.5 and -0.125. Tangents are slopes per unit
  // of time, hence their factor dt.
  float h00 = 2 * s3 - 3 * s2 + 1;
  float h10 = s3 - 2 * s2 + s;
  float h01 = -2 * s3 + 3 * s2;
  float h11 = s3 - s2;
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

int AnimationCurve::AddKey(const Keyframe& k) {
  if (!std::isfinite(k.time) || !std::isfinite(k.value)) return -1;
  auto it = std::lower_bound(keys_.begin(), keys_.end(), k.time, [](const Keyframe& a, float t) { return a.time < t; });
  if (it != keys_.end() && it->time == k.time) return -1;
  it = keys_.insert(it, k);
  return static_cast<int>(it - keys_.begin());
}

void AnimationCurve::RemoveKey(int index) {
  if (index < 0 || index >= length()) return;
  keys_.erase(keys_.begin() + index);
}

int AnimationCurve::MoveKey(int index, const Keyframe& k) {
  if (index < 0 || index >= length()) return -1;
  Keyframe old = keys_[index];
  // Removed before the insertion, or a key that keeps its time would be refused as a duplicate of
  // itself.
  keys_.erase(keys_.begin() + index);
  int at = AddKey(k);
  if (at < 0) AddKey(old);  // refused: keep the curve as it was
  return at;
}

void AnimationCurve::SmoothTangents(int index, float weight) {
  (void)weight;
  if (index < 0 || index >= length() || length() < 2) return;
  float slope;
  if (index == 0) {
    slope = (keys_[1].value - keys_[0].value) / (keys_[1].time - keys_[0].time);
  } else if (index == length() - 1) {
    slope = (keys_[index].value - keys_[index - 1].value) / (keys_[index].time - keys_[index - 1].time);
  } else {
    // An inner key takes the slope between its neighbours, whatever its own value: (0, 0) and (2,
    // 4) give 2.
    slope = (keys_[index + 1].value - keys_[index - 1].value) / (keys_[index + 1].time - keys_[index - 1].time);
  }
  keys_[index].inTangent = keys_[index].outTangent = slope;
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  if (t0 == t1) return Constant(t0, t1, v1);
  float slope = (v1 - v0) / (t1 - t0);
  return AnimationCurve({Keyframe(t0, v0, 0, slope), Keyframe(t1, v1, slope, 0)});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
  if (t0 == t1) return Constant(t0, t1, v1);
  // Flat tangents at both ends give a slow start and stop: from 0 to 1, a quarter of the way
  // yields 0.15625.
  return AnimationCurve({Keyframe(t0, v0, 0, 0), Keyframe(t1, v1, 0, 0)});
}

// With equal times the second key is refused, and the one left still yields `v` everywhere.
AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
  AnimationCurve c;
  c.AddKey(Keyframe(t0, v));
  c.AddKey(Keyframe(t1, v));
  return c;
}

}  // namespace engine::tween
