/*
 * Exposes animation, particle, mesh and smoothing features of the engine to Lua scripts as one
 * binder named "engine.world". Registration puts the interface binder on the list first, because
 * the bind step needs Component and Renderer to exist in the Lua state and otherwise does nothing.
 * When it runs, it records which component types scripts can look up by name, then describes each
 * class to Lua through chained calls with small lambdas. Those lambdas fill in missing arguments,
 * reject non-finite numbers by throwing ArgError, and copy script-held controllers and clips into
 * objects the components own.
 */
#include "engine/lua/WorldBindings.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/Smoothing.h"
#include "engine/Time.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaClass.h"
#include "engine/lua/UiBindings.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"

namespace engine::lua {

namespace {

using anim::Animation;
using anim::AnimationState;
using anim::Animator;
using anim::AnimatorController;
using anim::AnimatorStateInfo;
using anim::WrapMode;
using render::ParticleSystem;

// A state given by name or by hash.
int StateHashAt(lua_State* L, int idx) {
  // Tests the exact type because lua_isstring also accepts numbers: a hash of 12345 would then be
  // turned into the text "12345" and hashed a second time.
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t n = 0;
    // The characters belong to Lua and stay valid while the value is on the stack, so they are
    // hashed at once without a copy. Passing the length keeps any embedded zero bytes in the hash.
    const char* s = lua_tolstring(L, idx, &n);
    return Animator::StringToHash(std::string_view(s, n));
  }
  // Reached by everything that is not a string, nil and missing arguments included; the state has
  // no fallback, unlike the optional arguments read by IntAt and FiniteAt.
  return Stack<int>::Get(L, idx);
}

// Reads an optional number. A missing argument and an explicit nil both give the fallback, which
// is returned without the finite check, so a caller may use a special value there. NaN or infinity
// from the script throws ArgError.
float FiniteAt(lua_State* L, int idx, float fallback) {
  if (lua_isnoneornil(L, idx)) return fallback;
  float f = Stack<float>::Get(L, idx);
  if (!std::isfinite(f)) throw ArgError("expected a finite number");
  return f;
}

// Treating nil like a missing argument lets a script skip one in the middle: Play("Run", nil, 0.5)
// gives layer -1 and time 0.5.
int IntAt(lua_State* L, int idx, int fallback) { return lua_isnoneornil(L, idx) ? fallback : Stack<int>::Get(L, idx); }

// Methods whose state may be a name or a hash take the raw lua_State and read the stack
// themselves. The animator sits at index 1, so script arguments start at index 2.
void BindAnimator(lua_State* L) {
  Class<AnimatorStateInfo>(L, "AnimatorStateInfo")
      .Ctor<>()
      .ReadOnly("nameHash", &AnimatorStateInfo::nameHash)
      .ReadOnly("shortNameHash", &AnimatorStateInfo::shortNameHash)
      .ReadOnly("fullPathHash", &AnimatorStateInfo::fullPathHash)
      .ReadOnly("normalizedTime", &AnimatorStateInfo::normalizedTime)
      .ReadOnly("length", &AnimatorStateInfo::length)
      .ReadOnly("loop", &AnimatorStateInfo::loop)
      .ReadOnly("speed", &AnimatorStateInfo::speed)
      .Method("IsName", [](AnimatorStateInfo& i, const std::string& n) { return i.IsName(n); });
  // Only the name is visible to scripts; a controller is otherwise a value to read from one
  // animator and assign to another.
  Class<AnimatorController>(L, "RuntimeAnimatorController").ReadOnly("name", &AnimatorController::name);
  Class<Animator>(L, "Animator")
      .Base<Component>()
      .Static("StringToHash", [](const std::string& n) { return Animator::StringToHash(n); })
      .Property("speed", [](Animator& a) { return a.speed; },
                [](Animator& a, float s) {
                  // Checked before the assignment, so a rejected value leaves the old speed in
                  // place.
                  if (!std::isfinite(s)) throw ArgError("expected a finite number");
                  a.speed = s;
                })
      .Property("runtimeAnimatorController", [](Animator& a) { return a.controller(); },
                [](Animator& a, const AnimatorController* c) {
                  // The script hands over a borrowed pointer, so the animator gets its own copy
                  // and does not depend on how long the script's object lives. Assigning one
                  // controller to two animators makes two separate copies; nil clears the
                  // controller.
                  a.SetController(c ? std::make_shared<AnimatorController>(*c) : nullptr);
                })
      .Method("HasState", [](Animator& a, int layer, int hash) { return a.HasState(layer, hash); })
      // Play(state [, layer [, normalizedTime]]), the state by name or hash.
      .Method("Play", [](Animator& a, lua_State* s) {
        // With the state alone, as in Play("Run"), the layer becomes -1 and the time kKeepTime.
        a.Play(StateHashAt(s, 2), IntAt(s, 3, -1), FiniteAt(s, 4, Animator::kKeepTime));
      })
      // CrossFade(state, fadeSeconds [, layer [, normalizedTime]]).
      .Method("CrossFade", [](Animator& a, lua_State* s) {
        // The fade comes before the layer here, so layer and time sit one index later than in
        // Play. CrossFade("Run") uses a fade of 0, layer -1 and kKeepTime.
        a.CrossFade(StateHashAt(s, 2), FiniteAt(s, 3, 0.0f), IntAt(s, 4, -1), FiniteAt(s, 5, Animator::kKeepTime));
      })
      .Method("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo)
      .Method("GetNextAnimatorStateInfo", &Animator::GetNextAnimatorStateInfo)
      .Method("IsInTransition", &Animator::IsInTransition)
      .Method("SetInteger", [](Animator& a, lua_State* s) { a.SetInteger(StateHashAt(s, 2), Stack<int>::Get(s, 3)); })
      .Method("GetInteger", [](Animator& a, lua_State* s) { return a.GetInteger(StateHashAt(s, 2)); });
}

void BindAnimation(lua_State* L) {
  // "Clamp" and "Once" map to the same enum value, so engine code cannot tell which of the two
  // names a script used.
  Enum<WrapMode>(L, "WrapMode")
      .Value("Default", WrapMode::Default)
      .Value("Once", WrapMode::Once)
      .Value("Clamp", WrapMode::Once)
      .Value("Loop", WrapMode::Loop)
      .Value("PingPong", WrapMode::PingPong)
      .Value("ClampForever", WrapMode::ClampForever);
  // Both members are read-only: a script can inspect a clip and pass it to AddClip, but not alter
  // it here.
  Class<render::AnimationClip>(L, "AnimationClip")
      .ReadOnly("name", &render::AnimationClip::name)
      .ReadOnly("length", &render::AnimationClip::length);
  // Time, normalizedTime and speed have setters that refuse NaN and infinity, since NaN spreads
  // through every later sum it enters.
  Class<AnimationState>(L, "AnimationState")
      .ReadOnly("name", &AnimationState::name)
      .ReadOnly("length", &AnimationState::length)
      .Property("time", [](AnimationState& s) { return s.time; },
                [](AnimationState& s, float t) {
                  if (!std::isfinite(t)) throw ArgError("expected a finite number");
                  s.time = t;
                })
      .Property("normalizedTime", &AnimationState::normalizedTime,
                [](AnimationState& s, float t) {
                  if (!std::isfinite(t)) throw ArgError("expected a finite number");
                  // Goes through the state's own setter, whereas time and speed are written
                  // straight to their fields.
                  s.SetNormalizedTime(t);
                })
      .Property("speed", [](AnimationState& s) { return s.speed; },
                [](AnimationState& s, float v) {
                  if (!std::isfinite(v)) throw ArgError("expected a finite number");
                  s.speed = v;
                })
      .Property("wrapMode", &AnimationState::wrapMode)
      .Property("enabled", &AnimationState::enabled)
      .Property("weight", &AnimationState::weight);
  // Names bound twice are overloads told apart by their arguments. Play and CrossFade with fewer
  // arguments leave the rest to the C++ defaults, and clip has a getter only, so scripts cannot
  // replace it.
  Class<Animation>(L, "Animation")
      .Base<Component>()
      .Property("clip", [](Animation& a) { return a.clip; })
      .Property("wrapMode", &Animation::wrapMode)
      .Property("playAutomatically", &Animation::playAutomatically)
      .Property("isPlaying", &Animation::isPlaying)
      .Method("Play", [](Animation& a) { return a.Play(); })
      .Method("Play", [](Animation& a, const std::string& n) { return a.Play(n); })
      .Method("CrossFade", [](Animation& a, const std::string& n) { a.CrossFade(n); })
      .Method("CrossFade", [](Animation& a, const std::string& n, float fade) {
        if (!std::isfinite(fade)) throw ArgError("expected a finite number");
        a.CrossFade(n, fade);
      })
      .Method("Stop", [](Animation& a) { a.Stop(); })
      .Method("Stop", [](Animation& a, const std::string& n) { a.Stop(n); })
      .Method("Rewind", [](Animation& a) { a.Rewind(); })
      .Method("Rewind", [](Animation& a, const std::string& n) { a.Rewind(n); })
      .Method("IsPlaying", [](Animation& a, const std::string& n) { return a.IsPlaying(n); })
      .Method("GetClipCount", &Animation::GetClipCount)
      .Method("AddClip", [](Animation& a, const render::AnimationClip& c, const std::string& n) {
        // The component keeps a fresh copy of the clip under the given name, so adding the same
        // clip under two names gives two independent objects.
        a.AddClip(std::make_shared<render::AnimationClip>(c), n);
      })
      .Method("RemoveClip", [](Animation& a, const std::string& n) { a.RemoveClip(n); })
      // animation:get_Item(name): the clip's state (nil when none); borrowed from the component.
      .Method("get_Item", [](Animation& a, const std::string& n) { return a.GetState(n); })
      .Method("GetState", [](Animation& a, const std::string& n) { return a.GetState(n); });
}

// The flag of Play, Stop, Clear, Pause and IsAlive is optional and counts as true when left out:
// Stop() does the same as Stop(true), and only an explicit false turns it off.
void BindParticles(lua_State* L) {
  Class<ParticleSystem>(L, "ParticleSystem")
      .Base<Component>()
      .Property("duration", &ParticleSystem::duration)
      .Property("loop", &ParticleSystem::loop)
      .Property("startDelay", &ParticleSystem::startDelay)
      .Property("startLifetime", &ParticleSystem::startLifetime)
      .Property("playOnAwake", &ParticleSystem::playOnAwake)
      .Property("isPlaying", &ParticleSystem::isPlaying)
      .Property("isPaused", &ParticleSystem::isPaused)
      .Property("isStopped", &ParticleSystem::isStopped)
      .Property("isEmitting", &ParticleSystem::isEmitting)
      .Property("time", &ParticleSystem::time)
      .Method("Play", [](ParticleSystem& p, std::optional<bool> c) { p.Play(c.value_or(true)); })
      .Method("Stop", [](ParticleSystem& p, std::optional<bool> c) { p.Stop(c.value_or(true)); })
      .Method("Clear", [](ParticleSystem& p, std::optional<bool> c) { p.Clear(c.value_or(true)); })
      .Method("Pause", [](ParticleSystem& p, std::optional<bool> c) { p.Pause(c.value_or(true)); })
      .Method("IsAlive", [](ParticleSystem& p, std::optional<bool> c) { return p.IsAlive(c.value_or(true)); });
}

void BindMeshes(lua_State* L) {
  Class<render::Mesh>(L, "Mesh")
      .Property("name", &render::Mesh::name)
      .Property("vertexCount", &render::Mesh::vertexCount)
      .Property("subMeshCount", &render::Mesh::subMeshCount);
  Class<render::MeshFilter>(L, "MeshFilter").Base<Component>().Property("sharedMesh", [](render::MeshFilter& f) { return f.sharedMesh; });
  // Renderer is already bound when this runs, as BindWorldEngine checks for it, so these
  // properties extend the existing class.
  Class<render::Renderer>(L, "Renderer")
      .Property("sortingLayerID", &render::Renderer::sortingLayerID)
      .Property("lightProbes", &render::Renderer::lightProbes)
      .Property("reflectionProbes", &render::Renderer::reflectionProbes)
      .Property("sharedMaterials", [](render::Renderer& r) { return r.sharedMaterials(); })
      .Property("enabled", [](render::Renderer& r) { return r.enabled(); }, [](render::Renderer& r, bool on) { r.SetEnabled(on); });
  // rootBone is held as a Ref, so the getter unwraps it to a plain pointer and the setter wraps
  // the script's transform again.
  Class<render::SkinnedMeshRenderer>(L, "SkinnedMeshRenderer")
      .Property("sharedMesh", [](render::SkinnedMeshRenderer& r) { return r.sharedMesh; })
      .Property("rootBone", [](render::SkinnedMeshRenderer& r) { return r.rootBone.Get(); },
                [](render::SkinnedMeshRenderer& r, Transform* t) { r.rootBone = Ref<Transform>(t); })
      .Property("bones", [](render::SkinnedMeshRenderer& r) {
        // Builds a new list on each read, so changing the result does not change the renderer's
        // bones. An empty reference is still pushed, which keeps entry i matched to bone i.
        std::vector<Transform*> out;
        for (auto& b : r.bones) out.push_back(b.Get());
        return out;
      });
  Class<render::LineRenderer>(L, "LineRenderer")
      .Method("SetPositions", [](render::LineRenderer& r, std::vector<Vector3> ps) {
        // Caps the size of one line: 65536 positions are accepted, 65537 throw, and the renderer
        // then keeps its previous positions.
        if (ps.size() > 65536) throw ArgError("too many positions");
        r.SetPositions(ps);
      })
      .Method("SetWidth", [](render::LineRenderer& r, float a, float b) {
        r.startWidth = a;
        r.endWidth = b;
      })
      .Method("SetColors", [](render::LineRenderer& r, const Color& a, const Color& b) {
        r.startColor = a;
        r.endColor = b;
      });
}

// Counterpart of FiniteAt for values already converted to float; it returns its argument so it can
// wrap one inside a call.
float Finite(float f) {
  if (!std::isfinite(f)) throw ArgError("expected a finite number");
  return f;
}

// The three overloads share one helper and differ in how many trailing values the script gives.
// The caller must feed the returned velocity into its next call, as nothing is stored between
// calls.
void BindSmoothing(lua_State* L) {
  // Vector3.SmoothDamp(current, target, currentVelocity, smoothTime [, maxSpeed [, deltaTime]])
  // gives the new position and the new velocity.
  auto damp = [](const Vector3& cur, const Vector3& target, const Vector3& vel, float smooth, float maxSpeed, float dt,
                 Out<Vector3>& newVel) {
    // The smoothing function updates the velocity in place, so it works on a copy; the script's
    // own vector stays unchanged and the result leaves through newVel.
    Vector3 v = vel;
    // maxSpeed skips the finite check because infinity is a valid value for it, meaning no limit.
    Vector3 out = math::SmoothDamp(cur, target, v, Finite(smooth), maxSpeed, Finite(dt));
    newVel.value = v;
    return out;
  };
  Class<Vector3>(L, "Vector3")
      .Static("SmoothDamp", [damp](const Vector3& c, const Vector3& t, const Vector3& v, float smooth, Out<Vector3>& nv) {
        // A call with four arguments runs with unlimited speed and the current frame's delta time.
        return damp(c, t, v, smooth, std::numeric_limits<float>::infinity(), Time::deltaTime(), nv);
      })
      .Static("SmoothDamp", [damp](const Vector3& c, const Vector3& t, const Vector3& v, float smooth, float maxSpeed,
                                   Out<Vector3>& nv) { return damp(c, t, v, smooth, maxSpeed, Time::deltaTime(), nv); })
      .Static("SmoothDamp", [damp](const Vector3& c, const Vector3& t, const Vector3& v, float smooth, float maxSpeed,
                                   float dt, Out<Vector3>& nv) { return damp(c, t, v, smooth, maxSpeed, dt, nv); });
}

}  // namespace

void BindWorldEngine(lua_State* L) {
  // Returns without an error when a required class is missing, and then registers no component
  // names either.
  if (!IsBound<Component>(L) || !IsBound<render::Renderer>(L)) return;
  // These names are what scripts pass to GetComponent and AddComponent. The table is not tied to a
  // Lua state, so binding another state registers the same names again.
  RegisterComponentType<Animator>("Animator");
  RegisterComponentType<Animation>("Animation");
  RegisterComponentType<ParticleSystem>("ParticleSystem");
  RegisterComponentType<render::MeshFilter>("MeshFilter");
  BindAnimator(L);
  BindAnimation(L);
  BindParticles(L);
  BindMeshes(L);
  BindSmoothing(L);
}

// The interface binders must be listed before this one, or the check in BindWorldEngine would find
// its classes missing. Repeated calls add nothing, thanks to the HasBinder test.
void RegisterWorldEngineBinders() {
  RegisterUiBinders();
  if (!HasBinder("engine.world")) RegisterBinder("engine.world", BindWorldEngine);
}

}  // namespace engine::lua
