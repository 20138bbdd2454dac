/*
 * Runs the start-up check as a chain of callbacks: the start movie unless its key is stored as
 * "1", the application configuration, the program version, the assets, the download prompt and a
 * timed hand-over to the login scene. Requests go out through ICheckUpdater; sizes and results
 * come back through the view setters. The field step tells Update what to refresh: 0 the waiting
 * dots, 1 the download progress, -1 nothing. Callbacks hold a Ref to the panel and test it,
 * because the panel may be gone when the answer arrives.
 */
#include "ui/UICheckData.h"

#include <cctype>
#include <cmath>

#include "content/AppLocalization.h"
#include "content/BaseData.h"
#include "content/DataManager.h"
#include "core/Format.h"
#include "core/GameManager.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "core/LocalSetting.h"
#include "core/Platform.h"
#include "engine/Application.h"
#include "engine/ResetHooks.h"
#include "engine/SettingsStore.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "engine/video/VideoPlayer.h"
#include "ui/UIManager.h"

using engine::Ref;
using engine::SceneObject;
using VelGame::Manager;

namespace VelBase {

// ---- The hot-update forwarder ------------------------------------------------------------------

namespace {

// The singleton is looked up on each call, so no pointer to it is kept. Without an instance the
// commands do nothing and the queries return 0 or false.
class UpdateManagerForwarder : public ICheckUpdater {
 public:
  static Hollin::UpdateManager* U() { return Hollin::UpdateManager::Instance(); }
  void SetUIContoller(Hollin::IUIView* ui, bool needSetData) override {
    if (auto* u = U()) u->SetUIContoller(ui, needSetData);
  }
  void LoadAppConfig(std::function<void(bool)> callback) override {
    // With no manager the callback still gets false, so the panel shows its retry object instead
    // of waiting for an answer.
    if (auto* u = U()) u->LoadAppConfig(std::move(callback));
    else if (callback) callback(false);
  }
  void SetInfo(const std::string& a, const std::string& b) override {
    if (auto* u = U()) u->SetInfo(a, b);
  }
  void CheckProgram() override {
    if (auto* u = U()) u->CheckProgram();
  }
  void CheckAssets() override {
    if (auto* u = U()) u->CheckAssets();
  }
  void SetUpdateInfo(int t, bool bg, int speed, bool all) override {
    if (auto* u = U()) u->SetUpdateInfo(t, bg, speed, all);
  }
  void StartUpdate() override {
    if (auto* u = U()) u->StartUpdate();
  }
  void ClearPreDown() override {
    if (auto* u = U()) u->ClearPreDown();
  }
  void ClearDownFileInfo() override {
    if (auto* u = U()) u->ClearDownFileInfo();
  }
  float GetUpdataProcess() override { return U() ? U()->GetUpdataProcess() : 0.0f; }
  bool NowIsDownFileInBg() override { return U() && U()->NowIsDownFileInBg(); }
  void StopAllBgDownload() override {
    if (auto* u = U()) u->StopAllBgDownload();
  }
  void SetDownLoadMaxSpeed(int s) override {
    if (auto* u = U()) u->SetDownLoadMaxSpeed(s);
  }
  bool CanDownloadByNoWifi() override { return U() && U()->CanDownloadByNoWifi(); }
  uint32_t backgroundFileSize() override { return U() ? U()->backgroundFileSize : 0u; }
};

UpdateManagerForwarder& Forwarder() {
  static UpdateManagerForwarder f;
  return f;
}
// Not owned: an installed updater has to stay alive until Set replaces it. Null selects the
// forwarder.
ICheckUpdater* g_updater = nullptr;

std::string Text(int id) {
  auto* data = Manager::DataMgr<VelGame::DataManager>();
  return data ? data->GetString(id) : std::string();
}

// A descendant by path, else the first descendant of that name.
SceneObject* FindChild(const SceneObject* root, const std::string& path) {
  if (!root) return nullptr;
  if (engine::Transform* t = root->transform()->Find(path)) return t->gameObject();
  SceneObject* found = nullptr;
  // The fallback compares the whole path with single object names and leaves the root itself out.
  root->VisitSubtree(true, [&](const SceneObject* o) {
    if (o != root && o->name == path) {
      found = const_cast<SceneObject*>(o);
      return false;
    }
    return true;
  });
  return found;
}

template <class T>
Ref<T> FindComponent(const SceneObject* root, const std::string& path) {
  SceneObject* o = FindChild(root, path);
  return Ref<T>(o ? o->GetComponent<T>() : nullptr);
}

bool IsWebUrl(const std::string& url) {
  auto starts = [&](const char* p) {
    size_t n = std::char_traits<char>::length(p);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

// A language code usable inside a file name.
bool IsPlainLanguage(const std::string& s) {
  if (s.empty() || s.size() > 16) return false;
  // Dots and slashes are refused, so the code cannot lead out of the movie folder: "zh-CN" passes,
  // "../x" does not.
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

ICheckUpdater& ICheckUpdater::Get() { return g_updater ? *g_updater : Forwarder(); }
void ICheckUpdater::Set(ICheckUpdater* updater) { g_updater = updater; }

// Goes character by character ignoring case, then by length, then by exact case. "1.2" against
// "1.2.1" gives -1 by length, and "1.0a" against "1.0A" gives -1 by the last rule.
int CompareVersionText(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast is needed because tolower is undefined for negative char values.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for case: lower case sorts first.
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
  return 0;
}

std::string FormatHashDecimals(double v) { return VelHelper::Format("{0:##.##}", v); }

// ---- Start-up check panel ------------------------------------------------------------------------

void UICheckData::Show(const Ref<SceneObject>& o, bool on) {
  // An empty Ref is skipped here and in SetLabel, so a template may lack an object without each
  // caller testing for it.
  if (o) o->SetActive(on);
}

void UICheckData::SetLabel(const Ref<engine::ui::Text>& t, const std::string& text) {
  if (t) t->SetText(text);
}

void UICheckData::WireButtons() {
  Ref<UICheckData> self(this);
  for (auto* button : gameObject()->GetComponentsInChildren<engine::ui::Button>(true)) {
    // The listener keeps a copy of the name, so renaming the object later does not change what its
    // button does.
    const std::string name = button->gameObject()->name;
    if (name == "Button_EndMovie") {
      button->onClick.AddListener([self] {
        if (self) self->OnMovieEnd(nullptr);
      });
    } else {
      button->onClick.AddListener([self, name] {
        if (self) self->_OnClick(name);
      });
    }
  }
}

void UICheckData::Awake() {
  WireButtons();
  // Registered before MovieStep, which can go straight on to the first updater request within this
  // same call.
  ICheckUpdater::Get().SetUIContoller(this, false);
  SceneObject* me = gameObject();
  UIMyMovie = Ref<SceneObject>(FindChild(me, "UIMyMovie"));
  ObjCheckBase = Ref<SceneObject>(FindChild(me, "ObjCheckBase"));
  Button_EndMovie = Ref<SceneObject>(FindChild(UIMyMovie.Get(), "Button_EndMovie"));
  movie_ = FindComponent<engine::video::VideoPlayer>(UIMyMovie.Get(), "Movie");
  MovieStep();
}

void UICheckData::MovieStep() {
  const std::string key = Hollin::UpdateManager::MovieKey();
  // A missing player takes the same way as a movie already seen, so the check starts in both
  // cases.
  if (LocalSetting::GetString(key) == "1" || !movie_) {
    MovieEnd();
    return;
  }
  Show(UIMyMovie, true);
  // The stored language comes first, then the application's, then "cn". A stored "en" gives
  // mymovie_en.mp4; a stored "a/b" is not plain and falls back to the application's language.
  std::string lang = LocalSetting::GetString("AL_CURR");
  if (lang.empty()) lang = VelGame::AppLocalization::Localization;
  // The code comes from the settings store: only a plain code may shape the file name.
  if (!IsPlainLanguage(lang)) lang = VelGame::AppLocalization::Localization;
  if (!IsPlainLanguage(lang)) lang = "cn";
  engine::video::VideoPlayer* player = movie_.Get();
  player->url = BaseData::InstalledFolder() + "mymovie_" + lang + ".mp4";
  Ref<UICheckData> self(this);
  // Both handlers are set before Prepare so that neither outcome can be missed.
  player->prepareCompleted = [self, key](engine::video::VideoPlayer* p) {
    if (!self || self->movieDone_) return;
    p->Play();
    Show(self->Button_EndMovie, true);
    // Marked when playback begins, not when it ends: a skipped movie counts as seen, while one
    // that fails to prepare is tried again next time.
    LocalSetting::SetString(key, "1");
    engine::SettingsStore::Instance().Save();
  };
  player->errorReceived = [self](engine::video::VideoPlayer*, const std::string& message) {
    if (VelHelper::LOG::UseError()) VelHelper::LOG::LogErrorBare("动画播放失败，message:" + message);
    // An error counts as the end of the movie, so a broken file does not hold up the check.
    if (self && !self->movieDone_) self->MovieEnd();
  };
  player->Prepare();
}

void UICheckData::OnMovieEnd(engine::video::VideoPlayer* source) {
  // The skip button and the frame test in Update can both arrive here. Without this guard the
  // second would run Check again and load the configuration twice.
  if (movieDone_) return;
  if (source) source->Stop();
  else if (movie_) movie_->Stop();
  MovieEnd();
}

void UICheckData::MovieEnd() {
  movieDone_ = true;
  Show(ObjCheckBase, true);
  Show(UIMyMovie, false);
  step = 0;
  Check();
}

void UICheckData::FindObjects() {
  // Runs once, whichever entry point comes first; _SetTotal and _OnClick may be called before
  // Check. Objects added to the panel later are not picked up.
  if (found_) return;
  found_ = true;
  SceneObject* me = gameObject();
  Try = Ref<SceneObject>(FindChild(me, "Try"));
  DownTip = Ref<SceneObject>(FindChild(me, "DownTip"));
  TryToDown = Ref<SceneObject>(FindChild(me, "TryToDown"));
  MakeSureDown = Ref<SceneObject>(FindChild(me, "MakeSureDown"));
  objChangeNet = Ref<SceneObject>(FindChild(me, "objChangeNet"));
  ObjProcess = Ref<SceneObject>(FindChild(me, "ObjProcess"));
  // "lab" is searched below MakeSureDown only, so a label of the same name elsewhere in the panel
  // is not taken.
  labSure = FindComponent<engine::ui::Text>(MakeSureDown.Get(), "lab");
  labProcess = FindComponent<engine::ui::Text>(me, "ObjProcess/Label_process");
  labWaiting = FindComponent<engine::ui::Text>(me, "ObjCheckBase/_Lab");
}

void UICheckData::Check() {
  FindObjects();
  Show(ObjProcess, false);
  progressFormat_ = Text(18);
  Manager::CallScript("sdk", "upload_Info", {Manager::ScriptArg(1)});
  Ref<UICheckData> self(this);
  ICheckUpdater::Get().LoadAppConfig([self](bool ok) {
    if (self) self->OnAppConfig(ok);
  });
}

void UICheckData::OnAppConfig(bool ok) {
  auto* data = Manager::DataMgr<VelGame::DataManager>();
  std::shared_ptr<XMLAppConfig> cfg = data ? data->appConfig : nullptr;
  // Success without a configuration object counts as failure too. The chain rests here until a
  // click on "TryAgain" loads again.
  if (!ok || !cfg) {
    Show(Try, true);
    return;
  }
  // No separator is put between address and folder: "b/" with folder "f" gives "b/f/". SetInfo
  // passes both on before the checks that follow.
  const std::string folder = VelHelper::Platform::AssetsFolder();
  URL1_ = cfg->GetURLByType(1) + folder + "/";
  URL2_ = cfg->GetURLByType(8) + folder + "/";
  VelGame::Global::GameType_ = cfg->GameType;
  ICheckUpdater::Get().SetInfo(URL1_, URL2_);
  ICheckUpdater::Get().CheckProgram();
  ProgramCheck();
}

void UICheckData::ProgramCheck() {
  auto* data = Manager::DataMgr<VelGame::DataManager>();
  std::shared_ptr<XMLAppConfig> cfg = data ? data->appConfig : nullptr;
  const std::string server = cfg ? cfg->Version.AppVesion : std::string();
  // Only a newer server version stops the chain: "1.3" against a base of "1.2" shows DownTip,
  // while an equal or lower one goes on to the assets.
  if (CompareVersionText(server, BaseData::GameBaseVersion) > 0) {
    if (VelHelper::LOG::UseError())
      VelHelper::LOG::LogErrorBare(BaseData::GameBaseVersion + " ServerVersion  " + server);
    Show(DownTip, true);
    return;
  }
  ICheckUpdater::Get().CheckAssets();
}

void UICheckData::_SetTotal(float total) {
  need_total_bytes = total;
  // Nothing to download, so the panel goes straight to the hand-over without a prompt.
  if (total <= 0) {
    _SetUpdateOver();
    return;
  }
  FindObjects();
  // 1572864 bytes give "1.5M" and show_type 1; 512000 bytes give "500KB" and show_type 2.
  // RefreshProgress reads show_type to count in the same unit as the total.
  if (total / 1048576.0f > 1.0f) {
    totalText_ = FormatHashDecimals(total / 1048576.0f) + "M";
    show_type = 1;
  } else {
    totalText_ = VelHelper::Format("{0}", total / 1024.0f) + "KB";
    show_type = 2;
  }
  ShowPrompt();
}

void UICheckData::ShowPrompt() {
  // Nothing is downloaded yet. With a network the player must confirm the size first; without one,
  // TryToDown offers another attempt.
  if (engine::Application::internetReachability() != engine::NetworkReachability::NotReachable) {
    const float total = need_total_bytes;
    const std::string size = total >= 1048576.0f ? FormatHashDecimals(total / 1048576.0f) + "M"
                                                 : VelHelper::Format("{0}", total / 1024.0f) + "KB";
    SetLabel(labSure, VelHelper::Format(Text(19), size));
    Show(MakeSureDown, true);
  } else {
    Show(TryToDown, true);
  }
}

void UICheckData::StartDownload() {
  FindObjects();
  SetLabel(labProcess, "0/" + totalText_);
  Show(ObjProcess, true);
  if (labWaiting) labWaiting->gameObject()->SetActive(false);
  // The panel is switched to progress before StartUpdate, since the updater may report back at
  // once.
  step = 1;
  ICheckUpdater::Get().StartUpdate();
}

void UICheckData::_SetUpdateOver() {
  ICheckUpdater::Get().ClearPreDown();
  StartRoutine(HandOver());
}

engine::Routine UICheckData::HandOver() {
  FindObjects();
  SetLabel(labWaiting, Text(2));
  Show(DownTip, false);
  Show(ObjProcess, false);
  // Each wait gives control back to the main loop, so the new label can be drawn before the next
  // step does its work.
  co_await engine::WaitSeconds(0.1);
  if (auto* game = Manager::GameMgr<VelGame::GameManager>()) game->OnUpdateOver();
  co_await engine::WaitSeconds(0.1);
  if (auto* data = Manager::DataMgr<VelGame::DataManager>()) data->LoadUIInfoOnly();
  co_await engine::WaitSeconds(0.1);
  if (goLoginScene) goLoginScene();
  else if (Manager* scenes = Manager::SceneMgr<Manager>()) scenes->GoLoginScene();
  if (auto* ui = Manager::UIMgr<VelGame::UIManager>()) ui->CloseUI("UICheckData");
  // The updater was given a plain pointer to this panel, so it must be taken back once the panel
  // closes.
  ICheckUpdater::Get().SetUIContoller(nullptr, false);
}

void UICheckData::_OnClick(const std::string& btnName) {
  FindObjects();
  ICheckUpdater& up = ICheckUpdater::Get();
  if (btnName == "TryAgain") {
    Show(Try, false);
    Ref<UICheckData> self(this);
    up.LoadAppConfig([self](bool ok) {
      if (self) self->OnAppConfig(ok);
    });
  } else if (btnName == "TryDownAgain") {
    Show(TryToDown, false);
    // In order: at most five threads, not in the background, maximum speed 0, not all files.
    up.SetUpdateInfo(5, false, 0, false);
  } else if (btnName == "SureDown") {
    Show(MakeSureDown, false);
    StartDownload();
  } else if (btnName == "SureNetDown") {
    Show(objChangeNet, false);
  } else if (btnName == "Btn_SureDown") {
    auto* data = Manager::DataMgr<VelGame::DataManager>();
    std::shared_ptr<XMLAppConfig> cfg = data ? data->appConfig : nullptr;
    // The configured page is a format string whose {0} takes the info string with ID 1. An empty
    // page, also the result of a missing configuration, opens nothing.
    const std::string page = cfg ? cfg->GetURLByType(2) : std::string();
    if (page.empty()) return;
    const std::string url = VelHelper::Format(page, BaseData::GetOtherInfoStringByID(1));
    // Only web pages go to the system browser.
    if (IsWebUrl(url)) engine::Application::OpenURL(url);
    else VelHelper::LOG::LogErrorAlways("UICheckData: refused download page " + url);
  }
}

void UICheckData::RefreshWaitingTip(float dt) {
  tipTime_ += dt;
  if (tipTime_ > 0.6f) {
    tipTime_ = 0;
    // Cycles 1, 2, 3, 1: from 3 it gives 3 % 3 + 1 = 1. The new dots appear with the next call.
    tipFrame_ = tipFrame_ % 3 + 1;
    return;
  }
  static const char* dots[] = {".", "..", "..."};
  SetLabel(labWaiting, Text(1) + dots[(tipFrame_ - 1) % 3]);
}

void UICheckData::RefreshProgress(float dt) {
  progressTime_ += dt;
  if (progressTime_ < 0.3f) return;
  progressTime_ = 0;
  // Finished bytes plus the part of the current transfer, refreshed at most every 0.3 seconds.
  const float done = downloaded_bytes + curr_download_bytes;
  if (show_type == 1) currText_ = FormatHashDecimals(done / 1048576.0f) + "M";
  else currText_ = VelHelper::Format("{0}", done / 1024.0f) + "KB";
  int percent = 0;
  if (need_total_bytes > 0) {
    const double p = static_cast<double>(done) / need_total_bytes * 100.0;
    // 512 of 2048 bytes give 25. The clamp only keeps the cast to int defined, and a result that
    // is not finite shows as 0.
    percent = std::isfinite(p) ? static_cast<int>(std::clamp(p, -1e9, 1e9)) : 0;
  }
  SetLabel(labProcess, VelHelper::Format(progressFormat_, percent, currText_, totalText_));
}

void UICheckData::Update() {
  if (movie_ && movie_->isPlaying() && !movieDone_) {
    // The movie counts as over four frames early, at frame 96 of 100, because polling once per
    // Update can miss the very last frame.
    if (movie_->frame() + 4 >= static_cast<long long>(movie_->frameCount())) {
      OnMovieEnd(movie_.Get());
      return;
    }
  }
  const float dt = engine::Time::deltaTime();
  if (step == 0) RefreshWaitingTip(dt);
  else if (step == 1) RefreshProgress(dt);
}

}  // namespace VelBase

namespace {
// No check updater or login-scene hook; the repair panel repairs.
const engine::ResetHook kResetUiCheck(engine::ResetLayer::Game, "ui.check", [] {
  // These values are static and outlive every panel, so without the reset they would carry over
  // into the next run.
  VelBase::ICheckUpdater::Set(nullptr);
  VelBase::UICheckData::goLoginScene = nullptr;
  VelGame::UIFixedUpdateFile::useType = 0;
});
}  // namespace
