#include "engine/Math.h"

#include <cctype>

namespace engine {

namespace {
glm::quat AxisRotation(float deg, const glm::vec3& unitAxis) {
  return glm::angleAxis(deg * math::Deg2Rad, unitAxis);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // Applied to a vector: first Z, then X, then Y.
  return AxisRotation(yDeg, {0, 1, 0}) * AxisRotation(xDeg, {1, 0, 0}) * AxisRotation(zDeg, {0, 0, 1});
}

Quaternion Quaternion::AngleAxis(float angleDeg, const Vector3& axis) {
  Vector3 n = Vector3::Normalize(axis);
  if (n.sqrMagnitude() == 0.0f) return {};
  return AxisRotation(angleDeg, n);
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
  Vector3 f = Vector3::Normalize(forward);
  if (f.sqrMagnitude() == 0.0f) return {};
  Vector3 r = Vector3::Normalize(Vector3::Cross(up, f));
  if (r.sqrMagnitude() == 0.0f) return FromToRotation(Vector3::forward(), f);  // forward parallel to up
  Vector3 u = Vector3::Cross(f, r);
  glm::mat3 m{glm::vec3(r), glm::vec3(u), glm::vec3(f)};  // columns: right, up, forward
  return Quaternion(glm::normalize(glm::quat_cast(m)));
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
  Vector3 a = Vector3::Normalize(from), b = Vector3::Normalize(to);
  if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return {};
  float d = Vector3::Dot(a, b);
  if (d >= 1.0f - 1e-6f) return {};
  if (d <= -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  return Quaternion(glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z)));
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
  return glm::slerp(glm::quat(a), glm::quat(b), t);
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
  t = math::Clamp01(t);
  glm::quat qb = b;
  if (Dot(a, b) < 0.0f) qb = -qb;
  glm::quat r = glm::quat(a) * (1.0f - t) + qb * t;
  float len = glm::length(r);
  return len > 0.0f ? Quaternion(r / len) : Quaternion();
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  float d = std::fabs(Dot(a.normalized(), b.normalized()));
  if (d > 1.0f - 1e-6f) return 0.0f;
  return 2.0f * std::acos(d) * math::Rad2Deg;
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
  float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  return SlerpUnclamped(from, to, std::min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::normalized() const {
  float len = glm::length(glm::quat(*this));
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  return Quaternion(glm::quat(*this) / len);
}

Vector3 Quaternion::eulerAngles() const {
  glm::mat3 m = glm::mat3_cast(glm::quat(normalized()));
  // M = Ry * Rx * Rz; m[c][r] is row r, column c.
  float m12 = m[2][1];
  float cx = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1]);
  float x = std::atan2(-m12, cx);
  float y, z;
  if (cx > 1e-5f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // looking straight up or down: Z folds into Y
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return {math::Repeat360(x * math::Rad2Deg), math::Repeat360(y * math::Rad2Deg), math::Repeat360(z * math::Rad2Deg)};
}

bool ParseHtmlColor(const std::string& s, Color* out) {
  if (!s.empty() && s[0] == '#') {
    std::string h = s.substr(1);
    int n = static_cast<int>(h.size());
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    int v[8];
    for (int i = 0; i < n; ++i)
      if ((v[i] = Hex(h[static_cast<size_t>(i)])) < 0) return false;
    if (n <= 4) {
      *out = Color::FromBytes(v[0] * 17, v[1] * 17, v[2] * 17, n == 4 ? v[3] * 17 : 255);
    } else {
      *out = Color::FromBytes(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], n == 8 ? v[6] * 16 + v[7] : 255);
    }
    return true;
  }
  static const struct {
    const char* name;
    Color c;
  } kNames[] = {{"red", Color::red()},     {"green", Color::green()},   {"blue", Color::blue()},
                {"white", Color::white()}, {"black", Color::black()},   {"yellow", Color::yellow()},
                {"grey", Color::gray()},   {"gray", Color::gray()},     {"cyan", Color(0, 1, 1, 1)},
                {"magenta", Color(1, 0, 1, 1)}, {"orange", Color(1, 0.647f, 0, 1)}, {"clear", Color::clear()}};
  std::string l = s;
  for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (auto& n : kNames)
    if (l == n.name) {
      *out = n.c;
      return true;
    }
  return false;
}

}  // namespace engine
