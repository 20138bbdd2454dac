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

-- UILogin: the login panel's script behaviour module (told when the panel object wakes).
UILogin = UILogin or {}
function UILogin.Awake(obj) UILogin.gameObject = obj end
function UILogin.Start() end

return UILoginCtrl
