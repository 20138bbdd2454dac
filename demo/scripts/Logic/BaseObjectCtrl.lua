-- BaseObjectCtrl: the world objects the game server puts on the map, made through the object
-- manager; also the calls the world objects make back into the scripts.
BaseObjectCtrl = BaseObjectCtrl or { spawned = {} }

local TYPE_PLAYER = 100
local HERO_EQUIP = { 101, 102, 103 }  -- helm, armor, boots (graphics ids)

local function ObjectMgr() return VelGame.Manager.ObjectMgr end

-- The local player: the hero's base model dressed in its equipment, with the follow camera.
local function MakeLocalPlayer(me, m)
  me:SetIsMain(true)
  ObjectMgr():SetMainPlayer(m.id)
  me:SetCharacterBaseModelString("hero")
  for pos, id in ipairs(HERO_EQUIP) do me:SetMyModelInfo(pos, id) end
  me:_CreateModel()
  print(string.format("[demo] world: local player %d (type %d) on %s", me.ID, me.Type, me.gameObject.name))
end

-- A label with the object's name that follows its head on the screen.
local function AddHeadLabel(obj, name)
  local parent = GameObject.Find("UISystem/GUI/UI")
  local label = GameObject.New("Head_" .. obj.ID)
  local rect = label:AddComponent("RectTransform")
  if parent ~= nil then rect:SetParent(parent.transform, false) end
  label:AddComponent("Text")
  label:GetComponent("Text").text = name
  VelGame.Manager.HeadMgr:AddHUD(obj.Type, obj.ID, obj.transform, rect, 2.2)
end

function BaseObjectCtrl.OnSpawn(m)
  local key = m.type .. ":" .. m.id
  local known = BaseObjectCtrl.spawned[key]
  if known ~= nil and not IsNull(known) then
    -- Told again after a reconnect: the object is already here.
    known.transform.position = Vector3.New(m.x, 0, m.z)
    return
  end
  local obj = ObjectMgr():CreateBaseObject(m.type, m.id)
  BaseObjectCtrl.spawned[key] = obj
  if IsNull(obj) then
    print(string.format("[demo] world: no object for %d %d", m.type, m.id))
    return
  end
  local at = Vector3.New(m.x, 0, m.z)
  obj.transform.position = at
  obj.DisName = m.name
  obj.IsAlive = true
  if m.main then
    MakeLocalPlayer(obj, m)
    return
  end
  if m.graphics ~= 0 then
    obj.GraphicsID = m.graphics
    obj:CreateModelWithLuaFun(function() end)
  end
  if m.ai ~= 0 then
    obj:SetMonsterAIInfo(m.ai, 6, 12, 3, at)
    print(string.format("[demo] world: monster %d %s with client AI at (%d, %d)", m.id, m.name, m.x, m.z))
  elseif m.label then
    AddHeadLabel(obj, m.name)
    print(string.format("[demo] world: NPC %d %s with a head label at (%d, %d)", m.id, m.name, m.x, m.z))
  end
end

-- Calls of the world objects; the demo's game server needs none of them answered.
function BaseObjectCtrl.MainOneSecond() end
function BaseObjectCtrl.AISelectTarget() end
function BaseObjectCtrl.DelRole(rType, rID) end
function BaseObjectCtrl.ShepQuestRole() end

return BaseObjectCtrl
