-- Shows the progress of the start-up download as the check panel's progress label would: one
-- line each time the whole percentage changes while a download runs.
DemoProgress = DemoProgress or { last = nil, running = false }

local function Watch()
  local um = Hollin and Hollin.UpdateManager and Hollin.UpdateManager.Instance
  if um == nil then return end
  local p = um:GetUpdataProcess()
  if p == nil then return end
  local percent = math.floor(p * 100 + 0.5)
  if percent < 100 then DemoProgress.running = true end
  if DemoProgress.running and percent ~= DemoProgress.last then
    print("[demo] download " .. percent .. "%")
    if percent >= 100 then DemoProgress.running = false end
  end
  DemoProgress.last = percent
end

FixedUpdateBeat:Add(Watch)

return DemoProgress
