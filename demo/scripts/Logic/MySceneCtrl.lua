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
    if Network and Network.OnMapEntered then Network.OnMapEntered() end
  end
end

function MySceneCtrl.OnLevelLoaded(level) end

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
