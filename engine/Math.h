// Small value types for positions, directions, rotations and colours, over GLM.
// Coordinates are left-handed: +X right, +Y up, +Z forward. Angles are in degrees.
// Euler angles apply Z, then X, then Y and read back in [0, 360).
// Quaternion's own constructor takes (x, y, z, w); the GLM base keeps its (w, x, y, z) form.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

namespace math {
inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float Deg2Rad = kPi / 180.0f;
inline constexpr float Rad2Deg = 180.0f / kPi;
inline constexpr float kEpsilon = 1e-5f;
inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8.0f);
}
// Wraps an angle in degrees into [0, 360).
inline float Repeat360(float deg) {
  if (!std::isfinite(deg)) return 0.0f;
  float r = std::fmod(deg, 360.0f);
  if (r < 0.0f) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}
// Shortest signed difference from a to b in degrees, in (-180, 180].
inline float DeltaAngle(float a, float b) {
  float d = Repeat360(b - a);
  return d > 180.0f ? d - 360.0f : d;
}
}  // namespace math

// GLM's compound operators take any scalar type U, which would catch a wrapper argument and
// try to convert it to float; these overloads take the wrapper (and float) first.
#define ENGINE_MATH_COMPOUND_OPS(W, G)                                      \
  W& operator+=(const W& o) { G::operator+=(static_cast<const G&>(o)); return *this; } \
  W& operator-=(const W& o) { G::operator-=(static_cast<const G&>(o)); return *this; } \
  W& operator*=(const W& o) { G::operator*=(static_cast<const G&>(o)); return *this; } \
  W& operator/=(const W& o) { G::operator/=(static_cast<const G&>(o)); return *this; } \
  W& operator*=(float s) { G::operator*=(s); return *this; }                          \
  W& operator/=(float s) { G::operator/=(s); return *this; }

struct Vector2 : glm::vec2 {
  Vector2() : glm::vec2(0.0f) {}
  Vector2(float x_, float y_) : glm::vec2(x_, y_) {}
  Vector2(const glm::vec2& v) : glm::vec2(v) {}  // NOLINT: implicit from GLM results
  ENGINE_MATH_COMPOUND_OPS(Vector2, glm::vec2)

  float magnitude() const { return glm::length(static_cast<const glm::vec2&>(*this)); }
  float sqrMagnitude() const { return x * x + y * y; }
  Vector2 normalized() const {
    float m = magnitude();
    return m > math::kEpsilon ? Vector2(x / m, y / m) : Vector2();
  }
  static Vector2 zero() { return {0, 0}; }
  static Vector2 one() { return {1, 1}; }
  static Vector2 up() { return {0, 1}; }
  static Vector2 right() { return {1, 0}; }
  static float Distance(const Vector2& a, const Vector2& b) { return Vector2(a - b).magnitude(); }
  static float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
  static Vector2 Lerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * math::Clamp01(t); }
  static Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }
  static Vector2 MoveTowards(const Vector2& current, const Vector2& target, float maxDelta) {
    Vector2 d = target - current;
    float m = d.magnitude();
    if (m <= maxDelta || m == 0.0f) return target;
    return current + d / m * maxDelta;
  }
  // Unsigned angle between the two vectors in degrees; 0 when either is zero.
  static float Angle(const Vector2& a, const Vector2& b) {
    float d = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    if (d < 1e-15f) return 0.0f;
    return std::acos(math::Clamp(Dot(a, b) / d, -1.0f, 1.0f)) * math::Rad2Deg;
  }
};

struct Vector3 : glm::vec3 {
  Vector3() : glm::vec3(0.0f) {}
  Vector3(float x_, float y_, float z_) : glm::vec3(x_, y_, z_) {}
  Vector3(float x_, float y_) : glm::vec3(x_, y_, 0.0f) {}
  Vector3(const glm::vec3& v) : glm::vec3(v) {}  // NOLINT: implicit from GLM results
  ENGINE_MATH_COMPOUND_OPS(Vector3, glm::vec3)

  float magnitude() const { return glm::length(static_cast<const glm::vec3&>(*this)); }
  float sqrMagnitude() const { return x * x + y * y + z * z; }
  // Unit vector in the same direction; a (near) zero vector stays zero.
  Vector3 normalized() const { return Normalize(*this); }
  void Normalize() { *this = Normalize(*this); }

  static Vector3 zero() { return {0, 0, 0}; }
  static Vector3 one() { return {1, 1, 1}; }
  static Vector3 up() { return {0, 1, 0}; }
  static Vector3 down() { return {0, -1, 0}; }
  static Vector3 right() { return {1, 0, 0}; }
  static Vector3 left() { return {-1, 0, 0}; }
  static Vector3 forward() { return {0, 0, 1}; }
  static Vector3 back() { return {0, 0, -1}; }

  static Vector3 Normalize(const Vector3& v) {
    float m = v.magnitude();
    if (!(m > math::kEpsilon) || !std::isfinite(m)) return Vector3();
    return Vector3(v.x / m, v.y / m, v.z / m);
  }
  static float Distance(const Vector3& a, const Vector3& b) { return Vector3(a - b).magnitude(); }
  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 Cross(const Vector3& a, const Vector3& b) { return glm::cross(glm::vec3(a), glm::vec3(b)); }
  static Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * math::Clamp01(t); }
  static Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
  static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
    Vector3 d = target - current;
    float m = d.magnitude();
    if (m <= maxDelta || m == 0.0f) return target;
    return current + d / m * maxDelta;
  }
  // Unsigned angle between the two vectors in degrees; 0 when either is zero.
  static float Angle(const Vector3& a, const Vector3& b) {
    float d = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
    if (d < 1e-15f) return 0.0f;
    return std::acos(math::Clamp(Dot(a, b) / d, -1.0f, 1.0f)) * math::Rad2Deg;
  }
  static Vector3 Project(const Vector3& v, const Vector3& onNormal) {
    float sq = onNormal.sqrMagnitude();
    if (sq < 1e-15f) return Vector3();
    return onNormal * (Dot(v, onNormal) / sq);
  }
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) { return v - Project(v, planeNormal); }
  static Vector3 Min(const Vector3& a, const Vector3& b) { return glm::min(glm::vec3(a), glm::vec3(b)); }
  static Vector3 Max(const Vector3& a, const Vector3& b) { return glm::max(glm::vec3(a), glm::vec3(b)); }
  static bool Approximately(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    return Vector3(a - b).sqrMagnitude() <= tolerance * tolerance;
  }
};

struct Vector4 : glm::vec4 {
  Vector4() : glm::vec4(0.0f) {}
  Vector4(float x_, float y_, float z_, float w_) : glm::vec4(x_, y_, z_, w_) {}
  Vector4(const glm::vec4& v) : glm::vec4(v) {}  // NOLINT: implicit from GLM results
  ENGINE_MATH_COMPOUND_OPS(Vector4, glm::vec4)
  float magnitude() const { return glm::length(static_cast<const glm::vec4&>(*this)); }
  Vector4 normalized() const {
    float m = magnitude();
    return m > math::kEpsilon ? Vector4(*this / m) : Vector4();
  }
  static Vector4 zero() { return {0, 0, 0, 0}; }
  static float Dot(const Vector4& a, const Vector4& b) { return glm::dot(glm::vec4(a), glm::vec4(b)); }
  static Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * math::Clamp01(t); }
};

#undef ENGINE_MATH_COMPOUND_OPS

struct Quaternion : glm::quat {
  Quaternion() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f) {}
  // Component order x, y, z, w.
  Quaternion(float x_, float y_, float z_, float w_) : glm::quat(w_, x_, y_, z_) {}
  Quaternion(const glm::quat& q) : glm::quat(q) {}  // NOLINT: implicit from GLM results
  Quaternion& operator*=(const Quaternion& o) {
    glm::quat::operator*=(static_cast<const glm::quat&>(o));
    return *this;
  }

  static Quaternion identity() { return {}; }
  // Rotation by z degrees around Z, then x around X, then y around Y.
  static Quaternion Euler(float xDeg, float yDeg, float zDeg);
  static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
  static Quaternion AngleAxis(float angleDeg, const Vector3& axis);
  // Rotation whose +Z looks along forward and whose +Y is as close to up as possible.
  // A zero forward gives identity.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up());
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
  static Quaternion Inverse(const Quaternion& q) { return glm::inverse(glm::quat(q)); }
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) { return SlerpUnclamped(a, b, math::Clamp01(t)); }
  static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);
  static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b);

  // Euler angles (degrees) in [0, 360) that Euler() turns back into this rotation.
  Vector3 eulerAngles() const;
  Quaternion normalized() const;
};

inline Vector3 operator*(const Quaternion& q, const Vector3& v) {
  return glm::quat(q) * glm::vec3(v);
}
inline Quaternion operator*(const Quaternion& a, const Quaternion& b) { return glm::quat(a) * glm::quat(b); }

struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  Color() = default;
  Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color red() { return {1, 0, 0, 1}; }
  static Color green() { return {0, 1, 0, 1}; }
  static Color blue() { return {0, 0, 1, 1}; }
  static Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }

  static Color Lerp(const Color& x, const Color& y, float t) {
    t = math::Clamp01(t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  // Bytes 0..255 to a colour.
  static Color FromBytes(int r8, int g8, int b8, int a8 = 255) {
    auto c = [](int v) { return static_cast<float>(std::clamp(v, 0, 255)) / 255.0f; };
    return {c(r8), c(g8), c(b8), c(a8)};
  }
  Vector4 ToVector4() const { return {r, g, b, a}; }
  bool operator==(const Color& o) const = default;
  Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
};

// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a colour name (case-insensitive); false when not a
// colour.
bool ParseHtmlColor(const std::string& s, Color* out);

}  // namespace engine
