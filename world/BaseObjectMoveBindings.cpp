// Script bindings of the movement operations of BaseObject: path walks, the skill approach,
// follow, pets, probes, the move primitives, server and forced moves, jumps and action
// requests. Called from the BaseObject binder (ObjectBindings.cpp) with its class builder.
#include "engine/lua/Lua.h"
#include "world/BaseObject.h"

namespace VelGame {

// Each chained call adds one entry to the builder the caller owns. The quoted strings are the
// names scripts call, so odd spellings such as SetPostion and OtherSotpMove belong to the script
// interface and have to stay even if the C++ member is renamed. SetPosition and SetPostion are two
// different operations: the first places the object at a point, the second takes no argument and
// pushes it down. SetSkillMoveEndPoint and OtherSotpMove are registered twice under one name, and
// the static_cast picks the overload, since the bare member address would be ambiguous.
void BindObjectMoves(engine::lua::Class<BaseObject>& c) {
  using B = BaseObject;
  using engine::Vector3;
  // The C++ method fills a reference parameter, so the lambda hands it the storage of the Out
  // wrapper. The bool tells whether a walk with corners is running; on false the point is the zero
  // vector.
  c.Method("GetLastAutoMovePoint",
           [](B& b, engine::lua::Out<Vector3>& point) { return b.GetLastAutoMovePoint(*point); })
      .Method("SetMoveEndPoint", &B::SetMoveEndPoint)
      .Method("SetSkillMoveEndPoint", static_cast<bool (B::*)(const Vector3&)>(&B::SetSkillMoveEndPoint))
      .Method("SetSkillMoveEndPoint",
              static_cast<bool (B::*)(engine::Transform*, float, float)>(&B::SetSkillMoveEndPoint))
      .Method("UpdateSkillMove", &B::UpdateSkillMove)
      .Method("SendNextPos", &B::SendNextPos)
      .Method("MoveTo", &B::MoveTo)
      .Method("StopAutoMove", &B::StopAutoMove)
      .Method("SetFollowRoleMove", &B::SetFollowRoleMove)
      .Method("CancelFollowMove", &B::CancelFollowMove)
      .Method("SetMyPetInfo", &B::SetMyPetInfo)
      .Method("MoveBy", &B::MoveBy)
      .Method("StopMove", &B::StopMove)
      .Method("StopMyMove", &B::StopMyMove)
      .Method("SetPosition", &B::SetPosition)
      .Method("SetPostion", &B::SetPostion)
      .Method("SetRotate", &B::SetRotate)
      .Method("SetMoveSpeed", &B::SetMoveSpeed)
      .Method("SetOperateType", &B::SetOperateType)
      .Method("NowCanMove", &B::NowCanMove)
      .Method("GetMaxMoveForward", &B::GetMaxMoveForward)
      .Method("GetMaxMoveBack", &B::GetMaxMoveBack)
      .Method("FindPointFarawayPoint", &B::FindPointFarawayPoint)
      .Method("MoveByMsg", &B::MoveByMsg)
      .Method("AutotoMoveByMsg", &B::AutotoMoveByMsg)
      .Method("OtherSotpMove", static_cast<void (B::*)(const Vector3&)>(&B::OtherSotpMove))
      .Method("OtherSotpMove", static_cast<void (B::*)()>(&B::OtherSotpMove))
      .Method("SetForceUpdatePos", &B::SetForceUpdatePos)
      .Method("SetForceUpdatePosWithHigh", &B::SetForceUpdatePosWithHigh)
      .Method("StopJump", &B::StopJump)
      .Method("PlayAction", &B::PlayAction)
      .Method("ServerPlayAction", &B::ServerPlayAction)
      .Method("MoveStop", &B::MoveStop)
      .Method("MovePlay", &B::MovePlay)
      .Method("PlayDefault", &B::PlayDefault)
      .Method("SetFlyAction", &B::SetFlyAction)
      .Method("StopAction", &B::StopAction)
      .Method("SetCanWalkAction", &B::SetCanWalkAction);
}

}  // namespace VelGame
