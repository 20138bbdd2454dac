-- Shared helpers of the game scripts.
LuaBase = LuaBase or {}

-- Calls f with the arguments; a script error is logged and gives nil instead of stopping the caller.
function LuaBase.Try(what, f, ...)
  local ok, result = pcall(f, ...)
  if not ok then
    print("[demo] error in " .. what .. ": " .. tostring(result))
    return nil
  end
  return result
end

-- The bytes of a byte buffer (or a string) as a Lua string.
function LuaBase.ToBytes(buffer)
  if type(buffer) == "string" then return buffer end
  if buffer == nil then return "" end
  if buffer.ToString then return buffer:ToString() end
  return tostring(buffer)
end

-- The shared materials the data manager loads at game start (each from its package "ma." + name),
-- comma-separated; object templates name them in their renderers.
function LuaBase.GetMaterials() return "wolf_mat" end

return LuaBase
