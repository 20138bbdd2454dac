-- MySceneCtrl: the scripts' side of scene changes.
MySceneCtrl = MySceneCtrl or { mapId = 0 }

local SCENE_LOGIN = 3
local SCENE_MAP = 4

function MySceneCtrl.GetCurMapID()
  return MySceneCtrl.mapId
end

function MySceneCtrl.OnLoadingMap(state) end

function MySceneCtrl.OnChangeClientSceneType(pre, cur)
  if cur == SCENE_LOGIN then
    print("[demo] login scene")
    local ui = VelGame.Manager.UIMgr
    if ui and ui.OpenUI then ui:OpenUI("UILogin") end
    -- Headless runs have no player to press the button: the panel logs in by itself.
    if UILoginCtrl then UILoginCtrl.OnOpen() end
  elseif cur == SCENE_MAP then
    print("[demo] entered the map " .. tostring(MySceneCtrl.mapName))
    MySceneCtrl.CreateLocalPlayer()
    if Network and Network.OnMapEntered then Network.OnMapEntered() end
  end
end

function MySceneCtrl.OnLevelLoaded(level) end

-- The local player's world object, made on the pooled template "empobj" where the server put us.
function MySceneCtrl.CreateLocalPlayer()
  local om = VelGame.Manager.ObjectMgr
  local me = om:CreateBaseObject(100, 1)
  if IsNull(me) then
    print("[demo] world: no local player object")
    return
  end
  me.transform.position = Vector3.New(MySceneCtrl.startX or 0, 0, MySceneCtrl.startZ or 0)
  me:SetIsMain(true)
  me.IsAlive = true
  om:SetMainPlayer(1)
  print(string.format("[demo] world: local player %d (type %d) on %s", me.ID, me.Type, me.gameObject.name))
end

-- Loads the map scene the server sent us to.
function MySceneCtrl.EnterMap(mapId, sceneName, x, z)
  MySceneCtrl.mapId = mapId
  MySceneCtrl.mapName = sceneName
  MySceneCtrl.startX = x
  MySceneCtrl.startZ = z
  print(string.format("[demo] entering the map %s (id %d) at (%d, %d)", sceneName, mapId, x, z))
  VelGame.Manager.SceneMgr:LoadScene(sceneName, true)
end

return MySceneCtrl
