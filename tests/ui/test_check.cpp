// The start-up check panel and its relatives against a fake hot update: the movie once per
// program version, the configuration and version checks, the size table, the progress label,
// the hand-over with its 0.1 s steps (also after a failed update), the repair and background
// panels; the headless video player's header and timing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/BaseData.h"
#include "content/DataManager.h"
#include "core/GameManager.h"
#include "core/Global.h"
#include "core/LocalSetting.h"
#include "core/Platform.h"
#include "engine/Clock.h"
#include "engine/Object.h"
#include "engine/Time.h"
#include "engine/lua/FileLoader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "engine/video/VideoPlayer.h"
#include "ui/UICheckData.h"
#include "ui_test_support.h"

using namespace ui_test;
using engine::SceneObject;
using engine::video::MovieHeader;
using engine::video::VideoPlayer;
using Lines = std::vector<std::string>;
using VelBase::UICheckData;

namespace {

// Stands in for the updater behind the panels. Calls that start or change something are appended
// to `calls` as plain text, so a test can compare the whole sequence or just the last entry. The
// getters answer from fields the test sets and leave no entry in the list.
struct FakeUpdater : VelBase::ICheckUpdater {
  Lines calls;
  Hollin::IUIView* view = nullptr;
  std::function<void(bool)> configCallback;
  bool bg = false;
  uint32_t bgSize = 0;
  float process = 0;
  void SetUIContoller(Hollin::IUIView* ui, bool needSetData) override {
    view = ui;
    // The " data" suffix appears only when needSetData is true. The background panel is therefore
    // recognised by "SetUIContoller view data", the check and repair panels by "SetUIContoller
    // view", and a panel that lets go by "SetUIContoller null".
    calls.push_back(std::string("SetUIContoller ") + (ui ? "view" : "null") + (needSetData ? " data" : ""));
  }
  // Keeps the callback instead of calling it, so the panel stays in its waiting state until the
  // test decides the outcome through AnswerConfig. A second request replaces the stored callback.
  void LoadAppConfig(std::function<void(bool)> cb) override {
    configCallback = std::move(cb);
    calls.push_back("LoadAppConfig");
  }
  void SetInfo(const std::string& a, const std::string& b) override { calls.push_back("SetInfo " + a + " " + b); }
  void CheckProgram() override { calls.push_back("CheckProgram"); }
  void CheckAssets() override { calls.push_back("CheckAssets"); }
  void SetUpdateInfo(int t, bool isBg, int speed, bool all) override {
    // The two flags print as 0 or 1. A call with t 5, isBg false, speed 0 and all true becomes
    // "SetUpdateInfo 5 0 0 1", the form the tests compare with.
    calls.push_back("SetUpdateInfo " + std::to_string(t) + " " + std::to_string(isBg) + " " + std::to_string(speed) +
                    " " + std::to_string(all));
  }
  void StartUpdate() override { calls.push_back("StartUpdate"); }
  void ClearPreDown() override { calls.push_back("ClearPreDown"); }
  void ClearDownFileInfo() override { calls.push_back("ClearDownFileInfo"); }
  float GetUpdataProcess() override { return process; }
  bool NowIsDownFileInBg() override { return bg; }
  void StopAllBgDownload() override {
    // Clearing the flag makes the next NowIsDownFileInBg() answer false. The second ClickTog in
    // the background panel's test depends on it: with the flag still set, the panel would see a
    // pass still running.
    bg = false;
    calls.push_back("StopAllBgDownload");
  }
  void SetDownLoadMaxSpeed(int s) override { calls.push_back("SetDownLoadMaxSpeed " + std::to_string(s)); }
  // Reads the stored setting at each call rather than a copy, so a change the panel makes to it
  // shows in the next answer.
  bool CanDownloadByNoWifi() override { return VelBase::LocalSetting::GetInt("CAN_DOWNLOAD_NO_WIFI") == 1; }
  uint32_t backgroundFileSize() override { return bgSize; }
  void AnswerConfig(bool ok) {
    // The callback leaves the field before it runs, so a LoadAppConfig made from inside it can
    // store a new one without destroying the function being executed. With no request pending the
    // call does nothing.
    auto cb = std::move(configCallback);
    if (cb) cb(ok);
  }
};

// Node names and nesting must match the paths the tests look up and the names the panel works
// with. The parts whose appearance is tested start inactive, so finding one active proves that the
// panel switched it on.
const char* kCheckTemplate = R"({"name": "UICheckData", "rectTransform": {},
  "components": [{"type": "UIData", "fields": {"uiDeep": 10, "isLuaUI": false}}, {"type": "UICheckData"}],
  "children": [
    {"name": "UIMyMovie", "active": false, "rectTransform": {}, "children": [
      {"name": "Movie", "rectTransform": {}, "components": [{"type": "VideoPlayer"}]},
      {"name": "Button_EndMovie", "active": false, "rectTransform": {}, "components": [{"type": "Button"}]}]},
    {"name": "ObjCheckBase", "active": false, "rectTransform": {}, "children": [
      {"name": "_Lab", "rectTransform": {}, "components": [{"type": "Text"}]}]},
    {"name": "Try", "active": false, "rectTransform": {}},
    {"name": "DownTip", "active": false, "rectTransform": {}},
    {"name": "TryToDown", "active": false, "rectTransform": {}},
    {"name": "MakeSureDown", "active": false, "rectTransform": {}, "children": [
      {"name": "lab", "rectTransform": {}, "components": [{"type": "Text"}]},
      {"name": "SureDown", "rectTransform": {}, "components": [{"type": "Button"}]}]},
    {"name": "objChangeNet", "active": false, "rectTransform": {}},
    {"name": "ObjProcess", "active": false, "rectTransform": {}, "children": [
      {"name": "Label_process", "rectTransform": {}, "components": [{"type": "Text"}]}]}]})";

class CheckTest : public PanelTest {
 protected:
  // The base comes first because the managers, templates and script state used below belong to it.
  // What follows gives each test a matching pair of versions, a known configuration and an empty
  // trace; a test then changes only the value it is about.
  void SetUp() override {
    PanelTest::SetUp();
    // The process id keeps test processes running side by side out of each other's files. Removing
    // the directory before creating it clears whatever an earlier process with the same id left
    // there.
    dir = std::filesystem::temp_directory_path() / ("ui_check_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Logic");
    VelHelper::Platform::test_pc_streaming = dir.string();
    engine::Application::SetStreamingAssetsPath(dir.string());
    VelBase::BaseData::GameBaseVersion = "1.0.10";
    VelBase::ICheckUpdater::Set(&fake);
    // Replaces the scene change by a trace entry with its time, so that the hand-over test can
    // check when it happens as well as that it happens.
    VelBase::UICheckData::goLoginScene = [] { Trace().push_back("GoLoginScene at " + Now()); };
    // Each frame advances time by 0.02 s, so frame counts in these tests convert directly: 50
    // frames are one second, 5 frames a tenth of a second.
    UseManualClock(0.02);
    templates["UICheckData"] = kCheckTemplate;
    // The panel takes its texts from this table by number. Entry 1 is the waiting label, 2 the
    // finished label, 18 the progress line and 19 the download prompt, and the label checks below
    // compare against exactly these strings.
    data = AppFacade::Instance()->AddManager<VelGame::DataManager>(VelGame::Manager::Name::Data);
    (*data->LanguageData)[1] = "Checking";
    (*data->LanguageData)[2] = "Done";
    (*data->LanguageData)[18] = "{0}%|{1}|{2}";
    (*data->LanguageData)[19] = "Download {0}?";
    data->appConfig = std::make_shared<VelBase::XMLAppConfig>();
    data->appConfig->GameType = 7;
    // Entries 1 and 8 become the bases of URL1() and URL2(), with the assets folder added. Entry 2
    // is the download page, whose {0} is filled from OtherInfo.
    data->appConfig->UrlList = {{1, "http://cdn.test/"}, {8, "http://cdn2.test/"}, {2, "https://get.test/app?ch={0}"}};
    // Equal to the installed version set above, so the version check passes unless a test changes
    // one of the two.
    data->appConfig->Version.AppVesion = "1.0.10";
    // The panels call these script functions. Two of them write to the trace, while OpenInfo
    // accepts its arguments and leaves no entry.
    Run(R"(
      sdk = { upload_Info = function(n) TraceLine("sdk.upload_Info " .. n) end }
      UICheckRole = { EnterGame = function() TraceLine("EnterGame") end }
      UIController = { OpenInfo = function(n, t) end }
    )");
    Trace().clear();
  }
  void TearDown() override {
    PanelTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  // Two decimals match the '%.2f' that the hand-over's Game.lua uses, so times written from C++
  // and from the script can stand in one expected list. Rounding also hides the small error of
  // adding up 0.02 s steps.
  static std::string Now() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", engine::Time::time());
    return buf;
  }
  // Writes a header and no pictures, which is enough for the headless player because it takes
  // length and speed from there. The rate is in thousandths: 25000 means 25 frames per second. The
  // file name carries the language, as in "mymovie_cn.mp4".
  void WriteMovie(uint32_t frames, uint32_t fpsX1000, const std::string& lang = "cn") {
    std::ofstream out(dir / ("mymovie_" + lang + ".mp4"), std::ios::binary);
    auto bytes = MovieHeader{frames, fpsX1000}.Encode();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::Runtime::Instance().Frame();
  }
  UICheckData* OpenCheck() {
    SceneObject* go = ui->OpenUI("UICheckData");
    return go ? go->GetComponent<UICheckData>() : nullptr;
  }
  // The result of Find is used without a check, so the path must exist in the template. Inactive
  // nodes are found too, which the tests for hidden parts rely on.
  SceneObject* Child(UICheckData* p, const char* path) { return p->transform()->Find(path)->gameObject(); }
  std::string Label(UICheckData* p, const char* path) {
    return Child(p, path)->GetComponent<engine::ui::Text>()->text();
  }
  // Skips the movie and answers the configuration.
  UICheckData* CheckedPanel() {
    // Marks the movie as already shown for version 1.0.10, so the panel asks for the configuration
    // while it opens and AnswerConfig has a callback to call. The key must carry the same version
    // as GameBaseVersion; with another one the movie would come first.
    VelBase::LocalSetting::SetString("HBPM@1.0.10", "1");
    UICheckData* p = OpenCheck();
    fake.AnswerConfig(true);
    return p;
  }

  std::filesystem::path dir;
  FakeUpdater fake;
  VelGame::DataManager* data = nullptr;
};

TEST(MovieHeaderTest, EncodesAndRefusesMalformedHeaders) {
  MovieHeader h{120, 30000};
  std::vector<uint8_t> bytes = h.Encode();
  ASSERT_EQ(bytes.size(), MovieHeader::kSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "KMOV0001");
  MovieHeader back;
  ASSERT_TRUE(MovieHeader::Decode(bytes.data(), bytes.size(), &back, nullptr));
  EXPECT_EQ(back.frameCount, 120u);
  EXPECT_EQ(back.fpsX1000, 30000u);
  struct Case { std::vector<uint8_t> bytes; const char* why; };
  // Copies the good header and changes one byte, so a refusal can only come from that byte.
  auto with = [&](size_t at, uint8_t v) { auto b = bytes; b[at] = v; return b; };
  // The rates sit just outside the accepted range: 0 at the bottom and one above kMaxFpsX1000 at
  // the top. Encode writes them without complaint; the check belongs to Decode.
  const Case cases[] = {
      {{}, "too short"},
      {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 15), "too short"},
      {with(0, 'X'), "not a movie"},
      {MovieHeader{10, 0}.Encode(), "frame rate"},
      {MovieHeader{10, MovieHeader::kMaxFpsX1000 + 1}.Encode(), "frame rate"},
  };
  for (const Case& c : cases) {
    std::string error;
    // For the empty case data() may be a null pointer, so Decode has to judge the size before it
    // reads any byte.
    EXPECT_FALSE(MovieHeader::Decode(c.bytes.data(), c.bytes.size(), &back, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST_F(CheckTest, VideoPlayerPreparesAdvancesWithTimeAndReportsTheEnd) {
  WriteMovie(10, 25000);  // 25 frames per second: one frame per 0.04 s
  auto obj = SceneObject::Create("Movie");
  auto* p = obj->AddComponent<VideoPlayer>();
  p->url = (dir / "mymovie_cn.mp4").string();
  Lines events;
  p->prepareCompleted = [&](VideoPlayer*) { events.push_back("prepared"); };
  p->loopPointReached = [&](VideoPlayer*) { events.push_back("end"); };
  p->Play();
  // Play() only requests the movie. Preparation completes during the next frame, and until then
  // neither length nor rate can be relied on.
  EXPECT_FALSE(p->isPrepared());
  Frames(1);
  EXPECT_EQ(events, (Lines{"prepared"}));
  EXPECT_EQ(p->frameCount(), 10u);
  EXPECT_FLOAT_EQ(p->frameRate(), 25.0f);
  EXPECT_TRUE(p->isPlaying());
  Frames(1);
  EXPECT_EQ(p->frame(), 0);
  // 0.2 s at 0.04 s per picture moves the movie on by five, from picture 0 to picture 5.
  Frames(10);  // 0.2 s
  EXPECT_EQ(p->frame(), 5);
  // Another 0.4 s would be ten more pictures, past the end of a ten-picture movie. The position
  // stops at the last index, 9, and the end is reported once although frames keep coming.
  Frames(20);
  EXPECT_EQ(p->frame(), 9);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(events, (Lines{"prepared", "end"}));

  // A file that can't be opened is reported through errorReceived during a later frame, not by
  // Play() itself. The message names the file, so a log line is enough to find it.
  auto bad = SceneObject::Create("Bad")->AddComponent<VideoPlayer>();
  bad->url = (dir / "missing.mp4").string();
  std::string message;
  bad->errorReceived = [&](VideoPlayer*, const std::string& m) { message = m; };
  bad->Play();
  Frames(2);
  EXPECT_FALSE(bad->isPlaying());
  EXPECT_NE(message.find("missing.mp4"), std::string::npos);
}

TEST(VersionTextTest, ComparesProgramVersionsAsText) {
  struct Case { const char* server; const char* installed; int sign; };
  // The remaining rows fix the finer rules. A text that continues another sorts after it, and the
  // empty text sorts first. Letters are compared without regard to case, so "1.0a" comes before
  // "1.0B"; only when nothing else differs does case decide, with the small letter first.
  const Case cases[] = {
      {"1.0.2", "1.0.10", 1},  // text order: '2' after '1'
      {"1.0.10", "1.0.10", 0}, {"1.0.9", "1.1.0", -1}, {"1.0.10.1", "1.0.10", 1},
      {"", "1.0", -1},         {"1.0a", "1.0B", -1},   {"1.0A", "1.0a", 1},
  };
  for (const Case& c : cases) {
    int r = VelBase::CompareVersionText(c.server, c.installed);
    // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1 before
    // comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.server << " vs " << c.installed;
  }
}

TEST_F(CheckTest, TheMoviePlaysOncePerProgramVersion) {
  WriteMovie(100, 30000);
  UICheckData* p = OpenCheck();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Child(p, "UIMyMovie")->activeSelf());
  EXPECT_EQ(p->Step(), -1);
  // Opening the panel is not enough to count as shown. The mark is written once the movie is
  // prepared, so a start whose movie never gets that far leaves it unset.
  EXPECT_EQ(VelBase::LocalSetting::GetString("HBPM@1.0.10"), "");
  Frames(2);  // prepared: the movie plays and the setting is stored
  EXPECT_TRUE(Child(p, "UIMyMovie/Button_EndMovie")->activeSelf());
  EXPECT_EQ(VelBase::LocalSetting::GetString("HBPM@1.0.10"), "1");
  auto* movie = Child(p, "UIMyMovie/Movie")->GetComponent<VideoPlayer>();
  EXPECT_TRUE(movie->isPlaying());
  // It ends when the frame + 4 reaches the frame count: 96 frames at 30 per second.
  Frames(150);
  // 96 pictures at 30 per second take 3.2 s, or 160 frames of 0.02 s. After 150 frames the movie
  // still runs; the 15 that follow carry it past the end.
  EXPECT_EQ(p->Step(), -1);
  Frames(15);
  EXPECT_EQ(p->Step(), 0);
  EXPECT_FALSE(Child(p, "UIMyMovie")->activeSelf());
  EXPECT_TRUE(Child(p, "ObjCheckBase")->activeSelf());
  EXPECT_EQ(fake.calls, (Lines{"SetUIContoller view", "LoadAppConfig"}));
  EXPECT_EQ(Trace(), (Lines{"sdk.upload_Info 1"}));
  ui->CloseUI("UICheckData");
  Frames(1);

  // Same version again: no movie.
  fake.calls.clear();
  p = OpenCheck();
  EXPECT_FALSE(Child(p, "UIMyMovie")->activeSelf());
  EXPECT_EQ(p->Step(), 0);
  ui->CloseUI("UICheckData");
  Frames(1);

  // A new program version plays it again, once; the skip ends it at once.
  VelBase::BaseData::GameBaseVersion = "1.0.11";
  p = OpenCheck();
  EXPECT_TRUE(Child(p, "UIMyMovie")->activeSelf());
  Frames(2);
  EXPECT_EQ(VelBase::LocalSetting::GetString("HBPM@1.0.11"), "1");
  Child(p, "UIMyMovie/Button_EndMovie")->GetComponent<engine::ui::Button>()->Press();
  // The press takes effect at once: no frame runs between it and this check.
  EXPECT_EQ(p->Step(), 0);
  EXPECT_FALSE(Child(p, "UIMyMovie")->activeSelf());
}

TEST_F(CheckTest, AMovieErrorSkipsTheMovieAndAStrangeLanguageCannotShapeThePath) {
  VelBase::LocalSetting::SetString("AL_CURR", "../../etc");
  engine::LogCapture capture;
  UICheckData* p = OpenCheck();  // no movie file: the player reports an error
  auto* movie = Child(p, "UIMyMovie/Movie")->GetComponent<VideoPlayer>();
  // The language value would lead out of the folder if it were pasted into the file name. The
  // panel falls back to "cn" instead, and the address stays inside InstalledFolder().
  EXPECT_EQ(movie->url, VelBase::BaseData::InstalledFolder() + "mymovie_cn.mp4");
  Frames(1);
  EXPECT_TRUE(capture.Contains("动画播放失败，message:", engine::LogLevel::Error));
  EXPECT_EQ(p->Step(), 0);
  // A movie that failed isn't marked as shown, so the next start of the same version tries it
  // again.
  EXPECT_EQ(VelBase::LocalSetting::GetString("HBPM@1.0.10"), "");
}

TEST_F(CheckTest, ConfigurationAndVersionChecks) {
  // No configuration: "Try"; its button asks again.
  VelBase::LocalSetting::SetString("HBPM@1.0.10", "1");
  UICheckData* p = OpenCheck();
  fake.AnswerConfig(false);
  EXPECT_TRUE(Child(p, "Try")->activeSelf());
  p->_OnClick("TryAgain");
  EXPECT_FALSE(Child(p, "Try")->activeSelf());
  EXPECT_EQ(fake.calls.back(), "LoadAppConfig");
  fake.AnswerConfig(true);
  EXPECT_EQ(p->URL1(), "http://cdn.test/" + VelHelper::Platform::AssetsFolder() + "/");
  EXPECT_EQ(p->URL2(), "http://cdn2.test/" + VelHelper::Platform::AssetsFolder() + "/");
  EXPECT_EQ(VelGame::Global::GameType_, 7);
  // The order matters: the updater gets its addresses through SetInfo before either check begins.
  // LoadAppConfig stands twice, once for the opening and once for the retry.
  EXPECT_EQ(fake.calls, (Lines{"SetUIContoller view", "LoadAppConfig", "LoadAppConfig", "SetInfo " + p->URL1() + " " + p->URL2(),
                               "CheckProgram", "CheckAssets"}));
  ui->CloseUI("UICheckData");
  Frames(1);

  // A server version that sorts after the installed one: "DownTip", and the check stops.
  fake.calls.clear();
  // As a number 2 is below 10, but the versions are compared as text, where "1.0.2" sorts after
  // "1.0.10". This value therefore counts as newer than the installed program.
  data->appConfig->Version.AppVesion = "1.0.2";
  engine::LogCapture capture;
  p = CheckedPanel();
  EXPECT_TRUE(Child(p, "DownTip")->activeSelf());
  EXPECT_TRUE(capture.Contains("1.0.10 ServerVersion  1.0.2", engine::LogLevel::Error));
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "CheckAssets"), 0);
  // Its button opens the download page, formatted with OtherInfo 1; only web pages open.
  VelBase::BaseData::OtherInfo = {{1, "abc"}};
  p->_OnClick("Btn_SureDown");
  data->appConfig->UrlList[2].URL = "file:///etc/passwd{0}";
  p->_OnClick("Btn_SureDown");
  data->appConfig->UrlList[2].URL = "https://bad.test/{0";  // a bad format goes through as it is
  p->_OnClick("Btn_SureDown");
  // Three presses leave two addresses: the file: address was dropped, and the one with the
  // unclosed brace was passed on unformatted.
  EXPECT_EQ(engine::Application::openedUrls(), (Lines{"https://get.test/app?ch=abc", "https://bad.test/{0"}));
}

TEST_F(CheckTest, SizeTableOfTheDownloadPrompt) {
  struct Case { float total; const char* totalText; int showType; const char* prompt; };
  // The total text and the prompt switch units at different points. Exactly 1,048,576 bytes is
  // still "1024KB" in the total but already "1M" in the prompt. Above that both use M with at most
  // two decimals and no trailing zeros: 2,000,000 / 1,048,576 = 1.907, shown as 1.91M. The show
  // type is 2 for totals in KB and 1 for totals in M.
  const Case cases[] = {
      {1048576.0f, "1024KB", 2, "Download 1M?"},
      {512.0f, "0.5KB", 2, "Download 0.5KB?"},
      {10485760.0f, "10M", 1, "Download 10M?"},
      {1572864.0f, "1.5M", 1, "Download 1.5M?"},
      {2000000.0f, "1.91M", 1, "Download 1.91M?"},
  };
  for (const Case& c : cases) {
    UICheckData* p = CheckedPanel();
    p->_SetTotal(c.total);
    EXPECT_EQ(p->TotalText(), c.totalText) << c.total;
    EXPECT_EQ(p->ShowType(), c.showType) << c.total;
    EXPECT_TRUE(Child(p, "MakeSureDown")->activeSelf());
    EXPECT_EQ(Label(p, "MakeSureDown/lab"), c.prompt);
    ui->CloseUI("UICheckData");
    Frames(1);
  }
  // Off the network: "TryToDown"; its button rebuilds the set.
  engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
  UICheckData* p = CheckedPanel();
  // The size is not zero, so there is something to fetch, but without a network the panel offers a
  // retry instead of the download prompt.
  p->_SetTotal(4096.0f);
  EXPECT_TRUE(Child(p, "TryToDown")->activeSelf());
  EXPECT_FALSE(Child(p, "MakeSureDown")->activeSelf());
  p->_OnClick("TryDownAgain");
  EXPECT_FALSE(Child(p, "TryToDown")->activeSelf());
  EXPECT_EQ(fake.calls.back(), "SetUpdateInfo 5 0 0 0");
}

TEST_F(CheckTest, DownloadProgressEveryThreeTenthsOfASecond) {
  UICheckData* p = CheckedPanel();
  p->_SetTotal(10485760.0f);
  // Goes through the Button component and so also proves that the panel attached its handler;
  // other tests call _OnClick with the name directly.
  Child(p, "MakeSureDown/SureDown")->GetComponent<engine::ui::Button>()->Press();  // the template's button
  EXPECT_FALSE(Child(p, "MakeSureDown")->activeSelf());
  EXPECT_TRUE(Child(p, "ObjProcess")->activeSelf());
  EXPECT_FALSE(Child(p, "ObjCheckBase/_Lab")->activeSelf());
  EXPECT_EQ(Label(p, "ObjProcess/Label_process"), "0/10M");
  EXPECT_EQ(p->Step(), 1);
  EXPECT_EQ(fake.calls.back(), "StartUpdate");
  p->_SetDownload(3.0f * 1048576.0f);
  p->_SetCurrDownload(0.5f * 1048576.0f);
  // 20 frames are 0.4 s, enough for one refresh. The finished 3 MB and the 0.5 MB of the current
  // file are added before the share is taken: 3.5 of 10 is 35%.
  Frames(20);
  EXPECT_EQ(Label(p, "ObjProcess/Label_process"), "35%|3.5M|10M");
}

TEST_F(CheckTest, WaitingTipCyclesItsDots) {
  UICheckData* p = CheckedPanel();
  Frames(1);
  EXPECT_EQ(Label(p, "ObjCheckBase/_Lab"), "Checking.");
  // 31 frames are 0.62 s, in which the label moves on by exactly one step. After three dots it
  // returns to one.
  Frames(31);
  EXPECT_EQ(Label(p, "ObjCheckBase/_Lab"), "Checking..");
  Frames(31);
  EXPECT_EQ(Label(p, "ObjCheckBase/_Lab"), "Checking...");
  Frames(31);
  EXPECT_EQ(Label(p, "ObjCheckBase/_Lab"), "Checking.");
}

// Adds a game manager and a minimal set of scripts to the check panel's setup, because the
// hand-over loads and starts the game's scripts. The parameter selects how the update ended.
class HandOverTest : public CheckTest, public ::testing::WithParamInterface<int> {
 protected:
  // The base must run first, since it creates the Logic directory the scripts are written to.
  // LuaBase.lua and Game.lua leave trace entries, which shows when they were loaded and called;
  // Network.lua only has to exist.
  void SetUp() override {
    CheckTest::SetUp();
    game = AppFacade::Instance()->AddManager<VelGame::GameManager>(VelGame::Manager::Name::Game);
    std::ofstream(dir / "Logic" / "LuaBase.lua") << "TraceLine('LuaBase')\n";
    std::ofstream(dir / "Logic" / "Game.lua")
        << "Game = { OnInitOK = function() TraceLine('Game.OnInitOK at ' .. string.format('%.2f', Time.time)) end }\n";
    std::ofstream(dir / "Logic" / "Network.lua") << "\n";
    engine::lua::FileLoader::Instance().beZip = false;
    engine::lua::FileLoader::Instance().AddSearchPath(dir.string());
  }
  VelGame::GameManager* game = nullptr;
};

// 0: total of 0 bytes; 1: success; 2: failure (three failed passes).
TEST_P(HandOverTest, HandsOverInThreeStepsOfATenthOfASecond) {
  UICheckData* p = CheckedPanel();
  // The handle turns false when the object is destroyed, so the check at the end doesn't have to
  // touch the dead panel through the raw pointer.
  engine::Ref<SceneObject> panel(p->gameObject());
  Frames(1);
  // Drops what opening the panel traced, so the expected list holds the hand-over alone.
  Trace().clear();
  const std::string start = Now();
  Trace().push_back("start at " + start);
  if (GetParam() == 0) {
    // Nothing to download: the hand-over starts straight from the total, without a prompt or a
    // press.
    p->_SetTotal(0);
  } else {
    p->_SetTotal(4096);
    p->_OnClick("SureDown");
    if (GetParam() == 1) p->_SetSuccessed();
    else p->_SetFailed();
  }
  EXPECT_EQ(Label(p, "ObjCheckBase/_Lab"), "Done");
  EXPECT_EQ(fake.calls.back(), "ClearPreDown");
  Frames(30);
  // The start is at 0.02 s. One step of 0.1 s later, at 0.12, the scripts are loaded and OnInitOK
  // runs; the login scene follows after the third step, at 0.32. All three outcomes must give this
  // same list.
  EXPECT_EQ(Trace(), (Lines{"start at " + start, "LuaBase", "Game.OnInitOK at 0.12", "GoLoginScene at 0.32"}));
  EXPECT_FALSE(panel);
  EXPECT_EQ(fake.calls.back(), "SetUIContoller null");
  EXPECT_FALSE(ui->HasThisUI("UICheckData"));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HandOverTest, ::testing::Values(0, 1, 2));

TEST_F(CheckTest, RepairPanelDownloadsEverythingThenAsksForARestartOrEntersTheGame) {
  templates["UIFixedUpdateFile"] = R"({"name": "UIFixedUpdateFile", "rectTransform": {},
    "components": [{"type": "UIData", "fields": {"isLuaUI": false}}, {"type": "UIFixedUpdateFile"}],
    "children": [{"name": "DownOverTip", "active": false, "rectTransform": {}},
                 {"name": "MakeSureDown", "active": false, "rectTransform": {}}]})";
  // useType is static and is read while the panel opens, so it has to be set before OpenUI. It
  // also outlives the panel, which is why the test puts it back to 0 at the end.
  VelGame::UIFixedUpdateFile::useType = 0;
  SceneObject* go = ui->OpenUI("UIFixedUpdateFile");
  auto* p = go->GetComponent<VelGame::UIFixedUpdateFile>();
  // With useType 0 the download records are cleared before the set is built. The last 1 asks for
  // all files, unlike the check panel's "SetUpdateInfo 5 0 0 0".
  EXPECT_EQ(fake.calls, (Lines{"SetUIContoller view", "ClearDownFileInfo", "SetUpdateInfo 5 0 0 1"}));
  EXPECT_EQ(p->Step(), -1);
  p->_SetTotal(0);
  EXPECT_TRUE(go->transform()->Find("DownOverTip")->gameObject()->activeSelf());
  ui->CloseUI("UIFixedUpdateFile");
  Frames(1);

  fake.calls.clear();
  VelGame::UIFixedUpdateFile::useType = 1;
  go = ui->OpenUI("UIFixedUpdateFile");
  // With useType 1 the records are kept. Success then closes the panel and enters the game instead
  // of showing the restart tip.
  EXPECT_EQ(fake.calls, (Lines{"SetUIContoller view", "SetUpdateInfo 5 0 0 1"}));
  go->GetComponent<VelGame::UIFixedUpdateFile>()->_SetSuccessed();
  EXPECT_FALSE(ui->HasThisUI("UIFixedUpdateFile"));
  EXPECT_EQ(Trace(), (Lines{"EnterGame"}));
  EXPECT_EQ(fake.calls.back(), "SetUIContoller null");
  VelGame::UIFixedUpdateFile::useType = 0;
}

TEST_F(CheckTest, BackgroundPanelShowsSizeSpeedAndTimeLeftAndTheToggleStopsAndRestarts) {
  (*data->LanguageData)[1014175] = "Total {0}";
  (*data->LanguageData)[500406] = "Left ";
  Run(R"(UITopLeft = { UpdateDownloadRed = function() TraceLine("red") end })");
  templates["UIExtendResDownLoad"] = R"({"name": "UIExtendResDownLoad", "rectTransform": {},
    "components": [{"type": "UIData", "fields": {"isLuaUI": false}}, {"type": "UIExtendResDownLoad"}],
    "children": [{"name": "Text_Total", "rectTransform": {}, "components": [{"type": "Text"}]},
                 {"name": "Text_Time", "rectTransform": {}, "components": [{"type": "Text"}]},
                 {"name": "Slider", "rectTransform": {}, "components": [{"type": "Slider"}], "children": [
                   {"name": "TextProcess", "rectTransform": {}, "components": [{"type": "Text"}]}]},
                 {"name": "Toggle", "rectTransform": {}, "children": [{"name": "Checkmark", "rectTransform": {}}]}]})";
  // The size, the running pass, the network and the permission are all in place before the panel
  // opens, because its first display is built from them.
  fake.bgSize = 3 * 1048576;
  fake.bg = true;
  engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  VelBase::LocalSetting::SetInt("CAN_DOWNLOAD_NO_WIFI", 1);
  SceneObject* go = ui->OpenUI("UIExtendResDownLoad");
  Frames(1);
  auto* p = go->GetComponent<VelGame::UIExtendResDownLoad>();
  auto text = [&](const char* path) { return go->transform()->Find(path)->gameObject()->GetComponent<engine::ui::Text>()->text(); };
  EXPECT_EQ(text("Text_Total"), "Total 3.00M");
  EXPECT_EQ(fake.calls, (Lines{"SetUIContoller view data", "SetDownLoadMaxSpeed 2048000"}));
  SceneObject* check = go->transform()->Find("Toggle/Checkmark")->gameObject();
  EXPECT_TRUE(check->activeSelf());
  p->_SetTotal(2048.0f * 1024);
  p->_SetDownload(512.0f * 1024);
  p->_SetCurrDownload(512.0f * 1024);
  p->_SetSpeed(102400.0f);
  // The finished and the current bytes are added: 512 KB + 512 KB = 1 MB of 2 MB, which also puts
  // the slider at 0.5.
  EXPECT_EQ(text("Slider/TextProcess"), "1.00M/2.00M");
  EXPECT_FLOAT_EQ(go->transform()->Find("Slider")->gameObject()->GetComponent<engine::ui::Slider>()->value(), 0.5f);
  // rfind with position 0 can match only at the start of the text, so this is a "begins with"
  // check. The speed after it is 102400 / 1024 = 100 KB. The time itself isn't compared.
  EXPECT_EQ(text("Text_Time").rfind("Left ", 0), 0u);
  EXPECT_NE(text("Text_Time").find("(100KB)"), std::string::npos);
  // Twice off the local network during a background pass: stop, then a new background set.
  p->ClickTog();
  EXPECT_FALSE(check->activeSelf());
  EXPECT_EQ(fake.calls.back(), "StopAllBgDownload");
  p->ClickTog();
  EXPECT_TRUE(check->activeSelf());
  EXPECT_EQ(VelBase::LocalSetting::GetInt("CAN_DOWNLOAD_NO_WIFI"), 1);
  // The new set is a background one, as its second value shows, and StartUpdate must come after
  // it. The two clicks also bring the stored permission back to 1.
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "SetUpdateInfo 1 1 4096000 0");
  EXPECT_EQ(fake.calls.back(), "StartUpdate");
  EXPECT_EQ(Trace(), (Lines{"red", "red"}));
}

TEST_F(CheckTest, MovieComponentsEndAtThePhysicsStepAfterTheirStart) {
  auto obj = SceneObject::Create("Start");
  auto* base = obj->AddComponent<VelGame::MovieBase>();
  auto* movie = obj->AddComponent<VelGame::MyMovie>();
  // Both components sit on one object. The handles show that MyMovie removes only itself once it
  // has reported its end: the object and the MovieBase beside it stay.
  engine::Ref<engine::Component> baseRef(base), movieRef(movie);
  int baseEnds = 0, movieEnds = 0;
  base->Play([&] { ++baseEnds; });
  movie->Play([&] { ++movieEnds; });
  Frames(3);
  EXPECT_EQ(baseEnds, 0);  // never started
  EXPECT_EQ(movieEnds, 1);
  EXPECT_TRUE(baseRef);
  EXPECT_FALSE(movieRef);
}

}  // namespace
