/*
 * Implements the helper components of effect objects: delayed starts of particles and animations,
 * flip-book textures, sorting order and a growing warning area. EffectSystem hides its content on
 * Awake and shows it again in PlayVariant, which Play reaches after the delay and PlayImmediate
 * reaches directly. The two flip-books, one for materials and one for UI images, share
 * FlipBookFrame and Advance and differ in how Apply writes the result. The registration functions
 * at the end publish the fields by name and give the warning and sorting components to Lua.
 */
#include "world/EffectSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/ResourceManager.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/lua/Lua.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"

namespace VelGame {

using engine::Vector2;
using engine::anim::Animation;
using engine::anim::Animator;
using engine::anim::WrapMode;
using engine::render::ParticleSystem;

namespace {
// A delay below this plays at once.
constexpr float kNoDelay = 0.01f;
// Play schedules its delayed call under one of these names and PlayImmediate cancels by name, so
// both have to use the same constants.
constexpr const char* kOnceAll = "DelayPlayAllOnce";
constexpr const char* kOnceSelf = "DelayPlaySelfOnce";
constexpr const char* kLoopAll = "DelayPlayAllLoop";
constexpr const char* kLoopSelf = "DelayPlaySelfLoop";

// Restarts the current state of an animator from its beginning on every layer.
void RestartCurrentState(Animator& a) {
  // The state is read from layer 0. A hash of 0 counts as no state, and the animator is then left
  // as it is.
  const int hash = a.GetCurrentAnimatorStateInfo(0).shortNameHash;
  if (hash != 0) a.Play(hash, -1, 0.0f);
}
}  // namespace

// ---- EffectSystem ---------------------------------------------------------------------------

void EffectSystem::Awake() {
  // Stops or disables whatever could show before the first play; PlayVariant switches the same
  // parts on again.
  engine::SceneObject* go = gameObject();
  if (auto* p = go->GetComponent<ParticleSystem>()) p->Stop(false);
  if (auto* a = go->GetComponent<Animator>()) a->SetEnabled(false);
  if (auto* a = go->GetComponent<Animation>()) a->SetEnabled(false);
  SetChildrenActive(false);
}

void EffectSystem::SetChildrenActive(bool on) {
  // Only direct children are switched. Deeper objects keep their own flag and are hidden through
  // their parent.
  for (engine::Transform* child : transform()->children()) child->gameObject()->SetActive(on);
}

void EffectSystem::Play() {
  // Hides the children again, so a repeated play does not show them during its delay.
  SetChildrenActive(false);
  // Both flags are copied, so changing the fields during the delay alters neither the waiting call
  // nor the name it was scheduled under.
  const bool looping = loop;
  const bool all = includeChildren;
  if (delayTime < kNoDelay) {
    PlayVariant(looping, all);
    return;
  }
  const char* name = looping ? (all ? kLoopAll : kLoopSelf) : (all ? kOnceAll : kOnceSelf);
  Invoke([this, looping, all] { PlayVariant(looping, all); }, delayTime, name);
}

void EffectSystem::PlayImmediate() {
  // With so short a delay Play has already started everything, so there is no waiting call to
  // bring forward.
  if (delayTime < kNoDelay) return;
  // The waiting one-shot call is cancelled first; otherwise it would restart the effect when its
  // delay ran out.
  CancelInvoke(includeChildren ? kOnceAll : kOnceSelf);
  PlayVariant(false, includeChildren);
}

void EffectSystem::PlayVariant(bool looping, bool all) {
  engine::SceneObject* go = gameObject();
  auto* ownPs = go->GetComponent<ParticleSystem>();
  auto* ownAnimator = go->GetComponent<Animator>();
  auto* ownAnimation = go->GetComponent<Animation>();
  if (ownPs) ownPs->Play(false);
  if (ownAnimator) ownAnimator->SetEnabled(true);
  if (ownAnimation) ownAnimation->SetEnabled(true);
  // Children are activated and animators enabled before anything is restarted, because the
  // animator steps below skip whatever is not active and enabled.
  SetChildrenActive(true);
  const WrapMode mode = looping ? WrapMode::Loop : WrapMode::Once;
  if (all) {
    for (ParticleSystem* p : go->GetComponentsInChildren<ParticleSystem>(true)) {
      p->loop = looping;
      // Clearing removes particles left from an earlier play, so the restart begins empty.
      p->Clear(true);
      p->Play(true);
    }
    for (Animation* a : go->GetComponentsInChildren<Animation>(true)) {
      a->wrapMode = mode;
      a->Play();
    }
    for (Animator* a : go->GetComponentsInChildren<Animator>(false))
      if (a->isActiveAndEnabled()) RestartCurrentState(*a);
    return;
  }
  // In this branch the children have been made visible, but only the components on this object get
  // the loop setting and the restart.
  if (ownPs) {
    ownPs->loop = looping;
    ownPs->Clear(false);
    ownPs->Play(false);
  }
  if (ownAnimation) {
    ownAnimation->wrapMode = mode;
    ownAnimation->Play();
  }
  if (ownAnimator && ownAnimator->isActiveAndEnabled()) RestartCurrentState(*ownAnimator);
}

// ---- Flip-books -----------------------------------------------------------------------------

Vector2 FlipBookFrame(float countX, float countY) {
  // Gives the share of the texture that one frame covers: 4 columns and 2 rows give (0.25, 0.5).
  // Counts below 1, zero included, are treated as 1, which avoids a division by zero.
  return Vector2(1.0f / std::max(1.0f, countX), 1.0f / std::max(1.0f, countY));
}

namespace {
// One frame-time tick of a flip-book: left to right, rows top to bottom, then around again.
void Advance(float& tempTime, float& offsetX, float& offsetY, const Vector2& frame, float amount) {
  tempTime -= amount;
  if (tempTime >= 0.0f) return;
  // The timer goes back to 1 and the overshoot is dropped, so one call moves at most one frame. As
  // it falls by deltaTime * scrollSpeed, scrollSpeed is the upper limit of frames per second.
  tempTime = 1.0f;
  offsetX += frame.x;
  // The limits 0.99 and -0.01 leave room for rounding in the summed offsets. With 4 columns and 2
  // rows, x runs 0, 0.25, 0.5, 0.75; the next step reaches 1.0, so x returns to 0 and y drops from
  // 0.5 to 0. After that row y would be -0.5 and wraps to 0.5.
  if (offsetX > 0.99f) {
    offsetX = 0.0f;
    offsetY -= frame.y;
    if (offsetY < -0.01f) offsetY = 1.0f - frame.y;
  }
}
}  // namespace

void UV::Start() {
  started_ = true;
  auto* r = gameObject()->GetComponent<engine::render::Renderer>();
  myMat = r ? r->material() : nullptr;
  if (!myMat) return;
  singleTexSize = FlipBookFrame(countX, countY);
  myMat->SetMainTextureScale(singleTexSize);
  offsetX = 0.0f;
  // Texture y counts upwards, so the top row begins one frame height below 1; with 2 rows that is
  // 0.5.
  offsetY = 1.0f - singleTexSize.y;
  Apply();
}

void UV::ReStart() {
  auto* r = gameObject()->GetComponent<engine::render::Renderer>();
  myMat = r ? r->material() : nullptr;
  if (!myMat) return;
  singleTexSize = FlipBookFrame(countX, countY);
  // The first frame gets a full interval again, whereas Start keeps the timer value set in the
  // fields.
  tempTime = 1.0f;
  offsetX = 0.0f;
  offsetY = 1.0f - singleTexSize.y;
  Apply();
}

void UV::Apply() {
  if (myMat) myMat->SetTextureOffset("_MainTex", Vector2(offsetX, offsetY));
}

void UV::Update() {
  if (!myMat) return;
  Advance(tempTime, offsetX, offsetY, singleTexSize, engine::Time::deltaTime() * scrollSpeed);
  Apply();
}

void RawImage_UV::Start() {
  // An image assigned through the field wins; otherwise the one on the same object is used. If
  // neither exists, Update does nothing.
  if (!myImage) myImage = engine::Ref<engine::ui::RawImage>(gameObject()->GetComponent<engine::ui::RawImage>());
  if (!myImage) return;
  singleTexSize = FlipBookFrame(countX, countY);
  offsetX = 0.0f;
  offsetY = 1.0f - singleTexSize.y;
  Apply();
}

void RawImage_UV::ReStart() {
  singleTexSize = FlipBookFrame(countX, countY);
  offsetX = 0.0f;
  offsetY = 1.0f - singleTexSize.y;
  Apply();
}

void RawImage_UV::Apply() {
  // The rectangle carries both offset and frame size, so a changed size takes effect with each
  // write; UV sets its size once as texture scale and here would write only the offset.
  myUV = engine::Rect(offsetX, offsetY, singleTexSize.x, singleTexSize.y);
  if (auto* image = myImage.Get()) image->SetUVRect(myUV);
}

void RawImage_UV::Update() {
  if (!myImage) return;
  Advance(tempTime, offsetX, offsetY, singleTexSize, engine::Time::deltaTime() * scrollSpeed);
  Apply();
}

// ---- SetRenderQueue -------------------------------------------------------------------------

engine::ui::Canvas* SetRenderQueue::GetParentComponent() const {
  // The search begins at this object and climbs, so the nearest canvas wins.
  for (engine::Transform* t = transform(); t; t = t->parent())
    if (auto* c = t->gameObject()->GetComponent<engine::ui::Canvas>()) return c;
  return nullptr;
}

void SetRenderQueue::Update() {
  if (!SetNow) return;
  // The request is cleared before it is carried out, so each setting of SetNow gives one attempt,
  // even if no canvas is found.
  SetNow = false;
  Apply();
}

void SetRenderQueue::Apply() {
  int sorting = order;
  // A positive order is used as it is. Otherwise the canvas decides: sorting order 10 with offset
  // 2 gives 12, and without a canvas the renderers stay unchanged.
  if (order <= 0) {
    engine::ui::Canvas* canvas = GetParentComponent();
    if (!canvas) return;
    // Saturating: content values near the int range must not overflow.
    const long long sum = static_cast<long long>(canvas->sortingOrder()) + offset;
    sorting = static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
  }
  for (auto* r : gameObject()->GetComponentsInChildren<engine::render::Renderer>(true)) r->sortingOrder = sorting;
}

// ---- Registration ---------------------------------------------------------------------------

void RegisterEffectSupportComponents() {
  using engine::ComponentFactory;
  // Each registration is skipped if its name is taken, so the function can be called again. The
  // strings are the keys the fields are registered under and must stay stable when a member is
  // renamed.
  if (!ComponentFactory::Instance().IsRegistered("EffectSystem"))
    engine::Fields<EffectSystem>()
        .Plain("delayTime", &EffectSystem::delayTime)
        .Plain("loop", &EffectSystem::loop)
        .Plain("includeChildren", &EffectSystem::includeChildren)
        .Register("EffectSystem");
  if (!ComponentFactory::Instance().IsRegistered("EarlyWarningEffect"))
    engine::Fields<VelHelper::EarlyWarningEffect>()
        .Ref("tranScaleObj", &VelHelper::EarlyWarningEffect::tranScaleObj)
        .Plain("MaxScaleSize", &VelHelper::EarlyWarningEffect::MaxScaleSize)
        .Plain("TotalTime", &VelHelper::EarlyWarningEffect::TotalTime)
        .Plain("OnlyScaleX", &VelHelper::EarlyWarningEffect::OnlyScaleX)
        .Register("EarlyWarningEffect");
  if (!ComponentFactory::Instance().IsRegistered("UV"))
    engine::Fields<UV>()
        .Plain("scrollSpeed", &UV::scrollSpeed)
        .Plain("countX", &UV::countX)
        .Plain("countY", &UV::countY)
        .Plain("tempTime", &UV::tempTime)
        .Register("UV");
  if (!ComponentFactory::Instance().IsRegistered("RawImage_UV"))
    engine::Fields<RawImage_UV>()
        .Plain("scrollSpeed", &RawImage_UV::scrollSpeed)
        .Plain("countX", &RawImage_UV::countX)
        .Plain("countY", &RawImage_UV::countY)
        .Plain("tempTime", &RawImage_UV::tempTime)
        .Ref("myImage", &RawImage_UV::myImage)
        .Register("RawImage_UV");
  if (!ComponentFactory::Instance().IsRegistered("SetRenderQueue"))
    engine::Fields<SetRenderQueue>()
        .Plain("order", &SetRenderQueue::order)
        .Plain("offset", &SetRenderQueue::offset)
        .Plain("SetNow", &SetRenderQueue::SetNow)
        .Register("SetRenderQueue");
}

void BindEffectSupport(::lua_State* L) {
  using engine::lua::Class;
  using W = VelHelper::EarlyWarningEffect;
  Class<W>(L, "EarlyWarningEffect", "VelHelper")
      .Base<engine::Component>()
      .Method("ShowEarlyWarning", &W::ShowEarlyWarning)
      .Property("tranScaleObj", &W::tranScaleObj)
      .Property("MaxScaleSize", &W::MaxScaleSize)
      .Property("OnlyScaleX", &W::OnlyScaleX);
  Class<SetRenderQueue>(L, "SetRenderQueue", "")
      .Base<engine::Component>()
      .Method("GetParentComponent", &SetRenderQueue::GetParentComponent)
      .Property("order", &SetRenderQueue::order)
      .Property("offset", &SetRenderQueue::offset)
      .Property("SetNow", &SetRenderQueue::SetNow);
}

}  // namespace VelGame

namespace VelHelper {

void EarlyWarningEffect::ShowEarlyWarning(float ScaleX, float ScaleY, float WarningTime) {
  // Script values that are not finite would put NaN into the transform.
  if (!std::isfinite(ScaleX) || !std::isfinite(ScaleY) || !std::isfinite(WarningTime)) return;
  TotalTime = WarningTime;
  NowShowTime = 0.0f;
  // ScaleY goes to the z axis and y stays 1, so the two values size the area in the x-z plane.
  transform()->SetLocalScale(engine::Vector3(ScaleX, 1.0f, ScaleY));
  bShowEarlyWarning = true;
}

void EarlyWarningEffect::FixedUpdate() {
  if (!bShowEarlyWarning) return;
  NowShowTime += engine::Time::fixedDeltaTime();
  // A warning of no time is full at once.
  const float f = TotalTime > 0.0f ? NowShowTime / TotalTime : 1.0f;
  if (engine::Transform* fill = tranScaleObj.Get()) {
    // With TotalTime 2 and MaxScaleSize 3, after 0.5 seconds f is 0.25 and s is 0.75. OnlyScaleX
    // then gives (0.75, 3, 1), otherwise all three axes get 0.75.
    const float s = f * MaxScaleSize;
    fill->SetLocalScale(OnlyScaleX ? engine::Vector3(s, MaxScaleSize, 1.0f) : engine::Vector3(s, s, s));
  }
  if (NowShowTime >= TotalTime) {
    // Cleared before the object is handed back, so a reused instance stays idle until
    // ShowEarlyWarning is called again.
    bShowEarlyWarning = false;
    BackToPool();
  }
}

void EarlyWarningEffect::BackToPool() {
  engine::SceneObject* go = gameObject();
  const std::string& name = go->name;
  const size_t at = name.find('@');
  go->SetActive(false);
  // Only a name with exactly one '@' leads to a pool, and the part before it is the key: "ring@5"
  // goes back under "ring", while "ring" and "a@b@c" are destroyed. The object is also destroyed
  // when there is no resource manager or BackPool returns false.
  const bool twoParts = at != std::string::npos && name.find('@', at + 1) == std::string::npos;
  VelGame::ResourceManager* res = VelGame::Manager::ResMgr();
  if (twoParts && res && res->BackPool(name.substr(0, at), go)) return;
  engine::Destroy(go);
}

}  // namespace VelHelper
