/*
 * Steps points along quadratic curves by scaled frame time. Reset turns the chord, the offset and
 * a side into a control point; UpdatePos then advances the time and blends the three points until
 * the time passes 1. The component builds its curve on first use and writes each point to the
 * transform's local position.
 */
#include "core/Bezier.h"

#include "engine/Random.h"
#include "engine/Time.h"

namespace VelHelper {

namespace {
using engine::Vector3;

// -1 or +1, each with probability one half (an integer drawn from {-1, 0}; 0 counts as +1).
float RandomSide() { return engine::Random::Range(-1, 1) == -1 ? -1.0f : 1.0f; }

// The weights at t = 0.5 are 0.25, 0.5 and 0.25, so the curve bends towards m without reaching it.
Vector3 Quadratic(const Vector3& s, const Vector3& m, const Vector3& e, float t) {
  float u = 1.0f - t;
  return s * (u * u) + m * (2.0f * t * u) + e * (t * t);
}
}  // namespace

Bezier::Bezier(const Vector3& startPosition, const Vector3& endPosition, float speed_, HelperCurve::AXIS axis_,
               const engine::Vector2& midOffset, HelperCurve::OffsetDir offsetDir_)
    : bezStartPosition(startPosition), bezEndPosition(endPosition), speed(speed_), axis(axis_),
      offsetDir(offsetDir_), offsetDirection(HelperCurve::OffsetDirection::Unknow), MidOffset(midOffset) {
  Reset();
}

Bezier::Bezier(const Vector3& startPosition, const Vector3& endPosition, float speed_, const engine::Vector2& midOffset,
               HelperCurve::OffsetDirection od)
    : bezStartPosition(startPosition), bezEndPosition(endPosition), speed(speed_), offsetDirection(od),
      MidOffset(midOffset) {
  Reset();
}

// From (0,0,0) to (10,0,0) with MidOffset (0.5, 0.5) and Up, m is (5,0,0) and the control point
// (5,5,0); the curve itself peaks at height 2.5.
void Bezier::Reset() {
  Vector3 chord = bezEndPosition - bezStartPosition;
  float len = chord.magnitude();
  Vector3 m = bezStartPosition + chord.normalized() * (len * MidOffset.x);
  Vector3 push;
  using OD = HelperCurve::OffsetDirection;
  switch (offsetDirection) {
    case OD::Up: push = Vector3(0, 1, 0); break;
    case OD::Left: push = Vector3(-1, 0, 0); break;
    case OD::Right: push = Vector3(1, 0, 0); break;
    case OD::Unknow: {
      float d = 1.0f;
      if (offsetDir == HelperCurve::OffsetDir::Left) d = -1.0f;
      else if (offsetDir == HelperCurve::OffsetDir::Left_Right) d = RandomSide();
      switch (axis) {
        case HelperCurve::AXIS::X: push = Vector3::Cross(chord, Vector3(1, 0, 0)) * d; break;
        case HelperCurve::AXIS::Y: push = Vector3::Cross(chord, Vector3(0, 1, 0)) * d; break;
        case HelperCurve::AXIS::Z: push = Vector3::Cross(chord, Vector3(0, 0, 1)) * d; break;
        default: push = chord * d; break;
      }
      break;
    }
    default: push = Vector3(0, -1, 0); break;  // Down and any other value
  }
  // Normalizing drops the length of push, so MidOffset.y is a fraction of the chord length
  // whichever case chose the direction.
  bezMidPosition = m + push.normalized() * (len * MidOffset.y);
  bezTime = 0.0f;
  bEnd = false;
}

Vector3 Bezier::UpdatePos() {
  bezTime += engine::Time::deltaTime() * speed;
  if (bezTime > 1.0f) {
    bEnd = true;
    result = bezEndPosition;
    return result;
  }
  // Times above 1 have already returned, so the clamp matters only for a negative bezTime.
  float t = useSmooth ? engine::math::Clamp01(bezTime) : bezTime;
  result = Quadratic(bezStartPosition, bezMidPosition, bezEndPosition, t);
  return result;
}

Bezier3D::Bezier3D(const Vector3& startPosition, const Vector3& endPosition) : bezStartPosition(startPosition) {
  // The control point is fixed from the first end position; an end that moves later reshapes the
  // curve but does not shift this point.
  Vector3 p = Vector3::Cross(endPosition - startPosition, Vector3(0, 1, 0)) * RandomSide();
  bezMidPosition = startPosition + p.normalized() * 2.0f;
}

Vector3 Bezier3D::UpdatePos(const Vector3& endPos) {
  bezTime += engine::Time::deltaTime() * speed;
  if (bezTime > 1.0f) {
    isAlive = false;
    return endPos;
  }
  float t = useSmooth ? engine::math::Clamp01(bezTime) : bezTime;
  return Quadratic(bezStartPosition, bezMidPosition, endPos, t);
}

void HelperCurve::Build() {
  bezier = std::make_shared<Bezier>(StartPoint, EndPoint, Speed, axis, MidOffset, offsetDir);
  myTran = engine::Ref<engine::Transform>(transform());
}

void HelperCurve::Update() {
  if (!bezier) Build();
  if (!bezier->bEnd) {
    if (engine::Transform* t = myTran.Get()) t->SetLocalPosition(bezier->UpdatePos());
    return;
  }
  // bEnd turns true in the same update that writes the exact end point, so this part first runs
  // one update later.
  if (isEnd) return;
  isEnd = true;
  if (RemoveOnEnd) engine::Destroy(this);
}

void HelperCurve::ResetToBeginning() {
  Build();
  if (engine::Transform* t = myTran.Get()) t->SetLocalPosition(StartPoint);
  isEnd = false;
  // The constructor called in Build has already drawn a side; for Left_Right this Reset draws
  // again, and the second draw is the one used.
  bezier->Reset();
}

}  // namespace VelHelper
