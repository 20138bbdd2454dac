// The check panels of the hot update: the start-up check panel UICheckData (start movie once
// per program version, application configuration, program version, content size prompt,
// progress, hand-over to the game start and the login scene), the repair panel
// UIFixedUpdateFile and the in-game background download panel UIExtendResDownLoad. Each is the
// update manager's progress view while it works. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "content/UpdateManager.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "engine/SceneObject.h"

namespace engine::ui {
class Text;
class Slider;
}  // namespace engine::ui
namespace engine::video {
class VideoPlayer;
}

namespace VelBase {

// What the panels ask of the hot update. The default forwards to the UpdateManager singleton;
// tests install their own.
class ICheckUpdater {
 public:
  virtual ~ICheckUpdater() = default;
  virtual void SetUIContoller(Hollin::IUIView* ui, bool needSetData) = 0;
  virtual void LoadAppConfig(std::function<void(bool)> callback) = 0;
  virtual void SetInfo(const std::string& url1, const std::string& url2) = 0;
  virtual void CheckProgram() = 0;
  virtual void CheckAssets() = 0;
  virtual void SetUpdateInfo(int maxThread, bool isBg, int maxSpeed, bool downAllFile) = 0;
  virtual void StartUpdate() = 0;
  virtual void ClearPreDown() = 0;
  virtual void ClearDownFileInfo() = 0;
  virtual float GetUpdataProcess() = 0;
  virtual bool NowIsDownFileInBg() = 0;
  virtual void StopAllBgDownload() = 0;
  virtual void SetDownLoadMaxSpeed(int maxSpeed) = 0;
  virtual bool CanDownloadByNoWifi() = 0;
  virtual uint32_t backgroundFileSize() = 0;

  // The installed updater (the UpdateManager forwarder unless replaced).
  static ICheckUpdater& Get();
  // Replaces it (null: back to the forwarder). The caller keeps ownership.
  static void Set(ICheckUpdater* updater);
};

// Text ordering of program versions as the platform's default culture-aware comparison
// orders them: letters compare case-insensitively first, then the exact text decides.
// Negative, zero or positive.
int CompareVersionText(const std::string& a, const std::string& b);
// "##.##" of a value: at most two decimals, no trailing zeros, "0" for zero.
std::string FormatHashDecimals(double v);

class UICheckData : public engine::Component, public Hollin::IUIView {
 public:
  void Awake() override;
  void Update() override;

  void _SetStep(int now) { step = now; }
  void _SetTotal(float total) override;
  void _SetCurrDownload(float size) override { curr_download_bytes = size; }
  void _SetDownload(float size) override { downloaded_bytes = size; }
  void _SetSpeed(float) override {}
  void _SetFailed() override { _SetUpdateOver(); }
  void _SetSuccessed() override { _SetUpdateOver(); }
  virtual void _SetUpdateOver();
  virtual void _OnClick(const std::string& btnName);
  // Ends the start movie at once (the skip control of the template).
  void OnMovieEnd(engine::video::VideoPlayer* source);

  // The move to the login scene at the end of the hand-over. Unset: the scene manager's
  // GoLoginScene. Tests replace it.
  static inline std::function<void()> goLoginScene;

  // ---- Inspection.
  int Step() const { return step; }
  const std::string& URL1() const { return URL1_; }
  const std::string& URL2() const { return URL2_; }
  const std::string& TotalText() const { return totalText_; }
  int ShowType() const { return show_type; }

 protected:
  void FindObjects();
  // Every button of the template calls _OnClick with its object's name; the movie's skip
  // button ends the movie.
  void WireButtons();
  void ShowPrompt();
  void StartDownload();
  void RefreshWaitingTip(float dt);
  void RefreshProgress(float dt);
  static void Show(const engine::Ref<engine::SceneObject>& o, bool on);
  static void SetLabel(const engine::Ref<engine::ui::Text>& t, const std::string& text);

  engine::Ref<engine::SceneObject> Try, DownTip, TryToDown, MakeSureDown, objChangeNet, ObjProcess;
  engine::Ref<engine::ui::Text> labSure, labProcess, labWaiting;
  std::string progressFormat_;
  int step = -1;
  float tipTime_ = 0;
  int tipFrame_ = 1;
  float progressTime_ = 0;
  float need_total_bytes = 0;
  float downloaded_bytes = 0;
  float curr_download_bytes = 0;
  std::string totalText_;
  std::string currText_;
  uint8_t show_type = 2;
  bool found_ = false;

 private:
  void MovieStep();
  void MovieEnd();
  void Check();
  void OnAppConfig(bool ok);
  void ProgramCheck();
  engine::Routine HandOver();

  std::string URL1_, URL2_;
  engine::Ref<engine::SceneObject> UIMyMovie, ObjCheckBase, Button_EndMovie;
  engine::Ref<engine::video::VideoPlayer> movie_;
  bool movieDone_ = false;
};

}  // namespace VelBase

namespace VelGame {

class UIFixedUpdateFile : public VelBase::UICheckData {
 public:
  static inline int useType = 0;  // 0 repair, 1 finish the downloads and enter the game

  void Awake() override;
  void _SetUpdateOver() override;
  void _OnClick(const std::string& btnName) override { UICheckData::_OnClick(btnName); }
  // Quits the application (the button of "DownOverTip").
  void QuitGame();

 private:
  engine::Ref<engine::SceneObject> DownOverTip;
};

class UIExtendResDownLoad : public engine::Component, public Hollin::IUIView {
 public:
  void Start() override;
  void _SetTotal(float total) override { total_ = total; }
  void _SetCurrDownload(float size) override { inFlight_ = size; }
  void _SetDownload(float size) override { done_ = size; }
  void _SetSpeed(float downSpeed) override;
  void _SetFailed() override {}
  void _SetSuccessed() override;
  void ClickTog();
  // "{0}KB" of b / 1024 below 1048576 bytes, else "{0}M" of b / 1048576 with two decimals.
  static std::string SizeText(double b);

 private:
  float total_ = 0, done_ = 0, inFlight_ = 0;
  engine::Ref<engine::ui::Text> textTotal_, textTime_, textProcess_;
  engine::Ref<engine::ui::Slider> slider_;
  engine::Ref<engine::SceneObject> checkmark_;
};

// Start-movie components: a template may carry one; the end callback runs at the physics step
// after the movie has ended, then the component removes itself.
class MovieBase : public engine::Component {
 public:
  std::function<void()> callback;
  bool started = false;
  bool ended = false;
  virtual void Play(std::function<void()> onEnd) { callback = std::move(onEnd); }
  virtual bool IsEnd() { return true; }
  void FixedUpdate() override;
};

class MyMovie : public MovieBase {
 public:
  void Play(std::function<void()> onEnd) override {
    MovieBase::Play(std::move(onEnd));
    started = true;
  }
};

// On phones it would play the installed start movie full screen; headless it only marks the
// start, so it ends at the next physics step.
class MyMovieMobile : public MovieBase {
 public:
  std::string MoviePath() const;
  void Play(std::function<void()> onEnd) override;
};

// Registers the check panels and movie components with the component factory.
void RegisterCheckPanels();

}  // namespace VelGame
