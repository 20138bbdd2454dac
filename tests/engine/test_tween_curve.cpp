// Keyframed curves: Hermite evaluation between keys, clamping outside, steps, key editing, and a
// curve used as a tween's ease.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Clock.h"
#include "engine/Runtime.h"
#include "engine/tween/AnimationCurve.h"
#include "engine/tween/Tweens.h"

using namespace engine;
using namespace engine::tween;

namespace {

TEST(AnimationCurveTest, EvaluatesHermiteBetweenKeys) {
  struct Case {
    AnimationCurve curve;
    float t, expected;
  };
  // Zero tangents: smoothstep between the keys.
  AnimationCurve flat({Keyframe(0, 0), Keyframe(1, 1)});
  // Tangents of the slope: a straight line.
  AnimationCurve line = AnimationCurve::Linear(0, 2, 2, 6);
  // Three keys with tangents: value at the middle key is exact.
  AnimationCurve three({Keyframe(0, 0, 0, 1), Keyframe(1, 1, 0, 0), Keyframe(3, 0, -1, 0)});
  const Case cases[] = {
      {flat, 0.5f, 0.5f},       {flat, 0.25f, 0.15625f}, {flat, -1.0f, 0.0f}, {flat, 2.0f, 1.0f},
      {line, 1.0f, 4.0f},       {line, 0.5f, 3.0f},      {line, 5.0f, 6.0f},  {three, 1.0f, 1.0f},
      {three, 0.5f, 0.625f},    {three, 3.0f, 0.0f},     {three, 2.0f, 0.75f},
      {AnimationCurve(), 0.3f, 0.0f},
      {AnimationCurve::Constant(0, 1, 7), 0.4f, 7.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve.Evaluate(c.t), c.expected, 1e-5f) << c.t;
}

TEST(AnimationCurveTest, InfiniteTangentMakesAStep) {
  AnimationCurve c({Keyframe(0, 1, 0, INFINITY), Keyframe(1, 5)});
  EXPECT_FLOAT_EQ(c.Evaluate(0.99f), 1.0f);
  EXPECT_FLOAT_EQ(c.Evaluate(1.0f), 5.0f);
}

TEST(AnimationCurveTest, KeysStayOrderedAndUnique) {
  AnimationCurve c;
  EXPECT_EQ(c.AddKey(1, 10), 0);
  EXPECT_EQ(c.AddKey(0, 0), 0);
  EXPECT_EQ(c.AddKey(2, 20), 2);
  EXPECT_EQ(c.AddKey(1, 99), -1);  // a key already has that time
  EXPECT_EQ(c.AddKey(Keyframe(NAN, 1)), -1);
  EXPECT_EQ(c.length(), 3);
  EXPECT_EQ(c.MoveKey(0, Keyframe(3, 30)), 2);
  EXPECT_FLOAT_EQ(c.keys()[0].time, 1.0f);
  EXPECT_EQ(c.MoveKey(0, Keyframe(2, 0)), -1);  // refused: the curve keeps its key
  EXPECT_EQ(c.length(), 3);
  EXPECT_FLOAT_EQ(c.keys()[0].time, 1.0f);
  c.RemoveKey(7);
  c.RemoveKey(-1);
  EXPECT_EQ(c.length(), 3);
  c.SmoothTangents(1);
  EXPECT_FLOAT_EQ(c.keys()[1].inTangent, (30.0f - 10.0f) / (3.0f - 1.0f));
  EXPECT_TRUE(std::isfinite(c.Evaluate(NAN)));
}

TEST(AnimationCurveTest, CurveAsTheEaseOfATween) {
  Runtime::Reset();
  Runtime::Instance().SetClock(std::make_unique<ManualClock>(0.1));
  float v = 0;
  auto tw = To([&] { return v; }, [&](float x) { v = x; }, 10.0f, 1.0f);
  // Overshoots to 1.5 at the middle and settles at 1.
  tw->SetEase(AnimationCurve({Keyframe(0, 0), Keyframe(0.5f, 1.5f), Keyframe(1, 1)}));
  Runtime::Instance().RunFrames(5);
  EXPECT_NEAR(v, 15.0f, 1e-3f);
  Runtime::Instance().RunFrames(5);
  EXPECT_NEAR(v, 10.0f, 1e-3f);
  Runtime::Reset();
}

}  // namespace
