// The repair panel, the background download panel and the start-movie components.
#include <cmath>

#include "content/DataManager.h"
#include "core/Format.h"
#include "core/Helper.h"
#include "core/LocalSetting.h"
#include "core/Platform.h"
#include "core/script/LuaManager.h"
#include "engine/Application.h"
#include "engine/ComponentFactory.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "engine/video/VideoPlayer.h"
#include "ui/UICheckData.h"
#include "ui/UIManager.h"

using engine::Ref;
using engine::SceneObject;

namespace VelGame {

namespace {

// Without a DataManager this gives an empty string, so callers can set the result without a check
// of their own.
std::string Text(int id) {
  auto* data = Manager::DataMgr<DataManager>();
  return data ? data->GetString(id) : std::string();
}

SceneObject* Child(const SceneObject* root, const std::string& path) {
  if (!root) return nullptr;
  engine::Transform* t = root->transform()->Find(path);
  return t ? t->gameObject() : nullptr;
}

// A missing child or a missing component both end in an empty Ref, which is why the widgets below
// are tested before use.
template <class T>
Ref<T> ChildComponent(const SceneObject* root, const std::string& path) {
  SceneObject* o = Child(root, path);
  return Ref<T>(o ? o->GetComponent<T>() : nullptr);
}

}  // namespace

// ---- Repair panel ------------------------------------------------------------------------------

void UIFixedUpdateFile::Awake() {
  FindObjects();
  // Has to be found before the loop, which uses it to tell quitting buttons from the rest. If it
  // is missing, the buttons all go to _OnClick.
  DownOverTip = Ref<SceneObject>(Child(gameObject(), "DownOverTip"));
  // The buttons of the restart tip quit; the others go to _OnClick by name.
  Ref<UIFixedUpdateFile> self(this);
  for (auto* button : gameObject()->GetComponentsInChildren<engine::ui::Button>(true)) {
    const bool quit = DownOverTip && button->transform()->IsChildOf(DownOverTip->transform());
    // Copied into the listener, so renaming the object later does not change what _OnClick
    // receives.
    const std::string name = button->gameObject()->name;
    button->onClick.AddListener([self, quit, name] {
      if (!self) return;
      if (quit) self->QuitGame();
      else self->_OnClick(name);
    });
  }
  VelBase::ICheckUpdater& up = VelBase::ICheckUpdater::Get();
  up.SetUIContoller(this, false);
  if (useType == 0) up.ClearDownFileInfo();
  up.SetUpdateInfo(5, false, 0, true);
}

// useType decides how a finished repair ends: 0 shows the restart tip, 1 closes the panel and lets
// script enter the game, other values do nothing.
void UIFixedUpdateFile::_SetUpdateOver() {
  if (useType == 0) {
    Show(DownOverTip, true);
    return;
  }
  if (useType == 1) {
    // Awake handed this panel to the updater, so it is detached before the panel closes.
    VelBase::ICheckUpdater::Get().SetUIContoller(nullptr, false);
    if (auto* ui = Manager::UIMgr<UIManager>()) ui->CloseUI("UIFixedUpdateFile");
    Manager::CallScript("UICheckRole", "EnterGame");
  }
}

void UIFixedUpdateFile::QuitGame() { engine::Application::Quit(); }

// ---- Background download panel -------------------------------------------------------------------

std::string UIExtendResDownLoad::SizeText(double b) {
  // The switch is at 1048576 bytes: 524288 is shown as 512 in KB, 2621440 as "2.50M".
  if (b < 1048576.0) return VelHelper::Format("{0}KB", static_cast<float>(b / 1024.0));
  return VelHelper::Format("{0:F2}M", b / 1048576.0);
}

void UIExtendResDownLoad::Start() {
  SceneObject* me = gameObject();
  textTotal_ = ChildComponent<engine::ui::Text>(me, "Text_Total");
  textTime_ = ChildComponent<engine::ui::Text>(me, "Text_Time");
  textProcess_ = ChildComponent<engine::ui::Text>(me, "Slider/TextProcess");
  slider_ = ChildComponent<engine::ui::Slider>(me, "Slider");
  checkmark_ = Ref<SceneObject>(Child(me, "Toggle/Checkmark"));
  if (SceneObject* tog = Child(me, "Toggle")) {
    if (auto* button = tog->GetComponent<engine::ui::Button>()) {
      Ref<UIExtendResDownLoad> self(this);
      button->onClick.AddListener([self] {
        if (self) self->ClickTog();
      });
    }
  }
  if (textTime_) textTime_->SetText("");
  VelBase::ICheckUpdater& up = VelBase::ICheckUpdater::Get();
  up.SetUIContoller(this, true);
  if (checkmark_) checkmark_->SetActive(up.CanDownloadByNoWifi());
  const uint32_t bg = up.backgroundFileSize();
  if (textTotal_) textTotal_->SetText(VelHelper::Format(Text(1014175), SizeText(bg)));
  up.SetDownLoadMaxSpeed(2048000);
  // With nothing to fetch, or with progress already at 1, the panel goes straight to its finished
  // state.
  if (bg == 0 || up.GetUpdataProcess() >= 1.0f) _SetSuccessed();
}

// Draws progress from finished plus in-flight bytes. With done_ 3145728, inFlight_ 1048576 and
// total_ 8388608 the slider stands at 0.5 and the text reads "4.00M/8.00M"; at a downSpeed of
// 1048576 the remaining 4194304 bytes take 4 seconds.
void UIExtendResDownLoad::_SetSpeed(float downSpeed) {
  const double got = static_cast<double>(done_) + inFlight_;
  // A total of 0 would make the division meaningless, so that case shows an empty bar.
  if (total_ > 0) {
    if (slider_) slider_->SetValue(static_cast<float>(got / total_));
    if (textProcess_) textProcess_->SetText(VelHelper::Format("{0}/{1}", SizeText(got), SizeText(total_)));
  } else {
    if (slider_) slider_->SetValue(0.0f);
    if (textProcess_) textProcess_->SetText("0/0");
  }
  // Calculated in double, so receiving more than the total gives a negative number that the next
  // test rejects. When that test fails, the time text keeps its last value.
  const double left = static_cast<double>(total_) - inFlight_ - done_;
  if (downSpeed > 0 && left > 0) {
    const double secs = std::ceil(left / downSpeed);
    // A tiny speed can give an enormous time. It is capped before the cast, because converting a
    // double outside the integer's range is undefined.
    const long long s = secs > 1e12 ? 1000000000000LL : static_cast<long long>(secs);
    if (textTime_)
      textTime_->SetText(Text(500406) +
                         VelHelper::Format("{0} ({1})", VelHelper::Helper::SetLastTimeShow(s, 0), SizeText(downSpeed)));
  }
}

void UIExtendResDownLoad::_SetSuccessed() {
  if (textTime_) textTime_->SetText(Text(500685));
  // Set explicitly, since Start can come here with a size of 0, for which _SetSpeed would draw an
  // empty bar.
  if (slider_) slider_->SetValue(1.0f);
  if (textProcess_) textProcess_->SetText(Text(500686));
  Manager::CallScript("UIExtendResDownLoadCtrl", "DownSuccess");
}

void UIExtendResDownLoad::ClickTog() {
  const char* key = Hollin::UpdateManager::DownNoWIFIKey;
  // Only a stored 1 counts as on; an unset or different value is treated as off and the click
  // turns it on.
  const bool wasOn = VelBase::LocalSetting::GetInt(key) == 1;
  VelBase::LocalSetting::SetInt(key, wasOn ? 0 : 1);
  if (checkmark_) checkmark_->SetActive(!wasOn);
  VelBase::ICheckUpdater& up = VelBase::ICheckUpdater::Get();
  // Switching off stops a background download only if the device is not on the local network at
  // that moment. Switching on starts one unless one is already running.
  if (wasOn) {
    if (up.NowIsDownFileInBg() &&
        engine::Application::internetReachability() != engine::NetworkReachability::ReachableViaLocalAreaNetwork)
      up.StopAllBgDownload();
  } else if (!up.NowIsDownFileInBg()) {
    up.SetUpdateInfo(1, true, 4096000, false);
    up.StartUpdate();
  }
  Manager::CallScript("UITopLeft", "UpdateDownloadRed");
}

// ---- Start-movie components ----------------------------------------------------------------------

void MovieBase::FixedUpdate() {
  if (!started || ended || !IsEnd()) return;
  // Set before the callback runs, so that the end of the movie is handled once even if the
  // callback leads back here.
  ended = true;
  // The call goes through a local copy: a callback that replaces the member must not destroy the
  // function being executed.
  auto cb = callback;
  if (cb) cb();
  engine::Destroy(this);
  if (auto* lm = Manager::LuaMgr<LuaManager>()) lm->LuaGC();
}

std::string MyMovieMobile::MoviePath() const {
  return "Morvane/" + VelHelper::Platform::AssetsFolder() + "/" + VelHelper::Platform::StartMovieName();
}

void MyMovieMobile::Play(std::function<void()> onEnd) {
  MovieBase::Play(std::move(onEnd));
  // Headless: there is no full-screen player; the movie counts as played at once.
  started = true;
}

// ---- Registration --------------------------------------------------------------------------------

void RegisterCheckPanels() {
  using engine::ComponentFactory;
  ComponentFactory::Register<VelBase::UICheckData>("UICheckData");
  ComponentFactory::Register<UIFixedUpdateFile>("UIFixedUpdateFile");
  ComponentFactory::Register<UIExtendResDownLoad>("UIExtendResDownLoad");
  ComponentFactory::Register<MovieBase>("MovieBase");
  ComponentFactory::Register<MyMovie>("MyMovie");
  ComponentFactory::Register<MyMovieMobile>("MyMovieMobile");
  // VideoPlayer is registered through a field table rather than the plain factory call, so its two
  // flags can be filled by name.
  engine::Fields<engine::video::VideoPlayer>()
      .Plain("isLooping", &engine::video::VideoPlayer::isLooping)
      .Plain("playOnAwake", &engine::video::VideoPlayer::playOnAwake)
      .Register("VideoPlayer");
}

}  // namespace VelGame
