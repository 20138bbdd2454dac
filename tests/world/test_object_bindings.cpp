// The world objects as the scripts see them: every bound name of ObjectManager, AroundRole,
// GRID_TYPE, CreateType, BaseObject, SkillCambomInfo and the enums, called from Lua with the
// system's argument orders; the nested MyEquipEffect survives the binding of BaseObject.
#include "object_test_util.h"

namespace {

using object_test::ObjectTest;
using object_test::Trace;
using VelGame::BaseObject;
using VelGame::ObjectManager;

using ObjectBindingsTest = ObjectTest;

// The script changes the manager step by step and later lines rely on earlier ones, so their order
// matters. The checks after it read the same manager from C++, which shows that the writes reached
// the native object.
TEST_F(ObjectBindingsTest, ObjectManagerFromLua) {
  // Creating the pair 300, 5 twice returns the same object. CreateTemp and
  // CreateBaseObjectWithMovie hand out objects that the manager does not list; AddRole lists the
  // temporary one, which is why it can become the main player. CurSelectID is static, so the
  // script sets it back to 0. ClearRoleListByType(1) does not empty the request queue: 100_4,
  // added under GRID_3X3, is still in the single message that Loop sends, where type_id pairs are
  // joined by @.
  Run(R"lua(
    local om = VelGame.Manager.ObjectMgr
    assert(om ~= nil and om.nAreaWidth == 10 and om.nAreaHigth == 10)
    local a = om:CreateBaseObject(300, 5)
    assert(a ~= nil and a.Type == 300 and a.ID == 5)
    assert(om:CreateBaseObject(300, 5) == a)
    assert(om:HasRole(300, 5) and om:GetRole(300, 5) == a)
    local t = om:CreateTemp(100, 7)
    assert(t ~= nil and not om:HasRole(100, 7))
    om:AddRole(t)
    assert(om:GetRole(100, 7) == t)
    om:SetMainPlayer(7)
    assert(om:GetMainPlayer() == t)
    assert(om:FindPlayerNearAIMonster(Vector3.New(0, 0, 0)) == t)
    assert(om:CreateBaseObjectWithMovie(200, 8) ~= nil and not om:HasRole(200, 8))
    om:DeletRole(5, 300)                       -- id first
    assert(not om:HasRole(300, 5) and om:GetRole(300, 5) == nil)
    om:SetCurSelectObj(300, 9)
    assert(VelGame.ObjectManager.CurSelectType == 300 and VelGame.ObjectManager.CurSelectID == 9)
    VelGame.ObjectManager.CurSelectID = 0
    om.nAreaWidth = 20
    om.nAreaHigth = 30
    local r = VelGame.AroundRole.New(100, 3)
    assert(r.type == 100 and r.id == 3 and r:Equals(VelGame.AroundRole.New(100, 3)))
    assert(not r:Equals(VelGame.AroundRole.New(3, 100)))
    local empty = VelGame.AroundRole.New()
    empty.type = 1
    empty.id = 2
    om:AddInQuestRoleList(r)
    om:AddInRoleListByType(VelGame.ObjectManager.GRID_TYPE.GRID_3X3, 100, 4)
    om:AddInRoleListByType(VelGame.ObjectManager.GRID_TYPE.GRID_1X1, 100, 5)
    om:ClearRoleListByType(1)
    om:ClearLoopTime()
    om:Loop()
    om:RemoveAll()
    assert(not om:HasRole(100, 7))
    assert(VelGame.ObjectManager.GRID_TYPE.GRID_1X1 == 0 and VelGame.ObjectManager.GRID_TYPE.GRID_3X3 == 1)
    local c = VelGame.CreateType
    assert(c.Unknow == 0 and c.ChoosePlayer == 1 and c.CreatePlayer == 2 and c.NormalUse == 3
           and c.CreateTransferPlayer == 4)
  )lua");
  // The script found both sizes at 10 and wrote two different values, so a setter that does
  // nothing or a swapped pair of names would fail here.
  EXPECT_EQ(objects->nAreaWidth, 20);
  EXPECT_EQ(objects->nAreaHigth, 30);
  // The queue, then the one stale role (the temp object added by AddRole).
  EXPECT_EQ(Trace(), (std::vector<std::string>{"BaseObjectCtrl.ShepQuestRole(100_3@100_4@100_5@100_7)"}));
}

// One object goes through the whole script, and its key changes on the way: created as type 100
// with id 1, it becomes 200 and 2 through Init, which takes the id first, and then 300 and 3
// through the two properties. The manager must follow these changes, because both the script and
// the C++ checks look it up by the last key.
TEST_F(ObjectBindingsTest, BaseObjectFromLua) {
  // The two loops read and write properties by name: numbers go up by one, which raises a Lua
  // error if the name yields nil, and booleans are flipped. SetHud is called with three, four and
  // five arguments, so the shorter forms must work too. An unknown skill id gives the combo index
  // 0. Calls that set up state come before those that use it, such as SetSkillWaitTime before
  // FixedUpdate.
  Run(R"lua(
    local om = VelGame.Manager.ObjectMgr
    local b = om:CreateBaseObject(100, 1)
    b:Init(2, 200)
    assert(b.ID == 2 and b.Type == 200 and b:IsTypePlayer())
    b.Type = 300
    b.ID = 3
    assert(om:GetRole(300, 3) == b)
    assert(not b.IsAlive and not b:IsMain())
    b.IsAlive = true
    b:SetIsMain(true)
    assert(b.IsAlive and b:IsMain())
    for _, f in ipairs({"mRoleState", "MonsterAI", "specialType", "GraphicsID", "changModelID", "_idel_effect",
                        "RideRunActionID", "RideStandActionID", "NeedFlyAction", "TempFlyState"}) do
      b[f] = b[f] + 1
    end
    for _, f in ipairs({"MonsterCanClick", "HasHeadUI", "NeedSendStop", "NowAutoMoveEnd", "PlayerCanMove",
                        "forceRotation", "cHide", "isStatue", "isOnRide", "IsRideOnOther", "bAutoMove"}) do
      b[f] = not b[f]
    end
    b.OrgName = "org"
    b.DisName = "dis"
    b.fScale = 2
    b.actionSpeed = 150
    b.cRotation = Quaternion.Euler(0, 90, 0)
    b.funcA = function() end
    assert(b.path ~= nil and #b.path.corners == 0)
    local special = b.SpecialObject
    assert(type(special) == "table" and next(special) == nil)
    -- Bind points, camera, effects, texts.
    b:SetMyGameObject(1, "Head")
    b:SetMyGameObjectWithOther(b.gameObject, 2, "Temp")
    b:SetMyGameObjectWithOtherObj(2, 3, "X")
    assert(b:GetMyObjByPos(0) == b.transform and b:GetMyObjByPos(2).gameObject.name == "Temp")
    b:InitCameraController()
    b:SetRotationY(12)
    b:bEnableCameraControl(true)
    b:SetShake(-0.1, 0.1, 0.2, 0, VelGame.EShakeType.SHAKE_Y)
    b:SetCamera(100, 9, 9, 0, 1, 0, 0)
    b:SetCameraView(40)
    b:SetCameraRole(b)
    b:SetShakeByType(1, 0)
    b:AddToEffectList(4)
    b:ClearNullEffect()
    b:DestroyEffect()
    b:NewHUD("dmg", 10, 3, true, b.transform, false, 1)
    b:SetHud("dmg", "red", "1")
    b:SetHud("dmg", "red", "1", 2)
    b:SetHud("dmg", "red", "1", 2, 0.5)
    b:HideHud("dmg")
    b:SetHUDPosY("dmg", 2)
    -- Fight and AI.
    b:SetAutoFight(true)
    b:SetSkillPlay(1.5, true)
    assert(not b:NowCanUseSkill())
    b:SetSkillWaitTime(0.5)
    b:SetSkillCamBom(11, 2, 1)
    assert(b:GetSkillCamBomIndex(11) == 2 and b:GetSkillCamBomIndex(12) == 0)
    b:SetUseNormalATK(true)
    b:UpdateNormalATK()
    b:SetMonsterAIInfo(1, 5, 10, 200, Vector3.New(1, 0, 1))
    b:ChangeMonsterAI(3)
    b:SetAIState(VelGame.AIState.AI_ATTACK)
    b:setAttackRoleID(100, 0)
    b:FixedUpdate()
    b:DoBorn(100)
    b:OnDeath()
    local s = VelGame.SkillCambomInfo.New()
    s.CurIndex = 1
    s.SkillID = 2
    s.ContinueAttactTime = 0.5
    assert(VelGame.RoleState.STATE_FIGHT == 2 and VelGame.RoleState.STATE_NEWGUAGE == 8)
    assert(VelGame.AIState.AI_GOSTART == 2 and VelGame.ObjectPosType.NULL == 0)
    assert(VelGame.ObjectPosType.BindRide == 5 and VelGame.EShakeType.SHAKE_Z == 3)
    -- The nested record is still there.
    local e = VelGame.BaseObject.MyEquipEffect.New()
    e.name = "@5"
    assert(e.name == "@5")
  )lua");
  BaseObject* b = objects->GetRole(300, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->OrgName, "org");
  // The loop raised this value and SetMonsterAIInfo set it to 1, but ChangeMonsterAI(3) came last
  // and wins.
  EXPECT_EQ(b->MonsterAI, 3);
  // The wait time of 0.5 less one step of 0.02 s; a second step would leave 0.46.
  EXPECT_FLOAT_EQ(b->CurSkillWaitTime, 0.48f);  // one physics step through FixedUpdate
  EXPECT_FLOAT_EQ(b->offsetRotationY, 12.0f);
  // The Lua function must still be held by the C++ field after the script has finished.
  EXPECT_TRUE(b->funcA);
  // This is the position handed to SetMonsterAIInfo as its last argument, so a Lua vector arrives
  // as an engine vector.
  EXPECT_EQ(b->CreatePos, engine::Vector3(1, 0, 1));
  // The first traced call already names 300 and 3, so script calls use the current type and id and
  // not those the object was created with.
  EXPECT_EQ(Trace().front(), "BaseObjectCtrl.ClearBuff(300,3)");
}

}  // namespace
