-- sdk: the game's side of the native SDK bridge. The demo runs without a phone SDK, so it
-- only reports the stages it is told about.
sdk = sdk or {}

local stages = {
  [1] = "check",
  [3] = "update finished",
}

function sdk.init()
  print("[demo] start-up: SDK ready")
end

function sdk.upload_Info(stage)
  local name = stages[stage] or tostring(stage)
  print("[demo] stage " .. name)
end

return sdk
