// Facts about the running application and the device, as static state.
// The host (the client executable) fills them in at start-up; tests set them directly and call
// ResetForTests() between cases. Everything here is recorded state: nothing opens a browser,
// touches a real clipboard or changes a real screen mode.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class RuntimePlatform { Android = 0, IOS = 1, MacOS = 2, Windows = 3, Web = 4, Linux = 5, Editor = 6 };

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// Values of Application::sleepTimeout besides a number of seconds.
struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

struct ResolutionRequest {
  int width = 0;
  int height = 0;
  bool fullscreen = false;
};

class Application {
 public:
  // Platform. Default Android.
  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform p);
  // Display name of a platform ("Android", "IOS", "MacOS", "Windows", "Web", "Linux", "Editor").
  static const char* PlatformName(RuntimePlatform p);
  // Content folder of a platform: "android", "ios", "osx", "windows", "web"; "" for the others.
  static std::string PlatformFolder(RuntimePlatform p);
  static std::string platformFolder() { return PlatformFolder(platform()); }
  static bool isMobilePlatform();  // Android or IOS
  static bool isEditor();

  // Folders. dataPath: the installed application data; streamingAssetsPath: the read-only
  // installed content; persistentDataPath: the writable folder (downloads, settings).
  static std::string dataPath();
  static void SetDataPath(std::string path);
  static std::string streamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);
  static std::string persistentDataPath();
  static void SetPersistentDataPath(std::string path);

  // Frame pacing and power. targetFrameRate default 30; sleepTimeout default SystemSetting.
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
  static bool runInBackground();
  static void SetRunInBackground(bool on);
  static int sleepTimeout();
  static void SetSleepTimeout(int value);

  // Screen. SetScreenSize is the host reporting the real size; SetResolution is a request from
  // the program, recorded and applied to the reported size. Non-positive sizes are refused.
  static int screenWidth();
  static int screenHeight();
  static bool fullScreen();
  static void SetScreenSize(int width, int height);
  static void SetResolution(int width, int height, bool fullscreen);
  static std::vector<ResolutionRequest> resolutionRequests();

  // Device facts.
  static std::string deviceModel();
  static void SetDeviceModel(std::string model);
  static std::string deviceUniqueIdentifier();
  static void SetDeviceUniqueIdentifier(std::string id);
  static int systemMemorySize();  // MB
  static void SetSystemMemorySize(int mb);
  static NetworkReachability internetReachability();
  static void SetInternetReachability(NetworkReachability r);
  static std::string productName();
  static void SetProductName(std::string name);
  static std::string version();
  static void SetVersion(std::string v);

  // Clipboard (kept in memory; the host may mirror it).
  static std::string systemCopyBuffer();
  static void SetSystemCopyBuffer(std::string text);

  // Opening a page in the system browser: recorded only.
  static void OpenURL(const std::string& url);
  static std::vector<std::string> openedUrls();

  // Quit request: sets a flag that the host loop reads and calls the quit listeners once per
  // request. ClearQuitRequest lets the host cancel it.
  static void Quit(int exitCode = 0);
  static bool isQuitRequested();
  static int quitExitCode();
  static void ClearQuitRequest();
  static int AddQuitListener(std::function<void()> listener);
  static void RemoveQuitListener(int id);

  // Focus and pause as reported by the host. Listeners are told of every change (not of a
  // repeat of the current state). Defaults: focused, not paused.
  static bool isFocused();
  static bool isPaused();
  static void SetFocused(bool focused);
  static void SetPaused(bool paused);
  static int AddFocusListener(std::function<void(bool)> listener);
  static int AddPauseListener(std::function<void(bool)> listener);
  static void RemoveFocusListener(int id);
  static void RemovePauseListener(int id);

  // Back to the defaults: every fact, every record, every listener.
  static void ResetForTests();
};

}  // namespace engine
