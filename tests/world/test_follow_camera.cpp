// The follow camera on the manual clock: the default framing and pitch, the map yaw, re-framing
// on the real-time clock, the three-phase shake, its delay, the gate of the late step and the
// guarded inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Time.h"
#include "engine/render/Camera.h"
#include "object_test_util.h"
#include "world/CameraController.h"
#include "world/MySceneManager.h"

namespace {

using engine::Vector3;
using VelGame::CameraController;
using VelGame::EShakeType;

// 1/32 s is exact in binary, so phase ends fall on known frames.
constexpr double kFrame = 1.0 / 32.0;

// A manager standing in for the head labels: counts the re-projections it is asked for.
class CountingHeadManager : public VelGame::Manager {
 public:
  int passes = 0;
  void UpdateItemPos() override { ++passes; }
};

class FollowCameraTest : public object_test::ObjectTest {
 public:  // the gate table's lambdas reach the fixture through a reference
  void SetUp() override {
    ObjectTest::SetUp();
    UseManualClock(kFrame);
    VelGame::RegisterCameraController();
    auto camObj = engine::SceneObject::Create("Main Camera");
    camObj->tag = "MainCamera";
    camera = camObj->AddComponent<engine::render::Camera>();
    head = AppFacade::Instance()->AddManager<CountingHeadManager>(VelGame::Manager::Name::Head);
  }
  // The local player with the camera set up on it.
  CameraController* Follow(const Vector3& pos = {}) {
    role = MakeMain(1, pos);
    role->InitCameraController();
    auto* c = dynamic_cast<CameraController*>(role->cameraController.Get());
    EXPECT_NE(c, nullptr);
    return c;
  }
  CameraController* Ctl() const { return dynamic_cast<CameraController*>(role->cameraController.Get()); }
  Vector3 CamPos() const { return camera->transform()->position(); }
  Vector3 RolePos() const { return role->transform()->position(); }
  static void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
  }

  engine::render::Camera* camera = nullptr;
  CountingHeadManager* head = nullptr;
  VelGame::BaseObject* role = nullptr;
};

TEST_F(FollowCameraTest, DefaultFramingIsBehindAndAboveFacingForwardPitched45Down) {
  VelGame::MySceneManager::CurMapRotationY = 0.0f;
  CameraController* c = Follow();
  ASSERT_TRUE(c->bInit);
  EXPECT_EQ(camera->gameObject()->GetComponent<CameraController>(), c);
  Frames(1);
  ExpectNear(CamPos(), RolePos() + Vector3(0.0f, 9.0f, -7.9f));
  ExpectNear(camera->transform()->forward(), Vector3(0.0f, -std::sqrt(0.5f), std::sqrt(0.5f)));
  EXPECT_NEAR(camera->transform()->eulerAngles().x, 45.0f, 1e-3f);
}

TEST_F(FollowCameraTest, MapYawTurnsTheFramingAndReachesTheJoystick) {
  VelGame::MySceneManager::CurMapRotationY = 90.0f;
  CameraController* c = Follow();
  EXPECT_FLOAT_EQ(c->rotationY, 90.0f);
  EXPECT_FLOAT_EQ(role->offsetRotationY, 90.0f);
  Frames(1);
  // Behind along -X for a yaw of 90; the offset is in world axes and the camera faces the role
  // from there, pitched 45 degrees down.
  ExpectNear(CamPos(), RolePos() + Vector3(-9.0f, 9.0f, 1.1f));
  const Vector3 h = Vector3(9.0f, 0.0f, -1.1f).normalized();
  const float s = std::sqrt(0.5f);
  ExpectNear(camera->transform()->forward(), Vector3(h.x * s, -s, h.z * s));
}

TEST_F(FollowCameraTest, NoMainCameraLeavesTheControllerInactive) {
  engine::DestroyImmediate(camera->gameObject());
  engine::LogCapture log;
  role = MakeMain(1);
  role->InitCameraController();
  EXPECT_EQ(role->cameraController.Get(), nullptr);
  EXPECT_TRUE(log.Contains("Not found main camer!", engine::LogLevel::Error));
  role->SetCamera(0, 12, 6, 90, 0, 0, 0);  // forwards do nothing without a controller
}

TEST_F(FollowCameraTest, ReframingInZeroTimeIsReachedAtTheNextPlacement) {
  CameraController* c = Follow();
  role->SetCamera(0, 12, 6, 90, 0.0f, 0.5f, 0.0f);
  EXPECT_TRUE(c->setCamera());
  EXPECT_FLOAT_EQ(c->offsetY, 0.5f);
  Frames(1);
  EXPECT_FLOAT_EQ(c->cDistance, 12.0f);
  EXPECT_FLOAT_EQ(c->cHeight, 6.0f);
  EXPECT_FLOAT_EQ(c->rotationY, 90.0f);
  EXPECT_FLOAT_EQ(role->offsetRotationY, 90.0f);
  ExpectNear(CamPos(), RolePos() + Vector3(-12.0f, 6.5f, 1.1f));
}

TEST_F(FollowCameraTest, ReframingRunsOnRealTimeAndAZeroTargetIsReal) {
  CameraController* c = Follow();
  engine::Time::SetTimeScale(0.0f);  // scaled time stands still; the re-framing does not
  role->SetCamera(1000, 12, 0, 0, 0.0f, 0.0f, 0.0f);
  Frames(16);  // half a second
  EXPECT_NEAR(c->cHeight, 4.5f, 0.01f);
  EXPECT_NEAR(c->cDistance, 10.5f, 0.01f);
  EXPECT_TRUE(c->needSet);
  Frames(17);
  EXPECT_FALSE(c->needSet);
  EXPECT_FLOAT_EQ(c->cHeight, 0.0f);
  EXPECT_FLOAT_EQ(c->cDistance, 12.0f);
  // Level with the role: the look vector is flat and no NaN reaches the transform.
  ExpectNear(CamPos(), RolePos() + Vector3(0.0f, 0.0f, -10.9f));
  EXPECT_TRUE(std::isfinite(camera->transform()->rotation().w));
}

TEST_F(FollowCameraTest, AllZeroTargetsRestoreTheMapYawAndStandardFramingButKeepParam2) {
  VelGame::MySceneManager::CurMapRotationY = 30.0f;
  CameraController* c = Follow();
  role->SetCamera(0, 12, 6, 90, 0, 0, 0);
  Frames(2);
  role->SetCamera(0, 0, 0, 0, 0.0f, 0.7f, 0.0f);
  EXPECT_FALSE(c->setCamera());
  EXPECT_FLOAT_EQ(c->rotationY, 30.0f);
  EXPECT_FLOAT_EQ(role->offsetRotationY, 30.0f);
  Frames(1);
  Vector3 back = engine::Quaternion::AngleAxis(30.0f, Vector3::up()) * Vector3(0.0f, 0.0f, -9.0f);
  ExpectNear(CamPos(), RolePos() + Vector3(0.0f, 9.7f, 1.1f) + back);
}

TEST_F(FollowCameraTest, ShakeRampsEachThirdThenRestoresTheSavedOffset) {
  CameraController* c = Follow();
  Frames(1);
  const engine::Quaternion still = camera->transform()->rotation();
  c->SetShake(0.3f, -0.3f, 0.75f, 0.0f, static_cast<int>(EShakeType::SHAKE_Y));  // phases of 8 frames
  // {frame after the start, offsetY written in that frame}.
  const struct { int frame; float offsetY; } samples[] = {
      {1, 0.0375f}, {4, 0.15f}, {8, 0.3f}, {9, 0.3f},        // first phase, ends in frame 9
      {10, -0.0375f}, {13, -0.15f}, {17, -0.3f}, {18, -0.3f},  // second phase, ends in frame 18
      {19, 0.0f}, {26, 0.0f},                                // third phase holds 0
  };
  int done = 0;
  for (const auto& s : samples) {
    Frames(s.frame - done);
    done = s.frame;
    EXPECT_NEAR(c->offsetY, s.offsetY, 1e-5f) << "frame " << s.frame;
    EXPECT_TRUE(c->bShake) << "frame " << s.frame;
    EXPECT_EQ(camera->transform()->rotation(), still) << "frame " << s.frame;
  }
  Frames(1);  // frame 27 ends the shake
  EXPECT_FALSE(c->bShake);
  EXPECT_EQ(c->shakeType, EShakeType::NONE);
  EXPECT_FLOAT_EQ(c->offsetY, c->offY);
  EXPECT_FLOAT_EQ(c->offsetZ, 1.1f);
}

TEST_F(FollowCameraTest, ShakeOnEachAxisAndAShakeOfNoLengthCompletesEachPhaseAtOnce) {
  CameraController* c = Follow();
  const struct { EShakeType type; float CameraController::*axis; } axes[] = {
      {EShakeType::SHAKE_X, &CameraController::offsetX},
      {EShakeType::SHAKE_Y, &CameraController::offsetY},
      {EShakeType::SHAKE_Z, &CameraController::offsetZ},
  };
  for (const auto& a : axes) {
    c->SetShake(0.4f, -0.2f, 0.0f, 0.0f, static_cast<int>(a.type));
    Frames(1);
    EXPECT_FLOAT_EQ(c->*a.axis, 0.4f);
    Frames(1);
    EXPECT_FLOAT_EQ(c->*a.axis, -0.2f);
    Frames(2);
    EXPECT_FALSE(c->bShake);
    ExpectNear(Vector3(c->offsetX, c->offsetY, c->offsetZ), Vector3(c->offX, c->offY, c->offZ));
  }
}

TEST_F(FollowCameraTest, ShakeDelayBelowATenThousandthStartsAtOnceLongerWaitsScaledTime) {
  CameraController* c = Follow();
  c->SetShake(0.1f, 0.1f, 0.3f, 0.00005f, 2);
  EXPECT_TRUE(c->bShake);
  Frames(40);
  ASSERT_FALSE(c->bShake);
  c->SetShake(0.1f, 0.1f, 0.3f, 0.5f, 2);
  EXPECT_FALSE(c->bShake);
  Frames(15);
  EXPECT_FALSE(c->bShake);
  Frames(2);
  EXPECT_TRUE(c->bShake);
}

TEST_F(FollowCameraTest, PlacementShakeAndLabelsAreGatedTogether) {
  CameraController* c = Follow();
  Frames(1);
  ASSERT_EQ(head->passes, 1);
  c->SetShake(0.3f, 0.3f, 3.0f, 0.0f, 2);
  // Each gate closes the whole late step: no placement, no shake time, no label pass.
  const struct { const char* gate; void (*close)(FollowCameraTest&); void (*open)(FollowCameraTest&); } gates[] = {
      {"role inactive", [](FollowCameraTest& t) { t.role->gameObject()->SetActive(false); },
       [](FollowCameraTest& t) { t.role->gameObject()->SetActive(true); }},
      {"cameracanmove off", [](FollowCameraTest& t) { t.Ctl()->cameracanmove = false; },
       [](FollowCameraTest& t) { t.Ctl()->Init(t.role); }},
      {"component off", [](FollowCameraTest& t) { t.role->bEnableCameraControl(false); },
       [](FollowCameraTest& t) { t.role->bEnableCameraControl(true); }},
  };
  for (const auto& g : gates) {
    g.close(*this);
    const int passes = head->passes;
    const float shakeTime = c->tempTime;
    const Vector3 before = CamPos();
    role->transform()->SetPosition(RolePos() + Vector3(1.0f, 0.0f, 0.0f));
    Frames(3);
    EXPECT_EQ(head->passes, passes) << g.gate;
    EXPECT_EQ(c->tempTime, shakeTime) << g.gate;
    ExpectNear(CamPos(), before);
    g.open(*this);
    Frames(1);
    EXPECT_EQ(head->passes, passes + 1) << g.gate;
    EXPECT_GT(c->tempTime, shakeTime) << g.gate;
  }
}

TEST_F(FollowCameraTest, ChangingTheViewRoleAimsAtItAndKeepsTheLocalPlayer) {
  CameraController* c = Follow();
  VelGame::BaseObject* other = Make(VelGame::ObjectType::NTYPE_MONSTER, 7, Vector3(20.0f, 0.0f, 5.0f));
  role->SetCameraRole(other);
  EXPECT_EQ(c->tranRole.Get(), other->transform());
  EXPECT_EQ(c->mainplayer.Get(), role);
  Frames(1);
  ExpectNear(CamPos(), other->transform()->position() + Vector3(0.0f, 9.0f, -7.9f));
  engine::LogCapture log;
  c->TryChangeViewRole(nullptr);
  c->Init(nullptr);
  EXPECT_EQ(c->tranRole.Get(), other->transform());
  EXPECT_EQ(log.Count("no role given"), 2u);
}

TEST_F(FollowCameraTest, ARoleStraightBelowOrAZeroFramingKeepsTheRotation) {
  CameraController* c = Follow();
  Frames(1);
  const engine::Quaternion before = camera->transform()->rotation();
  c->distance = 0.0f;  // camera straight above the role
  c->offsetZ = 0.0f;
  Frames(1);
  EXPECT_EQ(camera->transform()->rotation(), before);
  c->height = 0.0f;  // no framing at all
  Frames(1);
  EXPECT_EQ(camera->transform()->rotation(), before);
  ExpectNear(CamPos(), RolePos());
  // The first re-framing with distance and height 0 as well.
  role->SetCamera(0, 0, 0, 45, 0, 0, 0);
  Frames(1);
  EXPECT_EQ(camera->transform()->rotation(), before);
}

TEST_F(FollowCameraTest, FieldOfViewStaysWithinOneTo179) {
  Follow();
  const struct { int asked; float got; } cases[] = {{40, 40.0f}, {0, 1.0f}, {-90, 1.0f}, {179, 179.0f}, {400, 179.0f}};
  for (const auto& k : cases) {
    role->SetCameraView(k.asked);
    EXPECT_FLOAT_EQ(camera->fieldOfView(), k.got) << k.asked;
  }
}

TEST_F(FollowCameraTest, NonFiniteScriptValuesAreRefused) {
  CameraController* c = Follow();
  Frames(1);
  const Vector3 before = CamPos();
  engine::LogCapture log;
  c->SetShake(NAN, 0.1f, 0.3f, 0.0f, 2);
  c->SetShake(0.1f, 0.1f, INFINITY, 0.0f, 2);
  c->SetShake(0.1f, 0.1f, 0.3f, 0.0f, 9);
  c->SetCamera(0, 1, 1, 1, NAN, 0, 0);
  c->ChangeCenterY(INFINITY);
  EXPECT_FALSE(c->bShake);
  EXPECT_FALSE(c->setCamera());
  Frames(1);
  ExpectNear(CamPos(), before);
  EXPECT_EQ(log.Count("ignored"), 5u);
  c->offsetX = NAN;  // a script writes a bad field: the camera stays where it was
  Frames(1);
  ExpectNear(CamPos(), before);
}

TEST_F(FollowCameraTest, ALostCameraIsTakenAgainAfterOneSkippedFrame) {
  // A controller on its own object (the stand-alone mover) outlives a camera of a scene change.
  auto mover = engine::SceneObject::Create("mover");
  auto* c = mover->AddComponent<CameraController>();
  c->Init();
  engine::DestroyImmediate(camera->gameObject());
  auto camObj = engine::SceneObject::Create("New Camera");
  camObj->tag = "MainCamera";
  camera = camObj->AddComponent<engine::render::Camera>();
  Frames(1);
  EXPECT_EQ(c->cameraTransform.Get(), camera->transform());
  EXPECT_EQ(CamPos(), Vector3());
  Frames(1);
  ExpectNear(CamPos(), Vector3(0.0f, 9.0f, -7.9f));
}

TEST_F(FollowCameraTest, InitWithoutARoleFollowsItsOwnObject) {
  auto mover = engine::SceneObject::Create("mover");
  mover->transform()->SetPosition(Vector3(3.0f, 0.0f, 3.0f));
  auto* c = mover->AddComponent<CameraController>();
  c->Init();
  ASSERT_TRUE(c->bInit);
  EXPECT_EQ(c->tranRole.Get(), mover->transform());
  ASSERT_NE(c->mainplayer.Get(), nullptr);
  EXPECT_EQ(c->mainplayer->gameObject(), mover.Get());
  Frames(1);
  ExpectNear(CamPos(), Vector3(3.0f, 9.0f, -4.9f));
}

}  // namespace
