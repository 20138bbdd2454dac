-- Network: connections, the login exchange and the messages of the game server.
require "Logic/LuaBase"
require "Logic/BaseObjectCtrl"

Network = Network or { state = "idle", pings = 0 }

local pb = require "pb"

-- Commands of the demo protocol (command, parameter).
local CMD_LOGIN = 1            -- (1, 1) login request, (1, 2) login answer with the gateway
local CMD_ENTER = 4            -- (4, 1) enter-game request, (4, 2) enter-map message,
                               -- (4, 3) map loaded, (4, 4) a world object appears
local MSG_TYPE = 1

local function NetMgr() return VelGame.Manager.NetMgr end

-- The login server address from the application configuration (NetList type 1).
local function LoginAddress()
  local data = VelGame.Manager.DataMgr
  local json = data and data:LuaGetAppConfig() or nil
  if json == nil or json == "" then return nil end
  local cjson = require "cjson"
  local ok, cfg = pcall(cjson.decode, json)
  if not ok or type(cfg) ~= "table" then return nil end
  for _, net in ipairs(cfg.NetList or {}) do
    if net.Type == 1 then return net.Ip, net.Port end
  end
  return nil
end

function Network.ConnectLogin()
  local ip, port = LoginAddress()
  if ip == nil then
    print("[demo] error: no login server in the application configuration")
    return
  end
  print(string.format("[demo] login: connecting to %s:%d", ip, port))
  Network.state = "login"
  local net = NetMgr()
  net:SetLoginFirst()
  net.LoginNet:Connect(ip, port)
end

function Network.OnConnected(kind)
  if Network.state == "login" then
    local body = pb.encode("demo.LoginRequest", { account = "demo", version = 1 })
    NetMgr():LoginSend(CMD_LOGIN, 1, MSG_TYPE, body)
  elseif Network.state == "gateway" then
    print("[demo] gateway: connected")
    local body = pb.encode("demo.EnterGameRequest", { account = "demo" })
    NetMgr():GameSend(CMD_ENTER, 1, MSG_TYPE, body)
  end
end

function Network.OnLoginAnswer(payload)
  local answer = pb.decode("demo.LoginAnswer", payload)
  if answer == nil or answer.result ~= 0 then
    print("[demo] login: refused")
    return
  end
  print("[demo] login: accepted as " .. tostring(answer.name))
  print(string.format("[demo] gateway: %s:%d", answer.gateway_ip, answer.gateway_port))
  NetMgr().LoginNet:Disconnect()
  Network.gateway = answer
  Network.ConnectGateway()
end

-- The gateway speaks XOR under the handed key from the first frame, numbered from the offset.
function Network.ConnectGateway()
  local g = Network.gateway
  Network.state = "gateway"
  local net = NetMgr()
  net:SetGatewayInitOK(g.xor_key, g.msg_offset)
  net:SetHasLogin(2, false)
  net.GameNet:Connect(g.gateway_ip, g.gateway_port)
end

function Network.OnEnterMap(payload)
  local m = pb.decode("demo.EnterMap", payload)
  if m == nil then return end
  Network.state = "game"
  if Network.reconnecting and MySceneCtrl.mapId == m.map_id then
    -- Back on the map we are on: the world stays, the server tells us again what is on it.
    Network.reconnecting = false
    print("[demo] reconnected: back on the map " .. m.scene)
    Network.OnMapEntered()
    return
  end
  MySceneCtrl.EnterMap(m.map_id, m.scene, m.x, m.z)
end

-- The ping answers set VelGame.Global.TimePing (round trip in milliseconds) and the time of
-- the answer; each new answer is shown once.
local lastPingAnswer = nil
local function WatchPings()
  local g = VelGame.Global
  local at = g.LastGetPingTime
  if at ~= nil and at ~= 0 and at ~= lastPingAnswer then
    lastPingAnswer = at
    Network.OnPing(g.TimePing)
  end
end

function Network.OnMapEntered()
  local ready = pb.encode("demo.MapReady", { map_id = MySceneCtrl.mapId })
  NetMgr():GameSend(CMD_ENTER, 3, MSG_TYPE, ready)
  NetMgr():StartSendPing()
  -- A game server that stops answering is noticed (Network.OnOffline).
  NetMgr():StartHeartbeat()
  print("[demo] heartbeat on")
  if not Network.watching then
    Network.watching = true
    FixedUpdateBeat:Add(WatchPings)
  end
end

-- Every message of both servers: command, parameter, message type, payload.
function Network.OnMessage(cmd, param, msgType, payload)
  if cmd == CMD_LOGIN and param == 2 then
    LuaBase.Try("login answer", Network.OnLoginAnswer, LuaBase.ToBytes(payload))
  elseif cmd == CMD_ENTER and param == 2 then
    LuaBase.Try("enter map", Network.OnEnterMap, LuaBase.ToBytes(payload))
  elseif cmd == CMD_ENTER and param == 4 then
    LuaBase.Try("spawn", BaseObjectCtrl.OnSpawn, pb.decode("demo.Spawn", LuaBase.ToBytes(payload)))
  end
end

-- The answer to our ping: the round trip in milliseconds.
function Network.OnPing(ms)
  Network.pings = Network.pings + 1
  print("[demo] ping " .. tostring(ms) .. " ms")
end

-- The game connection is gone (closed by the server, or no answer within the heartbeat time):
-- connect to the gateway again and ask for the map we were on.
function Network.OnOffline(forceShow)
  if Network.state ~= "game" then return end
  print("[demo] offline: the game server is gone, reconnecting")
  local net = NetMgr()
  net:EndHeartbeat()
  net:EndSendPing()
  Network.reconnecting = true
  Network.ConnectGateway()
end

function Network.OnDisconnect(kind) end
function Network.OnException(kind) end

return Network
