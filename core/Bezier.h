// Quadratic curves: Bezier (a fixed end, a control point pushed sideways from the chord),
// Bezier3D (an end that moves, a control point two units to a random side of the start) and the
// HelperCurve component that walks its object along a Bezier in local space.
#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace VelHelper {

class Bezier;

class HelperCurve : public engine::Component {
 public:
  enum class TYPE { Bezier = 0 };
  enum class AXIS { X = 0, Y = 1, Z = 2 };
  enum class OffsetDir { Left = 0, Right = 1, Left_Right = 2 };
  enum class OffsetDirection { Unknow = -1, Up = 0, Down = 1, Left = 2, Right = 3 };

  engine::Vector2 MidOffset{0.5f, 0.5f};
  engine::Vector3 StartPoint;
  engine::Vector3 EndPoint;
  AXIS axis = AXIS::X;
  OffsetDir offsetDir = OffsetDir::Left_Right;
  float Speed = 1.0f;
  bool RemoveOnEnd = false;
  std::shared_ptr<Bezier> bezier;
  engine::Ref<engine::Transform> myTran;
  bool isEnd = false;

  void ResetToBeginning();
  void Update() override;

 private:
  void Build();
};

class Bezier {
 public:
  Bezier(const engine::Vector3& startPosition, const engine::Vector3& endPosition, float speed, HelperCurve::AXIS axis,
         const engine::Vector2& MidOffset, HelperCurve::OffsetDir offsetDir);
  Bezier(const engine::Vector3& startPosition, const engine::Vector3& endPosition, float speed,
         const engine::Vector2& MidOffset, HelperCurve::OffsetDirection od);

  engine::Vector3 bezStartPosition;
  engine::Vector3 bezMidPosition;
  engine::Vector3 bezEndPosition;
  engine::Vector3 result;
  float bezTime = 0.0f;
  bool useSmooth = true;
  float speed = 0.5f;
  bool bEnd = false;
  HelperCurve::AXIS axis = HelperCurve::AXIS::X;
  HelperCurve::OffsetDir offsetDir = HelperCurve::OffsetDir::Left;
  HelperCurve::OffsetDirection offsetDirection = HelperCurve::OffsetDirection::Unknow;
  engine::Vector2 MidOffset{0.5f, 0.5f};

  // Computes the control point (a random side is drawn anew for Left_Right) and restarts.
  void Reset();
  // Advances by one frame of scaled time and returns the point (the end, exactly, past t = 1).
  engine::Vector3 UpdatePos();
};

class Bezier3D {
 public:
  Bezier3D(const engine::Vector3& startPosition, const engine::Vector3& endPosition);

  engine::Vector3 bezStartPosition;
  engine::Vector3 bezMidPosition;
  float bezTime = 0.0f;
  bool isAlive = true;
  bool useSmooth = true;
  float speed = 0.5f;

  engine::Vector3 UpdatePos(const engine::Vector3& endPos);
};

}  // namespace VelHelper
