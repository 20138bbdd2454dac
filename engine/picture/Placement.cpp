#include "engine/picture/Placement.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine::picture {

glm::mat4 LocalMatrix(const Transform& t) {
  glm::mat4 m = glm::mat4_cast(glm::quat(t.localRotation()));
  const Vector3 s = t.localScale();
  m[0] *= s.x;
  m[1] *= s.y;
  m[2] *= s.z;
  const Vector3 p = t.localPosition();
  m[3] = glm::vec4(p.x, p.y, p.z, 1.0f);
  return m;
}

glm::mat4 LocalToWorld(const Transform* t) {
  glm::mat4 m(1.0f);
  // Built from the object up: each parent's placement goes in front.
  for (; t != nullptr; t = t->parent()) m = LocalMatrix(*t) * m;
  return m;
}

}  // namespace engine::picture
