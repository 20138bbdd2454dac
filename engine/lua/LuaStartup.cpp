/*
 * Supplies the Lua source that gives a fresh VM its frame events, resumable functions and
 * metamethod-aware pairs. LuaState::Start runs it once as a chunk, so its locals stay private and
 * only the assigned globals and the added coroutine fields are visible to scripts. Each looper
 * entry point calls its event, which walks a handler list. A wait passes a resume closure to the
 * global __RoutineWait and then yields; the host calls that closure later. The host is looked up
 * at each wait, so it may be installed after this script has run, but before the first wait.
 */
#include "engine/lua/LuaStartup.h"

namespace engine::lua {

// Script-side names (documented in engine/lua/README.md):
//   UpdateBeat, LateUpdateBeat, FixedUpdateBeat : event tables with Add(func[, self]) and
//       Remove(func[, self]); handlers get (deltaTime, unscaledDeltaTime), () and
//       (fixedDeltaTime). A handler error propagates to the looper's engine callback.
//   __LooperUpdate / __LooperLateUpdate / __LooperFixedUpdate : called by the native looper.
//   coroutine.start(f, ...), coroutine.wait(seconds), coroutine.step([frames]),
//   coroutine.waitforendofframe(), coroutine.stop(co): resumable script functions whose waits
//   run on the native routine host (see LuaRoutines.h).
//   pairs(t): also honours a __pairs metamethod (locked class and enum tables).
const char* StartupScript() {
  // A dispatch fixes its handler count first, so a handler added meanwhile runs from the next
  // dispatch. Removal during a dispatch only marks the entry, because shifting the list would make
  // the loop skip one; the outermost dispatch compacts when locked returns to 0. With A, B, C and
  // B removed by A, B is skipped and the list ends as A, C. The host must not call resume before
  // Wait has yielded: the coroutine is not yet suspended, so that call does nothing.
  // coroutine.stop only sets a flag, under a weak key so finished coroutines can be collected, and
  // later resumes return at once.
  return R"LUA(
local rawget, rawset, setmetatable, type, error, select = rawget, rawset, setmetatable, type, error, select
local corunning, coresume, coyield, cocreate, costatus =
  coroutine.running, coroutine.resume, coroutine.yield, coroutine.create, coroutine.status

local Event = {}
Event.__index = Event

local function NewEvent(name)
  return setmetatable({ name = name, list = {}, locked = 0, dirty = false }, Event)
end

function Event:Add(func, obj)
  if type(func) ~= "function" then error("event " .. self.name .. ": handler is not a function", 2) end
  local list = self.list
  list[#list + 1] = { func = func, obj = obj }
end

function Event:Remove(func, obj)
  local list = self.list
  for i = 1, #list do
    local h = list[i]
    if h.func == func and h.obj == obj and not h.removed then
      h.removed = true
      if self.locked > 0 then
        self.dirty = true
      else
        table.remove(list, i)
      end
      return true
    end
  end
  return false
end

function Event:Count()
  local n = 0
  for _, h in ipairs(self.list) do if not h.removed then n = n + 1 end end
  return n
end

local function Compact(self)
  local list, j = self.list, 1
  for i = 1, #list do
    local h = list[i]
    list[i] = nil
    if not h.removed then list[j] = h; j = j + 1 end
  end
  self.dirty = false
end

function Event:__call(...)
  local list = self.list
  local n = #list
  self.locked = self.locked + 1
  for i = 1, n do
    local h = list[i]
    if h and not h.removed then
      if h.obj ~= nil then
        local ok, err = pcall(h.func, h.obj, ...)
        if not ok then self.locked = self.locked - 1; if self.dirty and self.locked == 0 then Compact(self) end; error(err, 0) end
      else
        local ok, err = pcall(h.func, ...)
        if not ok then self.locked = self.locked - 1; if self.dirty and self.locked == 0 then Compact(self) end; error(err, 0) end
      end
    end
  end
  self.locked = self.locked - 1
  if self.dirty and self.locked == 0 then Compact(self) end
end

UpdateBeat = NewEvent("UpdateBeat")
LateUpdateBeat = NewEvent("LateUpdateBeat")
FixedUpdateBeat = NewEvent("FixedUpdateBeat")
CoUpdateBeat = NewEvent("CoUpdateBeat")
NewScriptEvent = NewEvent

function __LooperUpdate(deltaTime, unscaledDeltaTime)
  UpdateBeat(deltaTime, unscaledDeltaTime)
  CoUpdateBeat(deltaTime, unscaledDeltaTime)
end

function __LooperLateUpdate()
  LateUpdateBeat()
end

function __LooperFixedUpdate(fixedDeltaTime)
  FixedUpdateBeat(fixedDeltaTime)
end

-- Resumable script functions. A wait hands the coroutine to the native routine host
-- (__RoutineWait(kind, value, resume)); the host resumes it from an engine routine.
local function Resume(co, ...)
  local ok, err = coresume(co, ...)
  if not ok then error(debug.traceback(co, tostring(err)), 0) end
end

local stopped = setmetatable({}, { __mode = "k" })

local function MakeResume(co)
  return function()
    if stopped[co] or costatus(co) ~= "suspended" then return end
    Resume(co)
  end
end

local function Wait(kind, value)
  local co = corunning()
  if co == nil then error("coroutine wait outside a coroutine", 3) end
  local host = rawget(_G, "__RoutineWait")
  if host == nil then error("no routine host for coroutine waits", 3) end
  host(kind, value, MakeResume(co))
  return coyield()
end

function coroutine.start(f, ...)
  local co = cocreate(f)
  Resume(co, ...)
  return co
end

function coroutine.wait(seconds) return Wait(1, seconds or 0) end
function coroutine.step(frames) return Wait(0, frames or 1) end
function coroutine.waitforendofframe() return Wait(2, 0) end
function coroutine.stop(co) if co then stopped[co] = true end end

-- pairs honours a __pairs metamethod: the class and enum tables of the binding layer are locked
-- (empty tables reading through their members), and list their members this way.
do
  local rawpairs, getmetatable = pairs, getmetatable
  function pairs(t)
    local mt = getmetatable(t)
    local p = type(mt) == "table" and rawget(mt, "__pairs")
    if p then return p(t) end
    return rawpairs(t)
  end
end
)LUA";
}

}  // namespace engine::lua
