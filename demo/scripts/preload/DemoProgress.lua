-- Shows the progress of the start-up download as the check panel's progress label would: one
-- line at the start, at every further tenth and at the end of a download.
DemoProgress = DemoProgress or { last = nil, running = false }

local function Watch()
  local um = Hollin and Hollin.UpdateManager and Hollin.UpdateManager.Instance
  if um == nil then return end
  local p = um:GetUpdataProcess()
  if p == nil then return end
  local percent = math.floor(p * 100)
  if percent < 100 then DemoProgress.running = true end
  local step = math.floor(percent / 10)
  if DemoProgress.running and step ~= DemoProgress.last then
    print("[demo] download " .. percent .. "%")
    if percent >= 100 then DemoProgress.running = false end
  end
  DemoProgress.last = step
end

FixedUpdateBeat:Add(Watch)

return DemoProgress
