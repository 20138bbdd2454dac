-- UILoginCtrl: the login panel's controller. The demo logs in with a fixed account.
UILoginCtrl = UILoginCtrl or { sent = false }

function UILoginCtrl.OnOpen()
  if UILoginCtrl.sent then return end
  UILoginCtrl.sent = true
  if UIController then UIController.OpenInfo("UILogin") end
  Network.ConnectLogin()
end

function UILoginCtrl.OnClose()
  if UIController then UIController.CloseInfo("UILogin") end
end

return UILoginCtrl
