// Tween factories for transforms, interface rectangles and any value with a getter and a setter
// (graphics and canvas groups: engine/ui/GraphicTweens.h). Each returns a running tween (paused
// when the manager's default says so) that takes its start value when it begins, after its
// delay. Targets are held by handle; a destroyed target ends its tween quietly.
#pragma once
#include <functional>
#include <vector>

#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/tween/Tween.h"

namespace engine::tween {

enum class PathType { Linear = 0, CatmullRom = 1 };

// Generic values. `target`, when given, is held by handle and gates the tween.
TweenPtr To(std::function<float()> get, std::function<void(float)> set, float end, float duration, Ref<Object> target = {});
TweenPtr To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end, float duration,
            Ref<Object> target = {});
TweenPtr To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end, float duration,
            Ref<Object> target = {});
TweenPtr To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration,
            Ref<Object> target = {});

// Transforms (null gives null).
TweenPtr Move(Transform* t, Vector3 end, float duration);
TweenPtr MoveX(Transform* t, float end, float duration);
TweenPtr MoveY(Transform* t, float end, float duration);
TweenPtr MoveZ(Transform* t, float end, float duration);
TweenPtr LocalMove(Transform* t, Vector3 end, float duration);
TweenPtr LocalMoveX(Transform* t, float end, float duration);
TweenPtr LocalMoveY(Transform* t, float end, float duration);
TweenPtr LocalMoveZ(Transform* t, float end, float duration);
// To the rotation of those Euler angles (degrees) along the shortest way.
TweenPtr Rotate(Transform* t, Vector3 endEuler, float duration);
TweenPtr LocalRotate(Transform* t, Vector3 endEuler, float duration);
TweenPtr Rotate(Transform* t, Quaternion end, float duration);
TweenPtr LocalRotate(Transform* t, Quaternion end, float duration);
TweenPtr Scale(Transform* t, Vector3 end, float duration);
TweenPtr Scale(Transform* t, float end, float duration);
TweenPtr ScaleX(Transform* t, float end, float duration);
TweenPtr ScaleY(Transform* t, float end, float duration);

// A path from the current position through `waypoints`, walked at constant speed (the ease runs
// over the path's length). Catmull-Rom paths sample `resolution` points per segment.
TweenPtr Path(Transform* t, std::vector<Vector3> waypoints, float duration, PathType type = PathType::CatmullRom,
              int resolution = 10, bool local = false);
// The Catmull-Rom curve through the points, `resolution` samples per segment, ends included.
std::vector<Vector3> CatmullRomPoints(const std::vector<Vector3>& points, int resolution);

// Interface rectangles.
TweenPtr AnchorPos(ui::RectTransform* r, Vector2 end, float duration, bool snapping = false);
TweenPtr AnchorPosX(ui::RectTransform* r, float end, float duration, bool snapping = false);
TweenPtr AnchorPosY(ui::RectTransform* r, float end, float duration, bool snapping = false);
TweenPtr AnchorPos3D(ui::RectTransform* r, Vector3 end, float duration, bool snapping = false);
TweenPtr SizeDelta(ui::RectTransform* r, Vector2 end, float duration, bool snapping = false);

}  // namespace engine::tween
