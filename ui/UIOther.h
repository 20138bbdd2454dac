// World taps. UIOther is the catcher the panel manager places under all panel layers: a touch is
// cast as a ray from the main camera into the world and reported to the scripts as a tap on a
// world object (player first, then monster, then building) or on walkable ground (the highest
// ground point hit). UIRayEvent reports a tap on a 3D object seen by the interface camera to the
// script function its fields name. World objects are reached through the object manager's
// WorldObjectOf hook. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Geometry.h"
#include "engine/Math.h"
#include "engine/Ref.h"
#include "engine/physics/Physics.h"

namespace VelGame {

class UIOther : public engine::Component {
 public:
  engine::Ray ray;
  std::vector<engine::physics::RaycastHit> hits;
  engine::Ref<engine::Transform> clickTran;
  engine::Vector3 hitPoint;
  float dist = 100.0f;
  int mask = 0;
  int MonsterType = -1, BuildingType = -1, WalkType = -1, PlayerType = -1;
  engine::Vector3 walkP;
  bool havePlayer = false, haveBuild = false, haveMonster = false;
  int hitReturnIndex = 0, hitReturnIndex_B = 0, hitReturnIndex_M = 0;

  void Awake() override;
  void OnPress();
};

class UIRayEvent : public engine::Component {
 public:
  engine::Ray ray;
  engine::Ref<engine::Component> ui_camera;
  engine::physics::RaycastHit hit;
  float dist = 3000.0f;
  std::string LuaModule;
  std::string LuaFunction;
  int mask = 0;  // one layer number (0..31), not a bit set

  void Start() override;
  void CallLua();
};

}  // namespace VelGame
