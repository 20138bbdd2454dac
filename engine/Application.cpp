/*
 * Keeps the facts about the running application (platform, paths, screen, device, focus, quit
 * request) in one process-wide State and answers queries from it, without asking the operating
 * system. Simple properties pass through Get and Set, which copy a member under one mutex. Quit,
 * focus and pause changes update their flag and copy the listener list under that mutex, then call
 * the listeners after releasing it. Opened addresses and resolution changes are recorded for later
 * reading.
 */
#include "engine/Application.h"

#include <exception>
#include <mutex>
#include <utility>

#include "engine/Log.h"
#include "engine/ResetHooks.h"

namespace engine {
namespace {

// A callback with the id that its owner later passes to the matching Remove function.
template <typename Fn>
struct Listener {
  int id;
  Fn fn;
};

// The initial values here are also the state after a reset, since ResetForTests assigns a fresh
// State.
struct State {
  RuntimePlatform platform = RuntimePlatform::Android;
  std::string dataPath;
  std::string streamingAssetsPath;
  std::string persistentDataPath;
  int targetFrameRate = 30;
  bool runInBackground = false;
  int sleepTimeout = SleepTimeout::SystemSetting;
  int screenWidth = 1920;
  int screenHeight = 1080;
  bool fullScreen = true;
  // Accepted SetResolution calls in order. SetScreenSize changes the size without adding an entry.
  std::vector<ResolutionRequest> resolutionRequests;
  std::string deviceModel = "Headless Device";
  std::string deviceUniqueIdentifier = "headless-device-0";
  int systemMemorySize = 4096;
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  std::string productName = "Morvane";
  std::string version = "1.0.0";
  std::string copyBuffer;
  std::vector<std::string> openedUrls;
  bool quitRequested = false;
  int quitExitCode = 0;
  bool focused = true;
  bool paused = false;
  // Starts at 1 because 0 is the answer for a refused listener. The three lists share the counter,
  // so a focus listener and a pause listener do not get the same id.
  int nextListenerId = 1;
  std::vector<Listener<std::function<void()>>> quitListeners;
  std::vector<Listener<std::function<void(bool)>>> focusListeners;
  std::vector<Listener<std::function<void(bool)>>> pauseListeners;
};

// This mutex is not recursive: code that holds it must not call Get, Set or a public method that
// locks it again.
std::mutex& Mutex() {
  static std::mutex m;
  return m;
}

// Gives unguarded access, so callers take Mutex() first and keep it while they use the reference.
State& S() {
  static State s;
  return s;
}

// Returns a copy, made before the lock is released, so the caller can go on using it while another
// thread changes the member.
template <typename T>
T Get(T State::*member) {
  std::lock_guard lock(Mutex());
  return S().*member;
}

// T is deduced from both arguments, so the value must have exactly the type of the member, as a
// std::string does for a path.
template <typename T>
void Set(T State::*member, T value) {
  std::lock_guard lock(Mutex());
  S().*member = std::move(value);
}

// Listeners run outside the lock so they may read or change the application state; one that
// throws is logged and the others still run.
template <typename Fn, typename... Args>
void Notify(const std::vector<Listener<Fn>>& listeners, const char* what, Args... args) {
  // The list is the caller's copy. A listener removed by an earlier one in this round is therefore
  // still called, and one added during the round waits for the next change.
  for (const auto& l : listeners) {
    try {
      l.fn(args...);
    } catch (const std::exception& e) {
      LogError(std::string("Application ") + what + " listener failed: " + e.what());
    } catch (...) {
      LogError(std::string("Application ") + what + " listener failed");
    }
  }
}

// An empty function is refused with id 0, as calling it later would throw. Otherwise the id is
// taken and the entry added under one lock, so concurrent callers get different ids.
template <typename Fn>
int AddListener(std::vector<Listener<Fn>> State::*list, Fn fn) {
  std::lock_guard lock(Mutex());
  if (!fn) return 0;
  int id = S().nextListenerId++;
  (S().*list).push_back({id, std::move(fn)});
  return id;
}

// An id that is not in the list, including 0, removes nothing, so removing twice does no harm.
template <typename Fn>
void RemoveListener(std::vector<Listener<Fn>> State::*list, int id) {
  std::lock_guard lock(Mutex());
  auto& v = S().*list;
  std::erase_if(v, [id](const Listener<Fn>& l) { return l.id == id; });
}

// Sets a flag and tells its listeners when the value changed.
void ChangeFlag(bool State::*flag, std::vector<Listener<std::function<void(bool)>>> State::*list, bool value,
                const char* what) {
  std::vector<Listener<std::function<void(bool)>>> copy;
  {
    std::lock_guard lock(Mutex());
    // An unchanged value ends here without telling anyone. The application starts focused, so a
    // first SetFocused(true) calls no listener, while SetFocused(false) does.
    if (S().*flag == value) return;
    S().*flag = value;
    // Copied under the same lock as the change, so the listeners told are those registered at the
    // moment the flag changed.
    copy = S().*list;
  }
  Notify(copy, what, value);
}

}  // namespace

RuntimePlatform Application::platform() { return Get(&State::platform); }
void Application::SetPlatform(RuntimePlatform p) { Set(&State::platform, p); }

// Returns string literals, so the pointer stays valid and must not be freed. A value outside the
// enum falls through to "Unknown".
const char* Application::PlatformName(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IOS: return "IOS";
    case RuntimePlatform::MacOS: return "MacOS";
    case RuntimePlatform::Windows: return "Windows";
    case RuntimePlatform::Web: return "Web";
    case RuntimePlatform::Linux: return "Linux";
    case RuntimePlatform::Editor: return "Editor";
  }
  return "Unknown";
}

// These names differ from PlatformName in more than case: MacOS gives "osx". Linux and Editor have
// no folder and give an empty string, which callers must expect when they build a path.
std::string Application::PlatformFolder(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::Android: return "android";
    case RuntimePlatform::IOS: return "ios";
    case RuntimePlatform::MacOS: return "osx";
    case RuntimePlatform::Windows: return "windows";
    case RuntimePlatform::Web: return "web";
    default: return "";
  }
}

bool Application::isMobilePlatform() {
  // Read once, so both comparisons see the same platform even if another thread changes it.
  RuntimePlatform p = platform();
  return p == RuntimePlatform::Android || p == RuntimePlatform::IOS;
}
bool Application::isEditor() { return platform() == RuntimePlatform::Editor; }

std::string Application::dataPath() { return Get(&State::dataPath); }
void Application::SetDataPath(std::string path) { Set(&State::dataPath, std::move(path)); }
std::string Application::streamingAssetsPath() { return Get(&State::streamingAssetsPath); }
void Application::SetStreamingAssetsPath(std::string path) { Set(&State::streamingAssetsPath, std::move(path)); }
std::string Application::persistentDataPath() { return Get(&State::persistentDataPath); }
void Application::SetPersistentDataPath(std::string path) { Set(&State::persistentDataPath, std::move(path)); }

int Application::targetFrameRate() { return Get(&State::targetFrameRate); }
void Application::SetTargetFrameRate(int fps) { Set(&State::targetFrameRate, fps); }
bool Application::runInBackground() { return Get(&State::runInBackground); }
void Application::SetRunInBackground(bool on) { Set(&State::runInBackground, on); }
int Application::sleepTimeout() { return Get(&State::sleepTimeout); }
void Application::SetSleepTimeout(int value) { Set(&State::sleepTimeout, value); }

int Application::screenWidth() { return Get(&State::screenWidth); }
int Application::screenHeight() { return Get(&State::screenHeight); }
bool Application::fullScreen() { return Get(&State::fullScreen); }

void Application::SetScreenSize(int width, int height) {
  // A size with a zero or negative side is logged and the old size stays in force, so 0 x 1080
  // changes nothing.
  if (width <= 0 || height <= 0) {
    LogError("Application: refused screen size " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  // Both sides are written under one lock; two Set calls would let another writer come in between.
  std::lock_guard lock(Mutex());
  S().screenWidth = width;
  S().screenHeight = height;
}

void Application::SetResolution(int width, int height, bool fullscreen) {
  if (width <= 0 || height <= 0) {
    LogError("Application: refused resolution " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  // The request takes effect at once. From the defaults, SetResolution(1280, 720, false) adds one
  // entry, changes the size from 1920 x 1080 to 1280 x 720 and turns full screen off.
  std::lock_guard lock(Mutex());
  S().resolutionRequests.push_back({width, height, fullscreen});
  S().screenWidth = width;
  S().screenHeight = height;
  S().fullScreen = fullscreen;
}

std::vector<ResolutionRequest> Application::resolutionRequests() { return Get(&State::resolutionRequests); }

std::string Application::deviceModel() { return Get(&State::deviceModel); }
void Application::SetDeviceModel(std::string model) { Set(&State::deviceModel, std::move(model)); }
std::string Application::deviceUniqueIdentifier() { return Get(&State::deviceUniqueIdentifier); }
void Application::SetDeviceUniqueIdentifier(std::string id) { Set(&State::deviceUniqueIdentifier, std::move(id)); }
int Application::systemMemorySize() { return Get(&State::systemMemorySize); }
void Application::SetSystemMemorySize(int mb) { Set(&State::systemMemorySize, mb); }
NetworkReachability Application::internetReachability() { return Get(&State::reachability); }
void Application::SetInternetReachability(NetworkReachability r) { Set(&State::reachability, r); }
std::string Application::productName() { return Get(&State::productName); }
void Application::SetProductName(std::string name) { Set(&State::productName, std::move(name)); }
std::string Application::version() { return Get(&State::version); }
void Application::SetVersion(std::string v) { Set(&State::version, std::move(v)); }

std::string Application::systemCopyBuffer() { return Get(&State::copyBuffer); }
void Application::SetSystemCopyBuffer(std::string text) { Set(&State::copyBuffer, std::move(text)); }

void Application::OpenURL(const std::string& url) {
  std::lock_guard lock(Mutex());
  // The address is stored and no browser is started; openedUrls returns the list in call order.
  S().openedUrls.push_back(url);
}
std::vector<std::string> Application::openedUrls() { return Get(&State::openedUrls); }

void Application::Quit(int exitCode) {
  std::vector<Listener<std::function<void()>>> copy;
  {
    std::lock_guard lock(Mutex());
    // The first request wins until it is cleared: Quit(3) followed by Quit(0) leaves exit code 3.
    // The check also stops a quit listener that calls Quit itself from starting another round.
    if (S().quitRequested) return;
    S().quitRequested = true;
    S().quitExitCode = exitCode;
    copy = S().quitListeners;
  }
  // Control returns to the caller after the listeners have run; the process is not ended here.
  Notify(copy, "quit");
}

bool Application::isQuitRequested() { return Get(&State::quitRequested); }
int Application::quitExitCode() { return Get(&State::quitExitCode); }
// Allows a new request. The listeners stay registered, so the next Quit tells them again.
void Application::ClearQuitRequest() {
  std::lock_guard lock(Mutex());
  S().quitRequested = false;
  S().quitExitCode = 0;
}
int Application::AddQuitListener(std::function<void()> listener) {
  return AddListener(&State::quitListeners, std::move(listener));
}
void Application::RemoveQuitListener(int id) { RemoveListener(&State::quitListeners, id); }

bool Application::isFocused() { return Get(&State::focused); }
bool Application::isPaused() { return Get(&State::paused); }
void Application::SetFocused(bool focused) { ChangeFlag(&State::focused, &State::focusListeners, focused, "focus"); }
void Application::SetPaused(bool paused) { ChangeFlag(&State::paused, &State::pauseListeners, paused, "pause"); }
int Application::AddFocusListener(std::function<void(bool)> listener) {
  return AddListener(&State::focusListeners, std::move(listener));
}
int Application::AddPauseListener(std::function<void(bool)> listener) {
  return AddListener(&State::pauseListeners, std::move(listener));
}
void Application::RemoveFocusListener(int id) { RemoveListener(&State::focusListeners, id); }
void Application::RemovePauseListener(int id) { RemoveListener(&State::pauseListeners, id); }

// Replaces the whole state, which drops the listeners without calling them. Ids start at 1 again,
// so an id from before the reset must not be used afterwards, as it could match a newer listener.
void Application::ResetForTests() {
  std::lock_guard lock(Mutex());
  S() = State{};
}

namespace {
// Registers the reset during static initialisation, which is why State is built on first use.
const ResetHook kResetApplication(ResetLayer::Engine, "engine.application", [] { Application::ResetForTests(); },
                                  reset_place::kFacts + 1);
}  // namespace

}  // namespace engine
