// CameraController: the follow camera. A component that keeps the main camera at a fixed framing
// behind and above the followed role, turned by the map's yaw, with a timed re-framing
// (SetCamera), a three-phase shake along one axis (SetShake) and a field-of-view change. In the
// late phase of every frame it places the camera, advances the shake and then asks the
// head-label manager to re-project its labels, so labels match the camera of the frame.
#pragma once
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "world/BaseObject.h"

namespace VelGame {

class CameraController : public engine::Component {
 public:
  bool bInit = false;
  bool cameracanmove = true;
  engine::Ref<BaseObject> mainplayer;
  engine::Ref<engine::Transform> tranRole;
  engine::Ref<engine::Transform> cameraTransform;
  float distance = 9.0f;
  float height = 9.0f;
  float rotationY = 0.0f;
  // Kept for the scripts and content; the placement does not use them.
  float angularSmoothLag = 0.3f;
  float angularMaxSpeed = 15.0f;
  float heightSmoothLag = 0.3f;
  float snapSmoothLag = 0.2f;
  float snapMaxSpeed = 720.0f;
  float clampHeadPositionScreenSpace = 0.75f;
  float lockCameraTimeout = 0.2f;
  engine::Vector3 headOffset{0.0f, 0.0f, 0.0f};
  engine::Vector3 centerOffset{0.0f, 0.0f, 0.0f};
  float angleVelocity = 0.0f;
  // World-space offset added to the camera position; the shake writes into it.
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 1.1f;
  // The offsets saved at set-up, restored when a shake ends.
  float offX = 0.0f, offY = 0.0f, offZ = 0.0f;
  // Re-framing.
  int nMSec = 0;
  int nDistance = 0, nHeight = 0, nRotation = 0;
  float cDistance = 0.0f, cHeight = 0.0f;
  float param1 = 0.0f, param2 = 0.0f, param3 = 0.0f;
  float startTime = 0.0f;
  bool needSet = false;
  float time = 0.0f;
  float tempDis = 0.0f, tempHeight = 0.0f, temprotationY = 0.0f;
  // Shake.
  EShakeType shakeType = EShakeType::NONE;
  int shakeIndex = 0;
  bool bShake = false;
  float shake = 0.0f;
  float shakeL = 0.0f, shakeR = 0.0f;
  float shakeTime = 0.0f;
  float tempTime = 0.0f;

  // Follows `role`; the first call also takes the main camera and places once. A null role is
  // ignored with a log line.
  void Init(BaseObject* role);
  // Set-up without a role: follows this component's own object, which becomes `mainplayer`.
  void Init();
  // Follows another role (`mainplayer` stays); places once and aims at the role.
  void TryChangeViewRole(BaseObject* obj);
  void SetCamera(int nMSec, int dis, int height, int rotation, float param1, float param2, float param3);
  // The main camera's vertical field of view in degrees (kept within 1..179).
  void SetCameraView(int fieldOfView);
  void ChangeCenterY(float cY);
  void SetShake(float val1, float val2, float time, float delay, int type);
  // True while a re-framing target is set.
  bool setCamera() const { return nDistance != 0 || nHeight != 0 || nRotation != 0; }

  void LateUpdate() override;

  // One placement of the camera (also run once by the set-up operations).
  void Place();
  // One late-frame step of the shake.
  void UpdateShake();
  // Starts a shake now.
  void StartShake(float val1, float val2, float time, int type);

 private:
  void PlaceReframing(const engine::Vector3& center);
  bool FollowedRoleActive() const;

  // Whether a re-framing was ever started (the first one starts from the standard framing).
  bool reframed_ = false;
};

// Registers the component type with its template fields, the script bindings (binder
// "world.camera") and the world object's camera link.
void RegisterCameraController();

}  // namespace VelGame
