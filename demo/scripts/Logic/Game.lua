-- Game: the game start. Runs once the content check has ended (with or without downloads).
require "Logic/LuaBase"
require "Logic/MySceneCtrl"
require "Logic/UILoginCtrl"

Game = Game or { started = false }

local pb = require "pb"

-- Message definitions of the demo protocol: MSG_1 login, MSG_4 map.
local function LoadMessages()
  local res = VelGame.Manager.ResMgr
  for _, id in ipairs({ 1, 4 }) do
    local bytes = res and res:GetPBData1(id) or ""
    if #bytes == 0 then
      print("[demo] error: message definitions MSG_" .. id .. " missing")
    else
      local ok, err = pb.load(bytes)
      if not ok then print("[demo] error: MSG_" .. id .. ": " .. tostring(err)) end
    end
  end
end

function Game.OnInitOK()
  Game.started = true
  LoadMessages()
  local data = VelGame.Manager.DataMgr
  local welcome = data and data:GetString(100) or ""
  print("[demo] game start: " .. welcome)
end

return Game
