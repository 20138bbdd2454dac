/*
 * Makes the engine's vector, quaternion and colour types usable from Lua scripts: constructors,
 * component access, static helpers, operators and text form. BindMath does the work on the VM it
 * is handed, one class after another, mostly through small lambdas around the native types.
 * RegisterEngineBinders only enters it by name in the binder registry, beside the engine core
 * binder, and binds nothing itself. No state is kept here between calls.
 */
#include "engine/lua/MathBindings.h"

#include <cstdio>
#include <string>

#include "engine/Math.h"
#include "engine/lua/Binders.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaClass.h"

namespace engine::lua {
namespace {

template <class V, class C>
void Field(C& cls, const char* name, float V::*member) {
  // Both lambdas capture the member pointer by value, so they stay valid after this function
  // returns. The setter takes the object by reference, so the write lands in that object and not
  // in a copy.
  cls.Property(name, [member](V& v) { return v.*member; }, [member](V& v, float f) { v.*member = f; });
}

// Callers with fewer than four numbers leave the rest at 0; printf-style calls ignore surplus
// arguments. The format must not ask for more than four: "(%.2f, %.2f)" with 1 and 2.5 gives
// "(1.00, 2.50)".
std::string Fmt(const char* format, float a, float b, float c = 0, float d = 0) {
  // Longer text is cut at 95 characters plus the terminator. Two components of the largest float
  // magnitude still fit (90 characters at two decimals); three such components do not.
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

}  // namespace

// Each class has its own block, so the short name `c` can be reused.
void BindMath(lua_State* L) {
  {
    Class<Vector2> c(L, "Vector2");
    c.ValueRecord();  // fields of this type in records are copies
    c.Ctor<>().Ctor<float, float>();
    c.Property("x", [](Vector2& v) { return v.x; }, [](Vector2& v, float f) { v.x = f; });
    c.Property("y", [](Vector2& v) { return v.y; }, [](Vector2& v, float f) { v.y = f; });
    // __mul is bound twice because Lua keeps the operand order: `v * 2` matches the first form, `2
    // * v` the second. __div has only the vector-first form. The lambdas wrap results in
    // Vector2(...) to fix the returned type as the bound one. __eq compares floats exactly, so two
    // vectors that print alike can still differ.
    c.Property("magnitude", &Vector2::magnitude)
        .Property("sqrMagnitude", &Vector2::sqrMagnitude)
        .Property("normalized", &Vector2::normalized)
        .StaticProperty("zero", &Vector2::zero)
        .StaticProperty("one", &Vector2::one)
        .StaticProperty("up", &Vector2::up)
        .StaticProperty("right", &Vector2::right)
        .Static("Distance", &Vector2::Distance)
        .Static("Dot", &Vector2::Dot)
        .Static("Lerp", &Vector2::Lerp)
        .Static("Angle", &Vector2::Angle)
        .Meta("__add", [](const Vector2& a, const Vector2& b) { return Vector2(a + b); })
        .Meta("__sub", [](const Vector2& a, const Vector2& b) { return Vector2(a - b); })
        .Meta("__mul", [](const Vector2& a, float k) { return Vector2(a * k); })
        .Meta("__mul", [](float k, const Vector2& a) { return Vector2(a * k); })
        .Meta("__div", [](const Vector2& a, float k) { return Vector2(a / k); })
        .Meta("__unm", [](const Vector2& a) { return Vector2(-a.x, -a.y); })
        .Meta("__eq", [](const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; })
        .Meta("__tostring", [](const Vector2& v) { return Fmt("(%.2f, %.2f)", v.x, v.y); });
  }
  {
    Class<Vector3> c(L, "Vector3");
    c.ValueRecord();
    c.Ctor<>().Ctor<float, float, float>().Ctor<float, float>();
    c.Property("x", [](Vector3& v) { return v.x; }, [](Vector3& v, float f) { v.x = f; });
    c.Property("y", [](Vector3& v) { return v.y; }, [](Vector3& v, float f) { v.y = f; });
    c.Property("z", [](Vector3& v) { return v.z; }, [](Vector3& v, float f) { v.z = f; });
    // The cast on Normalize selects the overload that takes a const vector and returns a new one,
    // leaving the script's argument unchanged.
    c.Property("magnitude", &Vector3::magnitude)
        .Property("sqrMagnitude", &Vector3::sqrMagnitude)
        .Property("normalized", &Vector3::normalized)
        .StaticProperty("zero", &Vector3::zero)
        .StaticProperty("one", &Vector3::one)
        .StaticProperty("up", &Vector3::up)
        .StaticProperty("down", &Vector3::down)
        .StaticProperty("right", &Vector3::right)
        .StaticProperty("left", &Vector3::left)
        .StaticProperty("forward", &Vector3::forward)
        .StaticProperty("back", &Vector3::back)
        .Static("Normalize", static_cast<Vector3 (*)(const Vector3&)>(&Vector3::Normalize))
        .Static("Distance", &Vector3::Distance)
        .Static("Dot", &Vector3::Dot)
        .Static("Cross", &Vector3::Cross)
        .Static("Scale", &Vector3::Scale)
        .Static("Lerp", &Vector3::Lerp)
        .Static("Angle", &Vector3::Angle)
        .Meta("__add", [](const Vector3& a, const Vector3& b) { return Vector3(a + b); })
        .Meta("__sub", [](const Vector3& a, const Vector3& b) { return Vector3(a - b); })
        .Meta("__mul", [](const Vector3& a, float k) { return Vector3(a * k); })
        .Meta("__mul", [](float k, const Vector3& a) { return Vector3(a * k); })
        .Meta("__div", [](const Vector3& a, float k) { return Vector3(a / k); })
        .Meta("__unm", [](const Vector3& a) { return Vector3(-a.x, -a.y, -a.z); })
        .Meta("__eq", [](const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; })
        .Meta("__tostring", [](const Vector3& v) { return Fmt("(%.2f, %.2f, %.2f)", v.x, v.y, v.z); });
  }
  {
    Class<Quaternion> c(L, "Quaternion");
    c.ValueRecord();
    c.Ctor<>();
    c.Property("x", [](Quaternion& q) { return q.x; }, [](Quaternion& q, float f) { q.x = f; });
    c.Property("y", [](Quaternion& q) { return q.y; }, [](Quaternion& q, float f) { q.y = f; });
    c.Property("z", [](Quaternion& q) { return q.z; }, [](Quaternion& q, float f) { q.z = f; });
    c.Property("w", [](Quaternion& q) { return q.w; }, [](Quaternion& q, float f) { q.w = f; });
    // Euler is registered under one name for three floats or one vector. In __mul the right
    // operand acts first: `(a * b) * v` turns v by b, then by a. A quaternion must stand left of
    // the vector, as Vector3's own __mul takes only numbers.
    c.Property("eulerAngles", &Quaternion::eulerAngles)
        .StaticProperty("identity", &Quaternion::identity)
        .Static("Euler", static_cast<Quaternion (*)(float, float, float)>(&Quaternion::Euler))
        .Static("Euler", static_cast<Quaternion (*)(const Vector3&)>(&Quaternion::Euler))
        .Static("AngleAxis", &Quaternion::AngleAxis)
        .Static("Inverse", &Quaternion::Inverse)
        .Static("Slerp", &Quaternion::Slerp)
        .Static("Angle", &Quaternion::Angle)
        .Static("LookRotation", [](const Vector3& f) { return Quaternion::LookRotation(f); })
        .Meta("__mul", [](const Quaternion& a, const Quaternion& b) { return Quaternion(glm::quat(a) * glm::quat(b)); })
        .Meta("__mul", [](const Quaternion& q, const Vector3& v) { return Vector3(glm::quat(q) * glm::vec3(v)); })
        .Meta("__tostring", [](const Quaternion& q) { return Fmt("(%.3f, %.3f, %.3f, %.3f)", q.x, q.y, q.z, q.w); });
  }
  {
    Class<Color> c(L, "Color");
    c.ValueRecord();
    c.Ctor<>().Ctor<float, float, float, float>().Ctor<float, float, float>();
    Field<Color>(c, "r", &Color::r);
    Field<Color>(c, "g", &Color::g);
    Field<Color>(c, "b", &Color::b);
    Field<Color>(c, "a", &Color::a);
    // Equality includes alpha, so colours differing only in `a` are unequal.
    c.StaticProperty("white", &Color::white)
        .StaticProperty("black", &Color::black)
        .StaticProperty("clear", &Color::clear)
        .StaticProperty("red", &Color::red)
        .StaticProperty("green", &Color::green)
        .StaticProperty("blue", &Color::blue)
        .Static("Lerp", &Color::Lerp)
        .Meta("__eq", [](const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; })
        .Meta("__tostring", [](const Color& v) { return Fmt("RGBA(%.3f, %.3f, %.3f, %.3f)", v.r, v.g, v.b, v.a); });
  }
}

// The HasBinder checks make repeated calls harmless and leave a binder already registered under
// either name in place.
void RegisterEngineBinders() {
  if (!HasBinder("engine.math")) RegisterBinder("engine.math", BindMath);
  if (!HasBinder("engine.core")) RegisterBinder("engine.core", BindEngineCore);
}

}  // namespace engine::lua
