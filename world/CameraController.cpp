/*
 * Holds the main camera behind and above a followed role and turns it towards that role. One of
 * the Init overloads has to succeed first; after that each late update derives the camera's place
 * anew from the role's position, using the standard framing or, when setCamera() says so, the
 * timed re-framing that SetCamera prepared. Shakes work through the same offsets that placement
 * reads, so a shake needs no camera access of its own. Scripts reach the controller through the
 * Lua binding, and BaseObject reaches it through a table of functions installed at registration.
 */
#include "world/CameraController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/LOG.h"
#include "core/Manager.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/lua/Lua.h"
#include "engine/render/Camera.h"
#include "world/MySceneManager.h"
#include "world/ShakePhase.h"

namespace VelGame {

namespace {

using engine::Quaternion;
using engine::Vector3;
using VelHelper::LOG;

// Delays below this start the shake within the call instead of through a routine.
constexpr float kMinShakeDelay = 0.0001f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A zero vector is finite but gives no direction, so it is refused as well.
bool Usable(const Vector3& v) { return Finite(v) && v.sqrMagnitude() > 0.0f; }

// Camera position of a framing: `dist` behind the centre along the yaw, `up` above it, plus the
// world-space offset.
Vector3 FramingPosition(const Vector3& center, float up, float yawDeg, float dist, const Vector3& offset) {
  // Yaw 0 points back along -z: centre (0, 1, 0), up 5, distance 10 and no offset give (0, 6,
  // -10).
  Vector3 back = Quaternion::AngleAxis(yawDeg, Vector3::up()) * Vector3(0.0f, 0.0f, -1.0f);
  return center + Vector3(0.0f, up, 0.0f) + back * dist + offset;
}

// look-rotation(facing) · look-rotation(pitch); null when either vector gives no direction, so
// the caller keeps the rotation it has.
bool AimRotation(const Vector3& facing, const Vector3& pitch, Quaternion* out) {
  if (!Usable(facing) || !Usable(pitch)) return false;
  *out = Quaternion::LookRotation(facing) * Quaternion::LookRotation(pitch);
  return true;
}

// Tests only that the target is finite; the distance to the camera is not checked here.
void LookAtIfApart(engine::Transform& cam, const Vector3& target) {
  if (Finite(target)) cam.LookAt(target, Vector3::up());
}

// The controller may be destroyed during the wait, so the routine holds a reference and looks it
// up again afterwards; a vanished controller drops the shake. The arguments are taken by value
// because the coroutine outlives the call that started it.
engine::Routine DelayedShake(engine::Ref<CameraController> self, float val1, float val2, float time, double delay,
                             int type) {
  co_await engine::WaitSeconds(delay);
  if (CameraController* c = self.Get()) c->StartShake(val1, val2, time, type);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void CameraController::Init(BaseObject* role) {
  if (role == nullptr) {
    LOG::LogWarningAlways("CameraController.Init: no role given; ignored");
    return;
  }
  // Set before the bInit test, so a repeated call still lets the camera move again although its
  // role is ignored. TryChangeViewRole is the way to another role.
  cameracanmove = true;
  if (bInit) return;
  mainplayer = role;
  rotationY = MySceneManager::CurMapRotationY;
  tranRole = role->transform();
  engine::render::Camera* cam = engine::render::Camera::main();
  // bInit stays false on this path, so a later call can try again once a main camera exists.
  if (cam == nullptr) {
    LOG::LogError("Not found main camer!");
    return;
  }
  cameraTransform = cam->transform();
  Place();
  if (engine::Transform* t = tranRole.Get()) LookAtIfApart(*cameraTransform, t->position());
  // Saved as the resting offsets that UpdateShake puts back when a shake ends.
  offX = offsetX;
  offY = offsetY;
  offZ = offsetZ;
  bInit = true;
}

void CameraController::Init() {
  if (bInit) return;
  engine::render::Camera* cam = engine::render::Camera::main();
  if (cam == nullptr) {
    LOG::LogError("Not found main camer!");
    return;
  }
  cameraTransform = cam->transform();
  // Without a role the controller follows its own object.
  if (!tranRole) tranRole = transform();
  Place();
  // The object's own BaseObject, added if absent, stands in as mainplayer, which later receives
  // the yaw through SetRotationY. Unlike the other overload, this one leaves cameracanmove as it
  // is, and LateUpdate needs that flag.
  BaseObject* self = gameObject()->GetComponent<BaseObject>();
  if (self == nullptr) self = gameObject()->AddComponent<BaseObject>();
  mainplayer = self;
  if (engine::Transform* t = tranRole.Get()) LookAtIfApart(*cameraTransform, t->position());
  offX = offsetX;
  offY = offsetY;
  offZ = offsetZ;
  bInit = true;
}

void CameraController::TryChangeViewRole(BaseObject* obj) {
  if (obj == nullptr) {
    LOG::LogWarningAlways("CameraController.TryChangeViewRole: no role given; ignored");
    return;
  }
  // Only the followed transform changes. mainplayer stays, so the yaw set by a re-framing still
  // goes to the earlier role.
  tranRole = obj->transform();
  Place();
  if (engine::Transform* cam = cameraTransform.Get()) LookAtIfApart(*cam, obj->transform()->position());
}

// ---- Script requests ----------------------------------------------------------------------------

void CameraController::SetCamera(int msec, int dis, int h, int rotation, float p1, float p2, float p3) {
  // Rejected before anything is stored, so a bad request leaves the running framing as it was.
  if (!std::isfinite(p1) || !std::isfinite(p2) || !std::isfinite(p3)) {
    LOG::LogWarningAlways("CameraController.SetCamera: parameters must be finite numbers; ignored");
    return;
  }
  // The first re-framing starts from the standard framing; later ones from where the previous
  // one left the camera.
  tempDis = reframed_ ? cDistance : distance;
  // The start values have to be read before cDistance and cHeight are reset further down, or a
  // second re-framing would lose the place where the first one left the camera.
  tempHeight = reframed_ ? cHeight : height;
  temprotationY = rotationY;
  reframed_ = true;
  nMSec = msec;
  nDistance = dis;
  nHeight = h;
  nRotation = rotation;
  param1 = p1;
  param2 = p2;
  param3 = p3;
  needSet = setCamera();
  cDistance = distance;
  cHeight = height;
  offsetY = param2;
  // With no transition to run, the yaw returns to that of the current map and the role is turned
  // to match.
  if (!needSet) {
    rotationY = MySceneManager::CurMapRotationY;
    if (BaseObject* p = mainplayer.Get()) p->SetRotationY(rotationY);
  }
  // Real time is used here and in PlaceReframing, so the transition does not depend on a game time
  // scale.
  startTime = engine::Time::realtimeSinceStartup();
}

void CameraController::SetCameraView(int fieldOfView) {
  engine::render::Camera* cam = engine::render::Camera::main();
  if (cam == nullptr) return;
  const int fov = std::clamp(fieldOfView, static_cast<int>(engine::render::Camera::kMinFieldOfView),
                             static_cast<int>(engine::render::Camera::kMaxFieldOfView));
  cam->SetFieldOfView(static_cast<float>(fov));
}

void CameraController::ChangeCenterY(float cY) {
  if (!std::isfinite(cY)) {
    LOG::LogWarningAlways("CameraController.ChangeCenterY: height must be a finite number; ignored");
    return;
  }
  // Replaces the whole offset, so any x and z part set through the registered fields is lost. It
  // raises the point the camera is placed around; the aim in Place uses the role's own position.
  centerOffset = Vector3(0.0f, cY, 0.0f);
}

void CameraController::SetShake(float val1, float val2, float t, float delay, int type) {
  // The type is cast to the enum unchecked in StartShake, so this check has to come before both
  // the direct and the delayed start.
  if (!ShakeRequestValid("CameraController.SetShake", val1, val2, t, delay, type)) return;
  if (delay < kMinShakeDelay) {
    StartShake(val1, val2, t, type);
    return;
  }
  StartRoutine(DelayedShake(engine::Ref<CameraController>(this), val1, val2, t, delay, type));
}

// Resets index and timer, so a request during a running shake starts over instead of adding to it.
// shakeTime is a third of the requested time: 0.9 seconds give 0.3.
void CameraController::StartShake(float val1, float val2, float t, int type) {
  shake = shakeL = val1;
  shakeR = val2;
  shakeTime = t / 3.0f;
  shakeType = static_cast<EShakeType>(type);
  shakeIndex = 0;
  tempTime = 0.0f;
  bShake = true;
}

// ---- The late phase -----------------------------------------------------------------------------

bool CameraController::FollowedRoleActive() const {
  // A destroyed or inactive role makes LateUpdate skip its work, and the camera stays where it
  // was.
  const engine::Transform* role = tranRole.Get();
  return role != nullptr && role->gameObject()->activeInHierarchy();
}

void CameraController::LateUpdate() {
  if (!bInit || !cameracanmove || !FollowedRoleActive()) return;
  // Placement comes first, so an offset computed by UpdateShake shows in the next frame. The head
  // manager is updated last, when the camera already has its position for this frame.
  Place();
  UpdateShake();
  if (Manager* head = Manager::HeadMgr<Manager>()) head->UpdateItemPos();
}

void CameraController::Place() {
  engine::Transform* cam = cameraTransform.Get();
  // A lost camera is only looked up again here; placing resumes with the next call.
  if (cam == nullptr) {
    if (engine::render::Camera* main = engine::render::Camera::main()) cameraTransform = main->transform();
    return;
  }
  engine::Transform* role = tranRole.Get();
  if (role == nullptr) return;
  const Vector3 center = role->position() + centerOffset;
  if (setCamera()) {
    PlaceReframing(center);
    return;
  }
  const Vector3 pos = FramingPosition(center, height, rotationY, distance, Vector3(offsetX, offsetY, offsetZ));
  if (!Finite(pos)) return;
  cam->SetPosition(pos);
  if (bShake) return;  // only the position trembles
  Vector3 facing = role->position() - pos;
  // Flattening leaves only the yaw in the facing, while the tilt comes from the pitch vector
  // below. Height 5 and distance 5 give a downward look of 45 degrees.
  facing.y = 0.0f;
  Quaternion rot;
  if (AimRotation(facing, Vector3(0.0f, -height, distance), &rot)) cam->SetRotation(rot);
}

// Place calls this only after finding both the camera and the role, so neither is tested again.
void CameraController::PlaceReframing(const Vector3& center) {
  engine::Transform* cam = cameraTransform.Get();
  engine::Transform* role = tranRole.Get();
  if (needSet) {
    // A duration of 0 (or below) reaches the target at once.
    const double elapsed = static_cast<double>(engine::Time::realtimeSinceStartup()) - startTime;
    const double t = nMSec <= 0 ? 1.0 : elapsed * 1000.0 / nMSec;
    time = static_cast<float>(t);
    // The clamp lands a late frame exactly on the target. From distance 10 to 16 in 1000 ms, 250
    // ms give t = 0.25 and a distance of 11.5. The yaw is blended as a plain number, so 350 to 10
    // turns back through 180 instead of crossing 360.
    const float k = static_cast<float>(std::clamp(t, 0.0, 1.0));
    cDistance = tempDis + (static_cast<float>(nDistance) - tempDis) * k;
    cHeight = tempHeight + (static_cast<float>(nHeight) - tempHeight) * k;
    rotationY = temprotationY + (static_cast<float>(nRotation) - temprotationY) * k;
    // Cleared after the final values are written, so the target framing is applied in this same
    // pass.
    if (t >= 1.0) needSet = false;
  }
  // The role is left alone during the transition; afterwards it gets the yaw on each re-framed
  // placement.
  if (!needSet)
    if (BaseObject* p = mainplayer.Get()) p->SetRotationY(rotationY);
  const Vector3 pos = FramingPosition(center, cHeight, rotationY, cDistance, Vector3(offsetX, offsetY, offsetZ));
  if (!Finite(pos)) return;
  cam->SetPosition(pos);
  const Vector3 toRole = role->position() - pos;
  Quaternion rot;
  // param1 is the vertical part of the facing, so it tilts the view on top of the pitch; 0 gives
  // the level facing of the standard framing.
  if (AimRotation(Vector3(toRole.x, param1, toRole.z), Vector3(0.0f, -cHeight, cDistance), &rot)) cam->SetRotation(rot);
}

void CameraController::UpdateShake() {
  if (!bShake) return;
  // The offsets saved at set-up come back when the shake ends (its type is NONE then).
  const float v = StepShakePhase(*this, engine::Time::deltaTime());
  // The value replaces the offset of the shaken axis rather than being added to it, and the next
  // Place picks it up.
  switch (shakeType) {
    case EShakeType::SHAKE_X: offsetX = v; break;
    case EShakeType::SHAKE_Y: offsetY = v; break;
    case EShakeType::SHAKE_Z: offsetZ = v; break;
    case EShakeType::NONE:
      offsetX = offX;
      offsetY = offY;
      offsetZ = offZ;
      break;
  }
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

// The link passes plain components, so one of another type yields null and the request is dropped.
CameraController* AsController(engine::Component& c) { return dynamic_cast<CameraController*>(&c); }

// Lets BaseObject drive the camera through plain functions without knowing this class. Installing
// again merely overwrites the same entries.
void InstallCameraLink() {
  BaseObject::CameraLink& link = BaseObject::Camera();
  link.init = [](BaseObject& role) -> engine::Component* {
    engine::render::Camera* cam = engine::render::Camera::main();
    if (cam == nullptr) {
      LOG::LogError("Not found main camer!");
      return nullptr;
    }
    // The controller lives on the main camera's object and is reused if present, so several roles
    // asking for a camera share one controller, and only the first successful Init sets its role.
    CameraController* c = cam->gameObject()->GetComponent<CameraController>();
    if (c == nullptr) c = cam->gameObject()->AddComponent<CameraController>();
    c->Init(&role);
    return c;
  };
  link.setShake = [](engine::Component& c, float x1, float x2, float t, float delay, int type) {
    if (CameraController* cc = AsController(c)) cc->SetShake(x1, x2, t, delay, type);
  };
  link.setCamera = [](engine::Component& c, int ms, int dis, int h, int rot, float p1, float p2, float p3) {
    if (CameraController* cc = AsController(c)) cc->SetCamera(ms, dis, h, rot, p1, p2, p3);
  };
  link.setCameraView = [](engine::Component& c, int fov) {
    if (CameraController* cc = AsController(c)) cc->SetCameraView(fov);
  };
  link.setCameraRole = [](engine::Component& c, BaseObject& role) {
    if (CameraController* cc = AsController(c)) cc->TryChangeViewRole(&role);
  };
}

void BindCameraController(::lua_State* L) {
  using C = CameraController;
  // The class is declared with Component as its base, so nothing is bound unless that base is
  // bound already.
  if (!engine::lua::IsBound<engine::Component>(L)) return;
  engine::lua::Class<C>(L, "CameraController", "VelGame")
      .Base<engine::Component>()
      .Method("Init", [](C& c, BaseObject* role) { c.Init(role); })
      .Method("Init", [](C& c) { c.Init(); })
      .Method("TryChangeViewRole", &C::TryChangeViewRole)
      .Method("SetCamera", &C::SetCamera)
      .Method("SetCameraView", &C::SetCameraView)
      .Method("ChangeCenterY", &C::ChangeCenterY)
      .Method("SetShake", &C::SetShake)
      .Property("cameraTransform", [](C& c) { return c.cameraTransform.Get(); },
                [](C& c, engine::Transform* t) { c.cameraTransform = t; })
      .Property("distance", &C::distance)
      .Property("height", &C::height)
      .Property("rotationY", &C::rotationY)
      .Property("angularSmoothLag", &C::angularSmoothLag)
      .Property("angularMaxSpeed", &C::angularMaxSpeed)
      .Property("heightSmoothLag", &C::heightSmoothLag)
      .Property("snapSmoothLag", &C::snapSmoothLag)
      .Property("snapMaxSpeed", &C::snapMaxSpeed)
      .Property("clampHeadPositionScreenSpace", &C::clampHeadPositionScreenSpace)
      .Property("lockCameraTimeout", &C::lockCameraTimeout)
      .Property("offsetX", &C::offsetX)
      .Property("offsetY", &C::offsetY)
      .Property("offsetZ", &C::offsetZ)
      .Property("setCamera", &C::setCamera);
}

}  // namespace

// Both registrations are guarded, so a repeated call adds nothing twice. headOffset and
// centerOffset are registered as fields but not exposed as script properties; scripts change the
// centre through ChangeCenterY, which checks the value. A new tunable needs an entry in both
// tables to be reachable from data and from scripts.
void RegisterCameraController() {
  using C = CameraController;
  if (!engine::ComponentFactory::Instance().IsRegistered("CameraController"))
    engine::Fields<C>()
        .Ref("cameraTransform", &C::cameraTransform)
        .Plain("distance", &C::distance)
        .Plain("height", &C::height)
        .Plain("rotationY", &C::rotationY)
        .Plain("angularSmoothLag", &C::angularSmoothLag)
        .Plain("angularMaxSpeed", &C::angularMaxSpeed)
        .Plain("heightSmoothLag", &C::heightSmoothLag)
        .Plain("snapSmoothLag", &C::snapSmoothLag)
        .Plain("snapMaxSpeed", &C::snapMaxSpeed)
        .Plain("clampHeadPositionScreenSpace", &C::clampHeadPositionScreenSpace)
        .Plain("lockCameraTimeout", &C::lockCameraTimeout)
        .Plain("headOffset", &C::headOffset)
        .Plain("centerOffset", &C::centerOffset)
        .Plain("offsetX", &C::offsetX)
        .Plain("offsetY", &C::offsetY)
        .Plain("offsetZ", &C::offsetZ)
        .Register("CameraController");
  InstallCameraLink();
  if (!engine::lua::HasBinder("world.camera")) engine::lua::RegisterBinder("world.camera", BindCameraController);
}

}  // namespace VelGame
