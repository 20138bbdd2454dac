// Keyframed float curves: keys of time, value and in/out tangents, cubic Hermite between keys,
// the first and last values held outside the keyed range. An infinite tangent makes a step.
#pragma once
#include <vector>

namespace engine::tween {

struct Keyframe {
  float time = 0.0f;
  float value = 0.0f;
  float inTangent = 0.0f;
  float outTangent = 0.0f;
  Keyframe() = default;
  Keyframe(float t, float v, float in = 0.0f, float out = 0.0f) : time(t), value(v), inTangent(in), outTangent(out) {}
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // Value at `time`; 0 for a curve without keys.
  float Evaluate(float time) const;
  // Inserts in time order; returns the index, or -1 when a key already has that time or the
  // key is not finite.
  int AddKey(const Keyframe& k);
  int AddKey(float time, float value) { return AddKey(Keyframe(time, value)); }
  void RemoveKey(int index);
  // Replaces key `index` (re-sorted); returns its new index, -1 when out of range.
  int MoveKey(int index, const Keyframe& k);
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }
  // Sets the tangents of key `index` so the curve passes smoothly through its neighbours.
  void SmoothTangents(int index, float weight = 0.0f);

  // A straight line between two keys (tangents of the slope); equal times give a constant.
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);
  static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
  static AnimationCurve Constant(float t0, float t1, float v);

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine::tween
