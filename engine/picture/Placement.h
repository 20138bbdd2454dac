// Placement matrices of transforms, as Transform::TransformPoint places points: a child's
// point is scaled, rotated, then moved by each transform from the object up to the root.
#pragma once
#include <glm/mat4x4.hpp>

#include "engine/Transform.h"

namespace engine::picture {

// Translation x rotation x scale of the transform's local placement.
glm::mat4 LocalMatrix(const Transform& t);
// The local-to-world matrix (identity for null).
glm::mat4 LocalToWorld(const Transform* t);

}  // namespace engine::picture
