// A kinematic character: an upright capsule (radius, height, center in local space, scaled by
// the transform) that moves only through Move and slides along what it meets.
//
// Move(motion) in three passes against the non-trigger colliders of the world, each a convex
// sweep of the capsule that stops `skinWidth` short of the surface:
//   1. when there is horizontal motion, lift by up to `stepOffset` (less under a ceiling);
//   2. the horizontal part, up to four slides: a surface no steeper than `slopeLimit` (degrees
//      from flat) is climbed along its plane; a steeper one is a wall, the motion loses its
//      component into the wall and stays horizontal (Sides);
//   3. the vertical part plus the lift taken in pass 1: up (a hit is Above), or down (a hit is
//      Below and grounds the controller).
// Motion shorter than `minMoveDistance` does nothing. `velocity` is the achieved displacement
// divided by the frame's (or physics step's) delta time, zero when that is 0.
// The controller is itself a collider: ray casts hit it and triggers see it.
#pragma once
#include "engine/physics/Collider.h"

namespace engine::physics {

enum CollisionFlags : int { CollisionNone = 0, CollisionSides = 1, CollisionAbove = 2, CollisionBelow = 4 };

class CharacterController : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;
  float slopeLimit = 45.0f;  // degrees
  float stepOffset = 0.3f;
  float skinWidth = 0.08f;
  float minMoveDistance = 0.001f;

  // Moves the object by `motion` (world units) with collisions; returns the collision flags.
  // On a disabled controller or inactive object nothing moves (an error is logged).
  CollisionFlags Move(const Vector3& motion);

  bool isGrounded() const { return (collisionFlags_ & CollisionBelow) != 0; }
  CollisionFlags collisionFlags() const { return collisionFlags_; }
  Vector3 velocity() const { return velocity_; }

 protected:
  ShapeKey CurrentShapeKey() const override;
  std::shared_ptr<btCollisionShape> BuildShape(const Vector3& absScale, Vector3* offset) const override;

 private:
  CollisionFlags collisionFlags_ = CollisionNone;
  Vector3 velocity_;
};

}  // namespace engine::physics
