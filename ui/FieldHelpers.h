// Small helpers shared by the interface library's template fields and script bindings: a curve
// read from a template, and script properties over generation-checked handles.
#pragma once
#include <cmath>
#include <string>
#include <utility>

#include "engine/FieldTable.h"
#include "engine/Ref.h"
#include "engine/lua/Lua.h"
#include "engine/tween/AnimationCurve.h"

namespace VelGame::fields {

// A curve from a template: an array of keys, each [time, value] or [time, value, inTangent,
// outTangent] of finite numbers, at distinct times.
template <class T>
auto CurveSetter(engine::tween::AnimationCurve T::*member) {
  return [member](T& t, const engine::FieldInput& in) {
    const nlohmann::json& v = in.json();
    if (!v.is_array() || v.size() > engine::kMaxFieldListLength)
      return in.Refuse("is not a curve (an array of [time, value] or [time, value, inTangent, outTangent] keys)");
    engine::tween::AnimationCurve curve;
    for (size_t i = 0; i < v.size(); ++i) {
      const nlohmann::json& key = v[i];
      const std::string name = std::to_string(i);
      if (!key.is_array() || (key.size() != 2 && key.size() != 4))
        return in.Member(name, key).Refuse("is not a key ([time, value] or [time, value, inTangent, outTangent])");
      float n[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < key.size(); ++k)
        if (!in.Member(name, key[k]).Read(n[k])) return;
      if (curve.AddKey(engine::tween::Keyframe(n[0], n[1], n[2], n[3])) < 0)
        return in.Member(name, key).Refuse("repeats the time of an earlier key");
    }
    t.*member = std::move(curve);
  };
}

// The copy step of a curve field.
template <class T>
auto CurveCopier(engine::tween::AnimationCurve T::*member) {
  return [member](const T& from, T& to) { to.*member = from.*member; };
}

// Script property accessors of a handle member: reads give the object (null when dead),
// writes take an object or nil.
template <class T, class C>
auto RefGet(engine::Ref<C> T::*member) {
  return [member](T& t) { return (t.*member).Get(); };
}
template <class T, class C>
auto RefSet(engine::Ref<C> T::*member) {
  return [member](T& t, C* v) { t.*member = engine::Ref<C>(v); };
}

// A number from a script that must be finite (it reaches positions, times or curves).
inline float Finite(float v) {
  if (!std::isfinite(v)) throw engine::lua::ArgError("expected a finite number");
  return v;
}
template <class T>
auto FloatGet(float T::*member) {
  return [member](T& t) { return t.*member; };
}
template <class T>
auto FloatSet(float T::*member) {
  return [member](T& t, float v) { t.*member = Finite(v); };
}

}  // namespace VelGame::fields
