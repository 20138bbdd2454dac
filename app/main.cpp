// The client executable: sets up the engine from the command line, starts the first scene's
// `Main` object and runs frames until a limit, a quit request or SIGINT/SIGTERM.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/Wiring.h"
#include "core/LOG.h"
#include "core/Main.h"
#include "engine/Application.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/scene/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/picture/FramePicture.h"
#include "content/MyDownloader.h"
#include "ui/UICheckData.h"
#include "ui/UIManager.h"
#include "world/ClientScenes.h"

namespace {

// The signal handler only sets this flag, and main reads it before each frame. A frame in progress
// therefore finishes, and the quit path still runs after SIGINT or SIGTERM.
std::atomic<bool> g_stopSignal{false};

// Nothing but the atomic store happens here, because logging or tearing down the scene is not
// allowed inside a signal handler. The C linkage suits std::signal.
extern "C" void OnStopSignal(int) { g_stopSignal.store(true); }

constexpr const char* kUsage =
    "usage: client [options]\n"
    "  --data DIR         installed (read-only) data folder\n"
    "  --persistent DIR   writable data folder (default: <user data home>/Morvane)\n"
    "  --platform NAME    android, ios, osx, windows or web (default android)\n"
    "  --fast             manual clock: frames as fast as possible\n"
    "  --frames N         stop after N frames\n"
    "  --seconds S        stop after S seconds of frame time\n"
    "  --log-file FILE    also write the log to FILE\n"
    "  --until TEXT       stop after the frame that logged a line containing TEXT\n"
    "  --auto-confirm     headless runs: accept the start-up download prompt\n"
    "  --picture FILE     at exit, write the last frame's picture to FILE (PNG)\n"
    "  --frame-pause-ms N sleep N ms of real time after every frame (manual-clock runs that\n"
    "                     wait on real servers)\n"
    "  --help             this text\n";

// An empty string means the option was not given. The two limits are optional instead, because 0
// is a valid limit: --frames 0 stops before the first frame, while no --frames means no limit.
struct Options {
  std::string data;
  std::string persistent;
  std::string platform = "android";
  bool fast = false;
  std::optional<long long> frames;
  std::optional<double> seconds;
  std::string logFile;
  std::string until;
  std::string picture;
  long long framePauseMs = 0;
  bool autoConfirm = false;
};

// An environment value counts only if it is an absolute path; an unset, empty or relative one
// falls through to the next choice. XDG_DATA_HOME=/srv/data gives /srv/data/Morvane whatever HOME
// says, and the system's temporary folder is the last resort.
std::string DefaultPersistent() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/Morvane";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return std::string(home) + "/.local/share/Morvane";
  return (std::filesystem::temp_directory_path() / "Morvane").string();
}

// Names match exactly and in lower case. The empty result is how ParseArgs recognises a name it
// must reject.
std::optional<engine::RuntimePlatform> ParsePlatform(std::string_view name) {
  using P = engine::RuntimePlatform;
  if (name == "android") return P::Android;
  if (name == "ios") return P::IOS;
  if (name == "osx") return P::MacOS;
  if (name == "windows") return P::Windows;
  if (name == "web") return P::Web;
  return std::nullopt;
}

// The whole text must be digits: "12x" fails because end stops at the x, an empty text or a number
// too big for long long fails through ec, and "-5" fails the sign test. out may already have been
// written when the result is false, so callers parse into a local first.
bool ParseCount(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// strtod reports overflow only through errno, which it never clears, hence the reset before the
// call. Comparing end with the start rejects text without a number, and *end rejects trailing
// characters. NaN fails both range comparisons, and the upper bound also shuts out infinity.
bool ParseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == '\0' && out >= 0.0 && out < 1e9;
}

// Returns 0 to run, 1 after --help, 2 on a bad command line.
int ParseArgs(int argc, char** argv, Options& o) {
  // Options are handled from left to right and a repeated one overwrites the earlier value. --help
  // returns at once, so it wins over mistakes that come after it but not over those before it.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Steps i onto the value, so the loop's own ++i then moves to the next option. Whatever
    // follows is taken as the value, even if it starts with dashes: "--data --fast" names a folder
    // "--fast".
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "client: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--auto-confirm") {
      o.autoConfirm = true;
    } else if (a == "--data" || a == "--persistent" || a == "--platform" || a == "--log-file") {
      const char* v = value(argv[i]);
      if (v == nullptr) return 2;
      // i already points at the value here, but a still views the option's own text, so these
      // comparisons stay valid.
      if (a == "--data") o.data = v;
      else if (a == "--persistent") o.persistent = v;
      else if (a == "--platform") o.platform = v;
      else o.logFile = v;
    } else if (a == "--picture") {
      const char* v = value("--picture");
      if (v == nullptr) return 2;
      o.picture = v;
    } else if (a == "--until") {
      const char* v = value("--until");
      if (v == nullptr) return 2;
      o.until = v;
    } else if (a == "--frame-pause-ms") {
      const char* v = value("--frame-pause-ms");
      long long n = 0;
      // The null test must come first, since ParseCount would build a string_view from the
      // pointer. A missing value thus prints two messages: the one from value and this one.
      if (v == nullptr || !ParseCount(v, n) || n > 1000) {
        std::fprintf(stderr, "client: --frame-pause-ms needs a whole number from 0 to 1000\n");
        return 2;
      }
      o.framePauseMs = n;
    } else if (a == "--frames") {
      const char* v = value("--frames");
      long long n = 0;
      if (v == nullptr || !ParseCount(v, n)) {
        std::fprintf(stderr, "client: --frames needs a whole number >= 0\n");
        return 2;
      }
      o.frames = n;
    } else if (a == "--seconds") {
      const char* v = value("--seconds");
      double s = 0;
      if (v == nullptr || !ParseSeconds(v, s)) {
        std::fprintf(stderr, "client: --seconds needs a number >= 0\n");
        return 2;
      }
      o.seconds = s;
    } else {
      std::fprintf(stderr, "client: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  // Checked after the loop, so only the last --platform matters. Setup dereferences the result of
  // the same parse without testing it and relies on this check.
  if (!ParsePlatform(o.platform)) {
    std::fprintf(stderr, "client: unknown platform %s (android, ios, osx, windows, web)\n", o.platform.c_str());
    return 2;
  }
  return 0;
}

// A headless run has nobody to press the start-up check panel's download button: when its
// prompt shows, press it once.
void AutoConfirmDownload(bool& done) {
  // Runs after every frame until the press. Each early return below leaves done false, so a panel
  // or prompt that is not there yet is looked for again after the next frame.
  if (done) return;
  auto* ui = VelGame::Manager::UIMgr<VelGame::UIManager>();
  engine::SceneObject* panel = ui ? ui->GetUI("UICheckData") : nullptr;
  if (panel == nullptr) return;
  engine::Transform* prompt = panel->transform()->Find("MakeSureDown");
  if (prompt == nullptr || !prompt->gameObject()->activeSelf()) return;
  auto* check = panel->GetComponent<VelBase::UICheckData>();
  if (check == nullptr) return;
  // Set before the click, so the button is pressed at most once even if the prompt stays visible
  // afterwards.
  done = true;
  VelHelper::LOG::LogAlways("auto-confirm: download accepted");
  check->_OnClick("SureDown");
}

// Has to succeed before main registers the managers and asks for the first scene, so that the
// platform, folders and clock are in place by then. On false, main exits with code 1.
bool Setup(const Options& o) {
  if (!o.logFile.empty() && !engine::SetLogFile(o.logFile)) {
    std::fprintf(stderr, "client: cannot open log file %s\n", o.logFile.c_str());
    return false;
  }
  engine::Application::SetPlatform(*ParsePlatform(o.platform));
  if (!o.data.empty()) {
    // Made absolute against the current working directory, so a relative --data keeps its meaning
    // if that directory changes later. One folder serves as both the data and the streaming-assets
    // path.
    const std::string data = std::filesystem::absolute(o.data).lexically_normal().string();
    engine::Application::SetDataPath(data);
    engine::Application::SetStreamingAssetsPath(data);
  }
  const std::string persistent =
      std::filesystem::absolute(o.persistent.empty() ? DefaultPersistent() : o.persistent).lexically_normal().string();
  std::error_code ec;
  // The error_code form reports failure without throwing, and a folder that already exists is not
  // an error.
  std::filesystem::create_directories(persistent, ec);
  if (ec) {
    std::fprintf(stderr, "client: cannot create %s: %s\n", persistent.c_str(), ec.message().c_str());
    return false;
  }
  engine::Application::SetPersistentDataPath(persistent);
  if (o.fast) {
    // Frames run flat out: time-outs also wait for real time, so live transfers do not fail.
    auto clock = std::make_unique<engine::ManualClock>(1.0 / 30.0);
    clock->SetTimeoutsWaitForRealTime(true);
    engine::Runtime::Instance().SetClock(std::move(clock));
  } else {
    engine::Runtime::Instance().SetClock(std::make_unique<engine::RealClock>());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // --help is a success for the shell, so 1 becomes exit code 0, while a bad command line keeps
  // its 2.
  if (int rc = ParseArgs(argc, argv, options); rc != 0) return rc == 1 ? 0 : rc;
  if (!Setup(options)) return 1;

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  engine::Runtime& runtime = engine::Runtime::Instance();
  VelGame::RegisterAllManagers();
  // The application info and notice fetches of the data manager run on the HTTP layer.
  Hollin::MyDownloader::InstallContentRequestFactory();
  VelHelper::LOG::LogAlways("client starting (platform " + options.platform + (options.fast ? ", fast clock)" : ")"));

  // The application's scenes; the first one ("start") carries the entry object "Main" and the
  // interface root, and loads during the first frame.
  VelGame::InstallClientBuildList();
  engine::SceneManager::LoadSceneAsync(VelGame::kFirstSceneName);

  // --until watches the log lines; the capture lives for the whole run.
  std::optional<engine::LogCapture> untilCapture;
  // Created only when a text was given; the loop uses its presence as the switch for the --until
  // test.
  if (!options.until.empty()) untilCapture.emplace();

  bool confirmed = false;
  long long frames = 0;
  // The start point for --seconds, read after the set-up work so that this work does not use up
  // the limit on a real clock.
  const double startSeconds = engine::Time::realtimeSinceStartupAsDouble();
  for (;;) {
    // All of these stop tests come before the frame, so a limit of zero or an early quit request
    // runs no further frame.
    if (g_stopSignal.load()) {
      VelHelper::LOG::LogAlways("stop signal received");
      break;
    }
    if (engine::Application::isQuitRequested() || runtime.IsQuitRequested()) break;
    if (options.frames && frames >= *options.frames) break;
    // The clock counts whole microseconds: allow 0.1 ms so that S seconds of 1/30 s frames
    // are exactly S * 30 frames.
    if (options.seconds && engine::Time::realtimeSinceStartupAsDouble() - startSeconds >= *options.seconds - 1e-4)
      break;
    runtime.Frame();
    ++frames;
    if (options.autoConfirm) AutoConfirmDownload(confirmed);
    // Tested once the frame is complete, so the frame that logged the text counts in the total,
    // but the pause below is skipped for it.
    if (untilCapture && untilCapture->Contains(options.until)) {
      VelHelper::LOG::LogAlways("stop text seen: " + options.until);
      break;
    }
    if (options.framePauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.framePauseMs));
  }

  // The picture of the last frame, painted before the quit path tears the scene down.
  if (!options.picture.empty()) {
    // A failed write is only reported; it changes neither the quit path nor the exit code.
    if (engine::picture::FramePicture::WritePng(options.picture)) {
      const engine::picture::FramePicture::Stats shown = engine::picture::FramePicture::lastStats();
      VelHelper::LOG::LogAlways("picture written: " + options.picture + " (" + std::to_string(shown.width) + "x" +
                                std::to_string(shown.height) + ")");
    } else {
      std::fprintf(stderr, "client: cannot write the picture %s\n", options.picture.c_str());
    }
  }

  // The quit path: OnApplicationQuit of every component (Main closes the connections and logs
  // "ApplicationQuit"), then everything is destroyed.
  runtime.Quit();
  VelHelper::LOG::StopBuildTimer();
  VelHelper::LOG::LogAlways("client stopped after " + std::to_string(frames) + " frames");
  // Comes after the last log line, so that line still reaches the --log-file.
  engine::SetLogFile("");
  // Only a quit requested through Application carries its own exit code. Ending by a signal, a
  // limit or the --until text gives 0 unless such a request was made too.
  return engine::Application::isQuitRequested() ? engine::Application::quitExitCode() : 0;
}
