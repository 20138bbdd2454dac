-- UIController: keeps the order of the panels the scripts opened, so that the back key closes
-- the latest one.
UIController = UIController or { opened = {} }

function UIController.OpenInfo(name)
  table.insert(UIController.opened, name)
end

function UIController.CloseInfo(name)
  for i = #UIController.opened, 1, -1 do
    if UIController.opened[i] == name then
      table.remove(UIController.opened, i)
      return
    end
  end
end

function UIController.CloseLatestUI()
  local name = UIController.opened[#UIController.opened]
  if name == nil then return end
  UIController.CloseInfo(name)
  local ui = VelGame.Manager.UIMgr
  if ui and ui.CloseUI then ui:CloseUI(name) end
end

return UIController
