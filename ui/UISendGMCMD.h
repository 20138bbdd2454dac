// The debug command panel: an FPS counter and a one-line command field on the immediate-mode
// GUI; each line sent goes to the script function UISendGMCMD.Send. The scripts decide when it
// shows (bShowFPS, bShowCMD). It exists only in development builds (build setting
// DEVELOPMENT_BUILD): elsewhere the component is inert. Main thread only.
#pragma once
#include <string>
#include <vector>

#include "client_config.h"
#include "engine/Component.h"
#include "engine/ui/ImmediateGui.h"

struct ImGuiInputTextCallbackData;

namespace VelGame {

class UISendGMCMD : public engine::Component, public engine::ui::IGuiClient {
 public:
  // The longest command line, in characters, and the most lines the history keeps (the oldest
  // go first).
  static constexpr int kMaxLineChars = 1024;
  static constexpr int kMaxHistory = 100;
  // Whether the panel draws and sends: the build setting; tests turn it on.
  static inline bool developmentBuild = client_config::DEVELOPMENT_BUILD != 0;

  std::vector<std::string> cmdList;
  int index = 0;
  // The command line, shared by every panel.
  static inline std::string cmdstr;
  float left = 400.0f;
  float top = 400.0f;
  float updateInterval = 0.5f;
  double lastInterval = 0.0;
  int frames = 0;
  float fps = 0.0f;
  bool bShowFPS = false;
  bool bShowCMD = false;

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void OnGUI() override;

  // Hands a non-empty line to the scripts and appends it to the history.
  void Send();
  // Up / Down in the history.
  void HistoryBack();
  void HistoryForward();

 private:
  static int OnFieldEvent(ImGuiInputTextCallbackData* data);
};

}  // namespace VelGame
