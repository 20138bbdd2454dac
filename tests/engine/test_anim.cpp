// Animator timelines (play, cross-fade, controller swap), the clip-list player's wrap modes,
// particle systems' life, critically damped smoothing and skinned mesh combination, all on the
// manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Clock.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/Smoothing.h"
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"
#include "engine/render/MeshCombine.h"
#include "engine/render/ParticleSystem.h"

namespace {

using namespace engine;
using namespace engine::anim;
// Checks time-driven engine parts by stepping frames of a fixed 0.1 s, so that an expected time is
// simply a number of frames. The fixture resets the shared runtime and installs that clock before
// each test, and clears the static list of built-in controllers before and after. The animator,
// clip and particle tests create a scene object, start something, run frames and read the state
// back. Smoothing and mesh combination take no frames: they are called directly and compared with
// worked values.
constexpr float kInf = std::numeric_limits<float>::infinity();

class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Runtime::Reset();
    // The clock goes in after the reset, so it belongs to the runtime the test will use. One frame
    // is 0.1 s.
    Runtime::Instance().SetClock(std::make_unique<ManualClock>(0.1));
    AnimatorController::ClearBuiltIns();
  }
  void TearDown() override { AnimatorController::ClearBuiltIns(); }

  static std::shared_ptr<AnimatorController> Controller(const char* json, const char* name = "P_war") {
    std::string why;
    // EXPECT is used because ASSERT cannot return from a function with a result; on a bad
    // description the caller gets null and the reason is printed.
    auto c = AnimatorController::FromJson(name, nlohmann::ordered_json::parse(json), &why);
    EXPECT_TRUE(c) << why;
    return c;
  }
  // The returned pointer is used after the local o is gone, so this relies on the scene keeping
  // the object.
  Animator* NewAnimator(std::shared_ptr<AnimatorController> c) {
    auto o = SceneObject::Create("hero");
    auto* a = o->AddComponent<Animator>();
    a->SetController(std::move(c));
    return a;
  }
};

// "run" lasts 1 s, so its normalized time equals seconds. "attack" at speed 2 passes its 0.5 s in
// 0.25 s, which is less than three frames.
const char* kWar = R"({"default": "stand", "states": [
  {"name": "stand", "length": 2.0, "loop": true},
  {"name": "run", "length": 1.0, "loop": true},
  {"name": "attack", "length": 0.5, "loop": false, "speed": 2.0}],
  "parameters": [{"name": "state", "type": "int", "default": 3}]})";

TEST_F(AnimTest, HashIsTheStandardCrc32OfTheName) {
  EXPECT_EQ(Animator::StringToHash(""), 0);
  // This is the well-known CRC-32 check value. Its top bit is set, so the int result is negative
  // and is cast before comparing.
  EXPECT_EQ(static_cast<uint32_t>(Animator::StringToHash("123456789")), 0xCBF43926u);
}

TEST_F(AnimTest, CrossFadeTimelineAndLoopingTime) {
  Animator* a = NewAnimator(Controller(kWar));
  const int stand = Animator::StringToHash("stand"), run = Animator::StringToHash("run");
  EXPECT_TRUE(a->HasState(0, run));
  EXPECT_FALSE(a->HasState(0, Animator::StringToHash("fly")));
  // The state exists on layer 0; asking for it on layer 1 must fail.
  EXPECT_FALSE(a->HasState(1, run));
  EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).nameHash, stand);

  Runtime::Instance().RunFrames(5);  // 0.5 s of a 2 s loop
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-5f);

  // A fade of 0.3 s spans three frames. The target's time starts to run at once, not when the fade
  // ends.
  a->CrossFade(run, 0.3f, 0, 0.0f);
  EXPECT_TRUE(a->IsInTransition(0));
  EXPECT_EQ(a->GetNextAnimatorStateInfo(0).nameHash, run);
  Runtime::Instance().RunFrames(2);  // 0.2 s into the fade: the old state is still current
  EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).nameHash, stand);
  EXPECT_NEAR(a->GetNextAnimatorStateInfo(0).normalizedTime, 0.2f, 1e-5f);
  Runtime::Instance().RunFrames(1);  // the fade ends: the target is current with its time
  EXPECT_FALSE(a->IsInTransition(0));
  auto info = a->GetCurrentAnimatorStateInfo(0);
  EXPECT_EQ(info.nameHash, run);
  // Three frames of 0.1 s over a length of 1 s: the time gathered during the fade is kept when the
  // target becomes current.
  EXPECT_NEAR(info.normalizedTime, 0.3f, 1e-5f);
  EXPECT_TRUE(info.loop);
  EXPECT_FLOAT_EQ(info.length, 1.0f);

  // Looping time grows past 1; animator speed scales it.
  a->speed = 2.0f;
  Runtime::Instance().RunFrames(5);
  // Five frames at speed 2 add 1.0 to the earlier 0.3.
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.3f, 1e-4f);

  // A state that plays once stops at 1 (state speed 2 over 0.5 s: 4 lengths per second).
  a->speed = 1.0f;
  a->Play("attack", 0, 0.0f);
  Runtime::Instance().RunFrames(1);
  // 0.1 s x 2 / 0.5 s = 0.4.
  EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.4f, 1e-5f);
  // Unclamped, five more frames would bring it to 2.4.
  Runtime::Instance().RunFrames(5);
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.0f);

  // A fade is logged twice, at the request and when its target is entered, while Play logs a
  // single entry. Entering the default state and changing the speed leave no entry.
  EXPECT_EQ(a->events(), (std::vector<std::string>{"Controller P_war", "CrossFade run 0.3", "Enter run", "Play attack"}));
}

TEST_F(AnimTest, ControllerSwapDropsThePendingFadeAndParametersAreDeclared) {
  Animator* a = NewAnimator(Controller(kWar));
  // 3 is the default declared in kWar.
  EXPECT_EQ(a->GetInteger("state"), 3);
  a->SetInteger("state", 7);
  a->SetInteger("missing", 1);  // not declared: ignored
  EXPECT_EQ(a->GetInteger("state"), 7);
  EXPECT_EQ(a->GetInteger("missing"), 0);

  // Two frames into a 1 s fade, the fade is still pending when the controller is swapped.
  a->CrossFade("run", 1.0f, 0, 0.0f);
  Runtime::Instance().RunFrames(2);
  // The new controller also has a "run" state, so the test shows that the fade is dropped even
  // though its target name would still exist. It declares no parameters, and "run" shows that a
  // length may be left out.
  AnimatorController::RegisterBuiltIn("AnimatorPlayer/P_arc",
                                      Controller(R"({"default": "idle", "states": [{"name": "idle", "length": 1}, {"name": "run"}]})", "P_arc"));
  a->SetController(AnimatorController::LoadBuiltIn("AnimatorPlayer/P_arc"));
  EXPECT_FALSE(a->IsInTransition(0));
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("idle"));
  EXPECT_FLOAT_EQ(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.0f);
  // The 7 set earlier is not carried over, as P_arc has no such parameter.
  EXPECT_EQ(a->GetInteger("state"), 0);
  // 20 frames are 2 s, twice the length of the dropped fade.
  Runtime::Instance().RunFrames(20);  // the dropped fade never completes
  EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("idle"));
  EXPECT_EQ(a->events().back(), "Controller P_arc");
  // The drop is logged before the new controller's entry.
  EXPECT_EQ(a->events()[a->events().size() - 2], "Drop run");
}

TEST_F(AnimTest, ControllerDescriptionsAreChecked) {
  // Each text is valid JSON that breaks one rule: not an object, states not a list, a state
  // without a name, negative length, duplicate name, a default that is no state, a parameter type
  // of float, and a loop that is not a boolean.
  for (const char* bad : {R"([])", R"({"states": 3})", R"({"states": [{"length": 1}]})",
                          R"({"states": [{"name": "a", "length": -1}]})", R"({"states": [{"name": "a"}, {"name": "a"}]})",
                          R"({"states": [{"name": "a"}], "default": "b"})",
                          R"({"states": [{"name": "a"}], "parameters": [{"name": "p", "type": "float"}]})",
                          R"({"states": [{"name": "a", "loop": 1}]})"}) {
    std::string why;
    EXPECT_FALSE(AnimatorController::FromJson("x", nlohmann::ordered_json::parse(bad), &why)) << bad;
    // A refusal must also say why, since callers such as the fixture's Controller print that text.
    EXPECT_FALSE(why.empty());
  }
  // A name that was not registered gives null, even if it has the form of a file path.
  EXPECT_FALSE(AnimatorController::LoadBuiltIn("AnimatorPlayer/none"));
  EXPECT_FALSE(AnimatorController::LoadBuiltIn("../etc/passwd"));
}

TEST_F(AnimTest, ClipListWrapModes) {
  // One clip serves all cases; the wrap mode is set on each component's own state, so the cases do
  // not affect each other.
  auto clip = std::make_shared<render::AnimationClip>();
  clip->name = "open";
  clip->length = 1.0f;
  struct Case {
    WrapMode mode;
    float timeAfter13;  // clip time after 1.3 s
    bool playingAfter13;
  };
  // After 1.3 s of a 1 s clip, Loop is at 1.3 - 1 = 0.3 and PingPong is on its way back at 2 - 1.3
  // = 0.7. ClampForever holds the end and still counts as playing, while Once and Default stop and
  // rewind to 0.
  const Case cases[] = {{WrapMode::Once, 0.0f, false},
                        {WrapMode::Default, 0.0f, false},
                        {WrapMode::Loop, 0.3f, true},
                        {WrapMode::PingPong, 0.7f, true},
                        {WrapMode::ClampForever, 1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto o = SceneObject::Create("door");
    auto* anim = o->AddComponent<Animation>();
    // Automatic play is off so that the explicit Play below sets the start of the 13 frames.
    anim->playAutomatically = false;
    anim->AddClip(clip, "open");
    anim->GetState("open")->wrapMode = c.mode;
    ASSERT_TRUE(anim->Play("open"));
    Runtime::Instance().RunFrames(13);
    EXPECT_EQ(anim->IsPlaying("open"), c.playingAfter13);
    EXPECT_NEAR(anim->GetState("open")->time, c.timeAfter13, 1e-4f);
  }
}

TEST_F(AnimTest, ClipListCrossFadeStopAndDefaultClip) {
  auto make = [](const char* n, float len) {
    auto c = std::make_shared<render::AnimationClip>();
    c->name = n;
    c->length = len;
    return c;
  };
  auto o = SceneObject::Create("npc");
  auto* anim = o->AddComponent<Animation>();
  anim->clip = make("idle", 2.0f);
  anim->wrapMode = WrapMode::Loop;
  // The default clip is also added under a name, so that IsPlaying can ask for it.
  anim->AddClip(anim->clip, "idle");
  anim->AddClip(make("wave", 1.0f), "wave");
  Runtime::Instance().RunFrames(1);  // plays the default clip automatically
  EXPECT_TRUE(anim->IsPlaying("idle"));
  // The fade takes two frames: after one, both clips play; after three, the old one has stopped.
  anim->CrossFade("wave", 0.2f);
  Runtime::Instance().RunFrames(1);
  EXPECT_TRUE(anim->IsPlaying("idle"));
  EXPECT_TRUE(anim->IsPlaying("wave"));
  Runtime::Instance().RunFrames(2);
  EXPECT_FALSE(anim->IsPlaying("idle"));
  EXPECT_TRUE(anim->isPlaying());
  anim->Stop();
  EXPECT_FALSE(anim->isPlaying());
  EXPECT_FALSE(anim->Play("missing"));
}

TEST_F(AnimTest, ParticleSystemsLiveForTheirDurationAndParticleLifetime) {
  auto root = SceneObject::Create("fx");
  auto child = SceneObject::Create("spark", root);
  auto* ps = root->AddComponent<render::ParticleSystem>();
  ps->playOnAwake = false;
  ps->loop = false;
  // Emission runs from 0.2 s to 0.7 s, and a particle born at the very end lives until 1.0 s. The
  // checks below fall at 0.1 s, 0.7 s and 1.2 s.
  ps->duration = 0.5f;
  ps->startLifetime = 0.3f;
  ps->startDelay = 0.2f;
  auto* sub = child->AddComponent<render::ParticleSystem>();
  sub->playOnAwake = false;
  EXPECT_FALSE(ps->IsAlive());
  // False leaves the child system alone, which the check on sub confirms.
  ps->Play(false);
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_FALSE(sub->isPlaying());
  Runtime::Instance().RunFrames(1);
  EXPECT_FALSE(ps->isEmitting());  // still in its start delay
  Runtime::Instance().RunFrames(6);  // 0.7 s: emission over, particles out
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_TRUE(ps->IsAlive(false));
  Runtime::Instance().RunFrames(5);  // the last particles (0.3 s) are gone
  EXPECT_FALSE(ps->IsAlive(false));

  ps->Play(true);  // with children
  EXPECT_TRUE(sub->isPlaying());
  EXPECT_TRUE(sub->IsAlive(false));  // loops
  ps->Stop(true);
  EXPECT_TRUE(ps->IsAlive(true));  // the particles already out live on
  // Stop ends emission without removing particles; it takes Clear to make the system count as dead
  // at once.
  ps->Clear(true);
  EXPECT_FALSE(ps->IsAlive(true));
}

TEST_F(AnimTest, SmoothDampFollowsTheCriticallyDampedClosedForm) {
  // From 0 toward 10 at rest: x(t) = 10 - 10 (1 + w t) e^(-w t), w = 2 / smoothTime.
  const float smoothTime = 0.5f, dt = 0.02f, w = 2.0f / smoothTime;
  float x = 0.0f, v = 0.0f;
  for (int i = 1; i <= 100; ++i) {
    // v is passed by reference and carries the speed from step to step, so it must not be reset
    // inside the loop. kInf means no speed cap. With w = 4, step 25 is t = 0.5 and the expected
    // value is 10 - 30 e^(-2), about 5.94.
    x = math::SmoothDamp(x, 10.0f, v, smoothTime, kInf, dt);
    float t = dt * static_cast<float>(i);
    EXPECT_NEAR(x, 10.0f - 10.0f * (1.0f + w * t) * std::exp(-w * t), 0.02f) << t;
    // Critical damping approaches the target without overshooting it.
    EXPECT_LE(x, 10.0f);
  }
  // A speed cap holds the speed; a zero smooth time is floored and still arrives, no NaN.
  x = 0.0f;
  v = 0.0f;
  x = math::SmoothDamp(x, 100.0f, v, 1.0f, 5.0f, 0.1f);
  EXPECT_LE(v, 5.0f + 1e-4f);
  // The assignment inside the call resets v and still passes v itself, as an assignment yields the
  // variable.
  x = math::SmoothDamp(0.0f, 1.0f, v = 0.0f, 0.0f, kInf, 0.1f);
  EXPECT_NEAR(x, 1.0f, 1e-5f);
  Vector3 vel;
  Vector3 p = math::SmoothDamp(Vector3(), Vector3(3, 0, 4), vel, 0.3f, kInf, 0.02f);
  EXPECT_GT(p.x, 0.0f);
  // Smoothing a vector must keep its direction: the way to (3, 0, 4) has z / x = 4 / 3 from the
  // first step.
  EXPECT_NEAR(p.z / p.x, 4.0f / 3.0f, 1e-4f);
}

TEST_F(AnimTest, MeshCombinationOffsetsBonesAndBindsMissingOnesToTheRoot) {
  auto root = SceneObject::Create("model");
  auto hip = SceneObject::Create("hip", root);
  auto hand = SceneObject::Create("hand", hip);
  // Builds a mesh of one triangle whose vertices take the given bone indices in turn: three
  // vertices with {0, 1} get 0, 1, 0.
  auto piece = [](int verts, std::vector<int> bones) {
    auto m = std::make_shared<render::Mesh>();
    m->name = "piece";
    for (int i = 0; i < verts; ++i) {
      m->vertices.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
      render::BoneWeight w;
      w.boneIndex0 = bones[static_cast<size_t>(i) % bones.size()];
      w.weight0 = 1.0f;
      m->boneWeights.push_back(w);
    }
    m->subMeshes.push_back({0, 1, 2});
    return m;
  };
  // The indices in a piece count within its own bone name list, so index 0 means "hip" in the
  // first piece and "tail" in the second.
  std::vector<render::CombinePart> parts = {{piece(3, {0, 1}), 0, {"hip", "hand"}},
                                            {piece(3, {1, 0}), 0, {"tail", "hip"}}};
  auto out = render::CombineSkinnedParts(parts, root->transform());
  // Bone lists are joined without merging, so "hip" appears twice, at 0 and 3.
  ASSERT_EQ(out.bones.size(), 4u);
  EXPECT_EQ(out.bones[0].Get(), hip->transform());
  EXPECT_EQ(out.bones[1].Get(), hand->transform());
  EXPECT_EQ(out.bones[2].Get(), root->transform());  // "tail" is not in the skeleton
  EXPECT_EQ(out.bones[3].Get(), hip->transform());
  ASSERT_EQ(out.mesh->subMeshCount(), 2);
  // The second triangle is moved up by the three vertices of the first piece.
  EXPECT_EQ(out.mesh->subMeshes[1], (std::vector<int>{3, 4, 5}));
  ASSERT_EQ(out.mesh->boneWeights.size(), 6u);
  EXPECT_EQ(out.mesh->boneWeights[1].boneIndex0, 1);
  EXPECT_EQ(out.mesh->boneWeights[3].boneIndex0, 3);  // 1 + the two bones of the first piece
  // Vertex 4 is the second piece's second vertex: its index 0 plus 2 lands on the entry bound to
  // the root.
  EXPECT_EQ(out.mesh->boneWeights[4].boneIndex0, 2);
  // One bind pose per joined bone entry, although the pieces were given none.
  EXPECT_EQ(out.mesh->bindposes.size(), 4u);
}

}  // namespace
