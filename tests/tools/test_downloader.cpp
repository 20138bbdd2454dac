// MyDownloader against the development content server on 127.0.0.1, with the manual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "content/MyDownloader.h"
#include "core/LOG.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/http/Http.h"
#include "tools/devserver/ContentServer.h"
#include "support/EngineFixture.h"

using devserver::ContentFault;
using devserver::ContentServer;
using Hollin::MyDownloader;
using VelBase::MyAsset;
namespace fs = std::filesystem;

namespace {

// Has no behaviour of its own: StartRoutine needs a component to run the download routine on, and
// this is the smallest one.
struct Host : engine::Component {};

// Builds the same bytes for the same n and seed, so a test can compare a body with what was
// served. The i / 97 term shifts the pattern, as i * 31 alone repeats every 256 bytes. With seed
// 3, b[0] is 3, b[1] is 34 and b[97] is 3 + 3007 + 1 = 3011, cut to 195.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + i / 97);
  return b;
}

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file exists.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the callbacks saw.
struct Seen {
  std::vector<std::string> events;  // "done:<size>", "fail", "record", in call order
  // Byte counts in call order; the tests check that they do not go down.
  std::vector<uint64_t> progress;
  // The bytes of the last successful completion. For downloads that go straight to disk this is a
  // one-byte marker, and the content has to be read from the file.
  std::vector<uint8_t> body;
  void Clear() { *this = {}; }
};

// Gives each test an empty served folder, an empty download root, a running server and a component
// to run routines on. Frame-stepped downloads advance through RunUntil or Frame(); background ones
// run on their own threads, and their callbacks wait for RunReports. seen_ has no lock, so the
// tests rely on callbacks running on the test's own thread.
class DownloaderTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each frame moves game time by 0.5 s, whatever the real time, which lets a 20 s time-out be
    // reached in about 40 frames.
    clock_ = UseManualClock(0.5);
    // The cap is static and would carry over from a test that lowered it. 1 << 30 bytes per second
    // is far above what these bodies need.
    MyDownloader::SetMaxSpeed(1 << 30);

    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so it is emptied first.
    base_ = fs::temp_directory_path() / ("downloader_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "served");
    fs::create_directories(base_ / "down");
    MyDownloader::SetDownloadRoot((base_ / "down").string());
    server_ = std::make_unique<ContentServer>((base_ / "served").string());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(server_->Start());
    host_ = engine::SceneObject::Create("downloads")->AddComponent<Host>();
  }
  void TearDown() override {
    MyDownloader::Shutdown();  // no worker outlives the server
    // The server goes before its served folder is deleted below.
    server_.reset();
    EngineTest::TearDown();
    fs::remove_all(base_);
  }

  // A served file "/1/<name>" and its list entry.
  MyAsset Serve(const std::string& name, const std::vector<uint8_t>& bytes, int version = 1) {
    // The version is the first folder of the path, the same form that MyAsset::Path() gives.
    // Faults are keyed by this path too, for example "/1/ui.main.kpak".
    server_->SetFile("/" + std::to_string(version) + "/" + name, bytes);
    // Size and digest describe the true bytes. Tests that need a list entry which disagrees with
    // the body change the returned copy afterwards.
    MyAsset a(version, name, static_cast<uint32_t>(bytes.size()));
    a.MD5Code = MyDownloader::MD5Hex(bytes.data(), bytes.size());
    for (auto& c : a.MD5Code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // case is ignored
    return a;
  }
  // Path() has no leading slash, so the base URL has to end with one.
  std::string UrlOf(const MyAsset& a) const { return server_->BaseUrl() + a.Path(); }

  // A null bytes pointer is the failure signal; any other call counts as success, and its size
  // goes into the event text. The callback holds this, so it must not run after the fixture is
  // gone.
  MyDownloader::Completion Done() {
    return [this](const std::vector<uint8_t>* bytes, const MyAsset&) {
      if (bytes) {
        seen_.events.push_back("done:" + std::to_string(bytes->size()));
        seen_.body = *bytes;
      } else {
        seen_.events.push_back("fail");
      }
    };
  }
  MyDownloader::Progress OnProgress() {
    return [this](uint64_t n, const MyAsset&) { seen_.progress.push_back(n); };
  }
  // Shares the events list with Done(), so a test can check which of the two came first.
  MyDownloader::Record OnRecord() {
    return [this](const MyAsset& a) { seen_.events.push_back("record:" + a.Name); };
  }

  // Frames with a short real pause each, until pred holds (bounded).
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 5000) {
    // The predicate is tested before each frame, so no further frame runs once it holds. 5000
    // frames take at least 5 s of real time and, at 0.5 s each, 2500 s of game time. That is why
    // tests not about stalling pass kNoStall, which would need 2,000,000 such frames.
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      engine::Runtime::Instance().Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }
  // Waits in real time only: no frame runs and no report is drained, so the test decides when the
  // callbacks happen. After 10000 waits of at least 1 ms it gives up and returns false if a worker
  // is still running.
  static bool WaitWorkers() {
    for (int i = 0; i < 10000 && MyDownloader::RunningWorkers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return MyDownloader::RunningWorkers() == 0;
  }
  fs::path Down(const std::string& name) const { return base_ / "down" / name; }

  engine::ManualClock* clock_ = nullptr;
  fs::path base_;
  std::unique_ptr<ContentServer> server_;
  Host* host_ = nullptr;
  Seen seen_;
};

// Frame-stepped tests that are not about the stall rule give it a fail time far beyond the run:
// each frame advances the manual clock by 0.5 s, and a slow (sanitizer) run must not stall out.
constexpr float kNoStall = 1e6f;

// ---- frame-stepped ---------------------------------------------------------------------------

TEST_F(DownloaderTest, FrameSteppedSuccessCarriesTheNoCacheQuery) {
  // Served, delivered and compared in memory: without a folder argument StartDownload hands the
  // whole body to the callback.
  auto bytes = Bytes(50000, 3);
  MyAsset a = Serve("ui.main.kpak", bytes);
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), OnProgress(), a, kNoStall));
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"done:50000"});
  EXPECT_EQ(seen_.body, bytes);
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_TRUE(std::is_sorted(seen_.progress.begin(), seen_.progress.end()));
  auto log = server_->Requests();
  // Exactly one request also shows that the download was not silently repeated.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/1/ui.main.kpak");
  // Must come before the checks below: it makes substr and begin() + 2 valid, and a bare "p="
  // would pass all_of with no digit at all.
  ASSERT_GT(log[0].query.size(), 2u);
  EXPECT_EQ(log[0].query.substr(0, 2), "p=");
  EXPECT_TRUE(std::all_of(log[0].query.begin() + 2, log[0].query.end(), ::isdigit)) << log[0].query;
}

TEST_F(DownloaderTest, FrameSteppedErrorReportsFailureBeforeTheErrorLine) {
  engine::LogCapture capture;
  // Starts as true so that the test fails if the callback does not run and overwrite it.
  bool lineBeforeCallback = true;
  auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
    seen_.events.push_back(bytes ? "done" : "fail");
    lineBeforeCallback = capture.Contains("资源更新失败");
  };
  // Nothing was served under this name, so the server answers 404.
  std::string url = server_->BaseUrl() + "1/missing.kpak";
  host_->StartRoutine(MyDownloader::StartDownload(url, done, nullptr, MyAsset(1, "missing.kpak"), kNoStall));
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
  EXPECT_FALSE(lineBeforeCallback);
  // RunUntil runs no frame after the one that delivered the event, so the line has to be written
  // in that same frame, just after the callback. The digits after "?p=" are left out because they
  // are not fixed.
  EXPECT_TRUE(capture.Contains("资源更新失败：HTTP error 404  url:" + url + "?p=", engine::LogLevel::Error));
}

TEST_F(DownloaderTest, FrameSteppedShortBodyFails) {
  MyAsset a = Serve("da.table.kpak", Bytes(20000, 9));
  // The list promises 20000 bytes and the body ends after 5000; the cut transfer must count as a
  // failure and not as a short success.
  server_->SetFault("/1/da.table.kpak", ContentFault{.truncateAt = 5000});
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), nullptr, a, kNoStall));
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
}

TEST_F(DownloaderTest, FrameSteppedBodyLongerThanTheListedSizeFails) {
  MyAsset a = Serve("ef.fire.kpak", Bytes(30000, 2));
  // The digest still fits the 30000 bytes served, so only the listed size can make this download
  // fail.
  a.FileBytes = 1000;
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), nullptr, a, kNoStall));
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
}

TEST_F(DownloaderTest, FrameSteppedStallFailsAfterTwentySecondsOfGameTime) {
  MyAsset a = Serve("sc.map1.kpak", Bytes(1000, 1));
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  auto& rt = engine::Runtime::Instance();
  rt.Frame();  // a first frame so the frame time is the clock's step
  double started = engine::Time::timeAsDouble();
  double failedAt = -1;
  // Takes the game time inside the callback, so the measured span ends in the frame that reported
  // the failure.
  auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
    seen_.events.push_back(bytes ? "done" : "fail");
    failedAt = engine::Time::timeAsDouble();
  };
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), done, nullptr, a, 20.0f));
  // Nothing arrives however long the real wait: only game time counts.
  for (int i = 0; i < 38; ++i) rt.Frame();
  // 38 frames are 19 s of game time, one second short of the limit, so a failure here would be too
  // early.
  EXPECT_TRUE(seen_.events.empty());
  // Up to four more frames bring the total to 42, or 21 s, which passes the 20 s limit.
  for (int i = 0; i < 4 && seen_.events.empty(); ++i) rt.Frame();
  ASSERT_EQ(seen_.events, std::vector<std::string>{"fail"});
  // Time moves in steps of 0.5 s, so the failure can be seen up to one step off the limit; 1e-6
  // absorbs rounding.
  EXPECT_NEAR(failedAt - started, 20.0, 0.5 + 1e-6);
  server_->ReleaseStalls();
}

// In a fast run (frames flat out, time-outs waiting for real time too) a stall fails only once
// the same span of wall-clock time has passed as well, however much game time went by.
TEST_F(DownloaderTest, FastRunStallAlsoWaitsForRealTime) {
  MyAsset a = Serve("sc.map2.kpak", Bytes(1000, 1));
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  clock_->SetTimeoutsWaitForRealTime(true);
  auto& rt = engine::Runtime::Instance();
  rt.Frame();
  // Taken before the routine starts, so the measured real time cannot come out shorter than the
  // routine's own wait.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration failedAfter{};
  auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
    seen_.events.push_back(bytes ? "done" : "fail");
    failedAfter = std::chrono::steady_clock::now() - start;
  };
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), done, nullptr, a, 1.0f));
  for (int i = 0; i < 20; ++i) rt.Frame();  // 10 s of game time, ten times the window
  // On a slow machine the 20 frames alone may take close to the 1 s window, and a failure would
  // then be legitimate. The check is made only when less than 900 ms have gone by.
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(900)) {
    EXPECT_TRUE(seen_.events.empty());
  }
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
  // 10 ms below the full second leaves room for small differences between the two time
  // measurements.
  EXPECT_GE(failedAfter, std::chrono::milliseconds(990));
  server_->ReleaseStalls();
}

// A completion that throws is called a second time with null, so one download can call its
// callback twice. The text of the exception ends up in the log at error level.
TEST_F(DownloaderTest, FrameSteppedThrowingConsumerSeesAFailureNext) {
  MyAsset a = Serve("lu.logic.kpak", Bytes(100, 4));
  engine::LogCapture capture;
  auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
    seen_.events.push_back(bytes ? "bytes" : "fail");
    if (bytes) throw std::runtime_error("broken list");
  };
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), done, nullptr, a, kNoStall));
  // Waits for two events, because the first one arrives before the throw.
  ASSERT_TRUE(RunUntil([&] { return seen_.events.size() >= 2; }));
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"bytes", "fail"}));
  EXPECT_TRUE(capture.Contains("broken list", engine::LogLevel::Error));
}

// ---- frame-stepped, straight into the download root --------------------------------------------

std::vector<std::string> LeftoverTemps(const fs::path& dir) {
  // Looks for ".~" anywhere in the name, in this folder only and not below it. The names are
  // returned instead of a count, as one test goes on to ask for the size of such a file.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.find(".~") != std::string::npos) out.push_back(n);
  }
  return out;
}

TEST_F(DownloaderTest, FileModePlacesACheckedFileAndReportsTheMarker) {
  auto bytes = Bytes(700000, 6);
  MyAsset a = Serve("ui.Bag.kpak", bytes);  // upper-case letters are part of plain names
  // The unnamed stream is closed at the end of this statement, so "old" is on disk before the
  // download begins and the test covers replacing a file.
  std::ofstream(Down("ui.Bag.kpak"), std::ios::binary) << "old";
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), OnProgress(), a, kNoStall, (base_ / "down").string()));
  ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
  // With a folder as last argument the body goes to disk and the callback gets a single byte,
  // hence "done:1" for a file of 700000 bytes.
  EXPECT_EQ(seen_.events, std::vector<std::string>{"done:1"});
  EXPECT_EQ(ReadAll(Down("ui.Bag.kpak")), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(LeftoverTemps(base_ / "down").empty());
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_TRUE(std::is_sorted(seen_.progress.begin(), seen_.progress.end()));
  auto log = server_->Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query.substr(0, 2), "p=");
}

// Each case must give one failure, its own log line and an untouched old file.
TEST_F(DownloaderTest, FileModeFailuresKeepThePreviousFile) {
  struct Case {
    const char* name;
    ContentFault fault;
    int sizeDelta;  // added to the listed FileBytes
    bool badMd5;
    bool missing;
    // Part of the expected log line. It tells a transfer that broke off from one that ended but
    // did not pass the check of the file.
    const char* line;
  };
  // The two size cases fail at different points. With 20000 bytes served, a listed 20001 is
  // noticed only by the check after the body has ended, while a listed 19999 is exceeded during
  // the transfer and gives "Body too large".
  const Case cases[] = {
      {"wrong bytes", ContentFault{.wrongBytes = true}, 0, false, false, "下载文件校验失败：ob.hero.kpak"},
      {"md5 in the list", ContentFault{}, 0, true, false, "下载文件校验失败：ob.hero.kpak"},
      {"listed size larger", ContentFault{}, 1, false, false, "下载文件校验失败：ob.hero.kpak"},
      {"listed size smaller", ContentFault{}, -1, false, false, "资源更新失败：Body too large"},
      {"short body", ContentFault{.truncateAt = 1000}, 0, false, false, "资源更新失败："},
      {"server fault", ContentFault{.failFirst = 1}, 0, false, false, "资源更新失败：HTTP error 500"},
      {"not found", ContentFault{}, 0, false, true, "资源更新失败：HTTP error 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.Clear();
    // Faults stay on the server between passes, so the previous case has to be cleared before the
    // next one is set.
    server_->ClearFaults();
    std::ofstream(Down("ob.hero.kpak"), std::ios::binary) << "old good version";
    auto bytes = Bytes(20000, 5);
    MyAsset a = Serve("ob.hero.kpak", bytes);
    // Has to follow Serve, which puts the file there.
    if (c.missing) server_->RemoveFile("/1/ob.hero.kpak");
    // Goes through int so that a delta of -1 gives 19999 without unsigned wrap-around.
    a.FileBytes = static_cast<uint32_t>(static_cast<int>(a.FileBytes) + c.sizeDelta);
    if (c.badMd5) a.MD5Code = std::string(32, '0');
    server_->SetFault("/1/ob.hero.kpak", c.fault);
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check below; three cases expect the same text.
    engine::LogCapture log;
    host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), nullptr, a, kNoStall, (base_ / "down").string()));
    ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
    EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_EQ(ReadAll(Down("ob.hero.kpak")), "old good version");
    // The transfer thread removes the temporary file (it may do so just after the report).
    ASSERT_TRUE(RunUntil([&] { return LeftoverTemps(base_ / "down").empty(); }));
  }
}

// The stall rule with a server that stops in the middle of the body: the failure comes 20 s of
// game time after the last progress, however long the transfer ran before.
TEST_F(DownloaderTest, ServerStoppingMidBodyFailsTwentySecondsOfGameTimeAfterTheLastProgress) {
  MyAsset a = Serve("sc.map3.kpak", Bytes(200000, 8));
  server_->SetFault("/1/sc.map3.kpak", ContentFault{.stallAt = 120000});
  auto& rt = engine::Runtime::Instance();
  rt.Frame();
  double lastRise = -1, failedAt = -1;
  uint64_t lastBytes = 0;
  auto progress = [&](uint64_t n, const MyAsset&) {
    // Only a rising count moves the reference time. A repeated call with the same count is no
    // progress and must not push the expected failure later.
    if (n > lastBytes) lastRise = engine::Time::timeAsDouble();
    lastBytes = n;
  };
  auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
    seen_.events.push_back(bytes ? "done" : "fail");
    failedAt = engine::Time::timeAsDouble();
  };
  // Short frames while the bytes arrive, so that a slow (sanitizer) run cannot stall out early.
  clock_->SetStep(0.005);
  host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), done, progress, a, 20.0f, (base_ / "down").string()));
  // Also stops on an early failure, so the next line reports the wrong byte count at once instead
  // of after 5000 frames.
  ASSERT_TRUE(RunUntil([&] { return lastBytes == 120000 || !seen_.events.empty(); }));
  ASSERT_EQ(lastBytes, 120000u);
  EXPECT_TRUE(seen_.events.empty());
  // No more bytes come: only game time counts from here (each frame is 0.5 s).
  clock_->SetStep(0.5);
  // 100 frames are 50 s of game time, well past the 20 s limit; the loop normally ends after about
  // 40.
  for (int i = 0; i < 100 && seen_.events.empty(); ++i) rt.Frame();
  ASSERT_EQ(seen_.events, std::vector<std::string>{"fail"});
  EXPECT_NEAR(failedAt - lastRise, 20.0, 0.5 + 1e-6);
  // No older file existed here, so a part of the body placed under the final name would show up.
  EXPECT_FALSE(fs::exists(Down("sc.map3.kpak")));
  ASSERT_TRUE(RunUntil([&] { return LeftoverTemps(base_ / "down").empty(); }));
  server_->ReleaseStalls();
}

// ---- background workers ----------------------------------------------------------------------

TEST_F(DownloaderTest, BackgroundSuccessWritesTheFileThenReportsCompletionAndRecord) {
  auto bytes = Bytes(300000, 7);
  MyAsset a = Serve("te.icons.kpak", bytes);
  // The number after the time-out is the pass. The same number has to be given to RunReports for
  // these callbacks to run.
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), OnProgress(), a, 20.0f, 1, OnRecord()));
  ASSERT_TRUE(WaitWorkers());
  EXPECT_TRUE(seen_.events.empty());  // nothing runs before the main thread drains the queue
  MyDownloader::RunReports(1);
  // The completion comes before the record, so whoever writes the record can rely on the file
  // being in place.
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"done:1", "record:te.icons.kpak"}));
  EXPECT_EQ(ReadAll(Down("te.icons.kpak")), std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(fs::exists(Down(std::string("te.icons.kpak") + MyDownloader::kTempSuffix)));
  // A finished worker must leave the list of running downloads, as its name would otherwise still
  // look busy.
  EXPECT_TRUE(MyDownloader::NowBgDownloadFileInfo().empty());
  auto log = server_->Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "");  // background workers use the URL unchanged
}

struct BadCase {
  const char* name;
  ContentFault fault;
  int sizeDelta;  // added to the announced FileBytes
  bool missing;
};

// The background counterpart of the file-mode failures. The record callback is passed in each case
// and must stay silent.
TEST_F(DownloaderTest, BackgroundFailuresKeepThePreviousFileAndRemoveOnlyTheTemp) {
  const BadCase cases[] = {
      {"wrong bytes", ContentFault{.wrongBytes = true}, 0, false},
      {"short body", ContentFault{.truncateAt = 1000}, 0, false},
      {"size mismatch", ContentFault{}, 1, false},
      {"server fault", ContentFault{.failFirst = 1}, 0, false},
      {"not found", ContentFault{}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.Clear();
    server_->ClearFaults();
    std::ofstream(Down("ob.hero.kpak"), std::ios::binary) << "old good version";
    auto bytes = Bytes(20000, 5);
    MyAsset a = Serve("ob.hero.kpak", bytes);
    if (c.missing) server_->RemoveFile("/1/ob.hero.kpak");
    // Adds 0 or 1: the mismatch case announces 20001 bytes for a body of 20000.
    a.FileBytes += c.sizeDelta;
    server_->SetFault("/1/ob.hero.kpak", c.fault);
    ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1, OnRecord()));
    ASSERT_TRUE(WaitWorkers());
    MyDownloader::RunReports(1);
    EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(ReadAll(Down("ob.hero.kpak")), "old good version");
    // Checked at once and without polling: the worker has to delete its temporary file before it
    // stops counting as running.
    EXPECT_FALSE(fs::exists(Down(std::string("ob.hero.kpak") + MyDownloader::kTempSuffix)));
  }
}

TEST_F(DownloaderTest, StopAllDownloadAbortsEveryWorkerWithoutReports) {
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  for (const char* name : {"a.kpak", "b.kpak", "c.kpak"}) {
    // An old file under each name shows that a stopped worker does not touch its target.
    std::ofstream(Down(name)) << "old";
    MyAsset a = Serve(name, Bytes(5000, 1));
    ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), OnProgress(), a, 20.0f, 1, OnRecord()));
  }
  EXPECT_EQ(MyDownloader::NowBgDownloadFileInfo().size(), 3u);
  // Waits until the server is answering all three requests, so that the stop hits workers in the
  // middle of a transfer and not before they connect.
  for (int i = 0; i < 5000 && server_->ActiveResponses() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  MyDownloader::StopAllDownload();
  // The list is empty as soon as the stop returns, even though the threads may still be ending;
  // WaitWorkers comes only after this.
  EXPECT_TRUE(MyDownloader::NowBgDownloadFileInfo().empty());
  ASSERT_TRUE(WaitWorkers());
  EXPECT_EQ(MyDownloader::RunReports(0), 0u);
  EXPECT_TRUE(seen_.events.empty());
  for (const char* name : {"a.kpak", "b.kpak", "c.kpak"}) {
    EXPECT_EQ(ReadAll(Down(name)), "old");
    EXPECT_FALSE(fs::exists(Down(std::string(name) + MyDownloader::kTempSuffix)));
  }
}

TEST_F(DownloaderTest, StopDownloadEndsOnlyThatWorker) {
  server_->SetFault("/1/slow.kpak", ContentFault{.stallAfterHeaders = true});
  MyAsset slow = Serve("slow.kpak", Bytes(5000, 1));
  MyAsset fast = Serve("fast.kpak", Bytes(5000, 2));
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(slow), Done(), nullptr, slow, 20.0f, 1));
  // Stopping goes by file name, not by URL. The worker may not have connected yet, so the stop has
  // to work at that stage too.
  MyDownloader::StopDownload("slow.kpak");
  MyDownloader::StopDownload("unknown.kpak");  // nothing registered: nothing happens
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(fast), Done(), nullptr, fast, 20.0f, 1));
  ASSERT_TRUE(WaitWorkers());
  MyDownloader::RunReports(1);
  // Both downloads share one callback, so a report from the stopped one would appear as a second
  // event.
  EXPECT_EQ(seen_.events, std::vector<std::string>{"done:1"});
  EXPECT_FALSE(fs::exists(Down("slow.kpak")));
}

TEST_F(DownloaderTest, SecondWorkerForTheSameFileIsRefused) {
  // The stall keeps the first worker alive, so its name is still taken when the second call comes.
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  MyAsset a = Serve("dup.kpak", Bytes(100, 1));
  EXPECT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1));
  EXPECT_FALSE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1));
  EXPECT_EQ(MyDownloader::RunningWorkers(), 1u);
  MyAsset bad = a;
  // The name becomes a path below the download root, and "../" would lead out of it. The call is
  // refused although the URL itself is valid.
  bad.Name = "../settings.db";
  EXPECT_FALSE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, bad, 20.0f, 1));
  // Ends the stalled worker without waiting for its time-out. TearDown calls Shutdown again, so a
  // second call has to be harmless.
  MyDownloader::Shutdown();
  EXPECT_EQ(MyDownloader::RunningWorkers(), 0u);
  EXPECT_EQ(MyDownloader::RunReports(0), 0u);
}

TEST_F(DownloaderTest, ReportsOfAnEarlierPassAreDropped) {
  MyAsset a = Serve("p1.kpak", Bytes(100, 1));
  MyAsset b = Serve("p2.kpak", Bytes(100, 2));
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1, OnRecord()));
  ASSERT_TRUE(WaitWorkers());
  // Belongs to pass 2, while the reports of the first file are still queued under pass 1.
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(b), Done(), nullptr, b, 20.0f, 2, OnRecord()));
  ASSERT_TRUE(WaitWorkers());
  // A completion and a record count as one report each. Four are queued, the two of pass 1 are
  // dropped and the count is 2.
  EXPECT_EQ(MyDownloader::RunReports(2), 2u);
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"done:1", "record:p2.kpak"}));
}

TEST_F(DownloaderTest, BackgroundStallFailsAtThePlatformReadTimeout) {
  engine::HttpDefaults d = engine::HttpDefaults::Get();
  // The background worker takes its stall limit from these defaults. The 20 s passed below cannot
  // end it here, as no frame runs and the manual clock stands still.
  d.lowSpeedTimeSeconds = 1;
  engine::HttpDefaults::Set(d);
  server_->SetFault("*", ContentFault{.stallAfterHeaders = true});
  MyAsset a = Serve("stall.kpak", Bytes(100, 1));
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1));
  ASSERT_TRUE(WaitWorkers());
  MyDownloader::RunReports(1);
  EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
}

// The cap, measured on a worker clock that only moves when the worker sleeps: the bytes sent
// per second of that clock stay within one read of the cap.
TEST_F(DownloaderTest, SpeedCapLimitsBytesPerSecondOfTheWorkerClock) {
  // Time moves only when the worker sleeps, so the result does not depend on the speed of the
  // machine. The lock is there because the worker calls these functions from its own thread.
  struct FakeClock {
    std::mutex m;
    double t = 0;
    int sleeps = 0;
  };
  // Both functions hold a share of the clock, so it stays alive for as long as they are installed,
  // even past the end of this test.
  auto fake = std::make_shared<FakeClock>();
  MyDownloader::SetWorkerClock({[fake] {
                                  std::lock_guard<std::mutex> l(fake->m);
                                  return fake->t;
                                },
                                [fake](double s) {
                                  std::lock_guard<std::mutex> l(fake->m);
                                  fake->t += s;
                                  ++fake->sleeps;
                                }});
  const int cap = 40960;
  // Replaces the very high cap from SetUp, and has to be set before the worker starts.
  MyDownloader::SetMaxSpeed(cap);
  const size_t total = 200000;
  MyAsset a = Serve("capped.kpak", Bytes(total, 3));
  ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), OnProgress(), a, 20.0f, 1));
  ASSERT_TRUE(WaitWorkers());
  MyDownloader::RunReports(1);
  EXPECT_EQ(seen_.events, std::vector<std::string>{"done:1"});
  double elapsed = fake->t;
  // 200000 bytes at 40960 per second take about 4.88 s. The lower bound leaves out one read,
  // because the worker need not sleep for the last one.
  EXPECT_GE(elapsed, static_cast<double>(total - MyDownloader::kReadSize) / cap);
  // The upper bound is about 4.98 s: the exact time plus 0.1 s for one sleep too many, and a
  // little for rounding.
  EXPECT_LE(elapsed, static_cast<double>(total) / cap + 0.1 + 1e-9);
  // Progress reports come about every 200 ms of that clock, rising.
  EXPECT_GE(seen_.progress.size(), static_cast<size_t>(elapsed / 0.3));
  // The count check above divides by 0.3 and not 0.2 to leave slack: 4.88 s asks for at least 16
  // reports where about 24 are expected.
  EXPECT_TRUE(std::is_sorted(seen_.progress.begin(), seen_.progress.end()));
}

TEST_F(DownloaderTest, SetMaxSpeed) {
  // Negative values become 1024, while 0 is kept as it is and does not fall under that minimum.
  const std::pair<int, int> cases[] = {{-5, 1024}, {2048000, 2048000}, {0, 0}, {-1, 1024}};
  for (auto [in, out] : cases) {
    MyDownloader::SetMaxSpeed(in);
    EXPECT_EQ(MyDownloader::max_speed(), out) << in;
  }
}

// ---- file helpers -----------------------------------------------------------------------------

TEST_F(DownloaderTest, PlainFileNames) {
  // Upper-case letters, digits, dots, underscores and hyphens are accepted, and a name needs no
  // extension.
  for (const char* good : {"ui.main.kpak", "a", "da_table-2.kpak", "0.9", "UI.kpak", "ob.Boss_01.KPAK"})
    EXPECT_TRUE(MyDownloader::IsPlainFileName(good)) << good;
  // Besides path parts, drive letters and spaces, two names made only of accepted characters are
  // refused, so a check of the character set alone would not pass this test. "a..b" shows that two
  // dots in a row are refused inside a name as well.
  for (const char* bad : {"", ".", "..", "a/b.kpak", "../x", "a..b", "/abs.kpak", "C:x.kpak", "a b", "a\\b",
                          "KEY_DOWN-LIST", "CAN_DOWNLOAD_NO_WIFI", "~x"})
    EXPECT_FALSE(MyDownloader::IsPlainFileName(bad)) << bad;
  // Made of a valid letter, so only the length of 256 can be the reason for the refusal.
  EXPECT_FALSE(MyDownloader::IsPlainFileName(std::string(256, 'a')));
}

TEST_F(DownloaderTest, SaveFileSafelyReplacesAndSweepRemovesStaleTemps) {
  std::string root = (base_ / "down").string();
  std::string error;
  ASSERT_TRUE(MyDownloader::SaveFileSafely(root, "x.kpak", {'n', 'e', 'w'}, &error)) << error;
  EXPECT_EQ(ReadAll(Down("x.kpak")), "new");
  // The same name check guards direct saves, and the reason for a refusal comes back through the
  // error string.
  EXPECT_FALSE(MyDownloader::SaveFileSafely(root, "../x.kpak", {'b'}, &error));
  EXPECT_NE(error, "");
  std::ofstream(Down(std::string("x.kpak") + MyDownloader::kTempSuffix)) << "stale";
  std::ofstream(Down(std::string("y.kpak") + MyDownloader::kSaveSuffix)) << "stale";
  // Both suffixes are swept, the one for downloads and the one for saves, while the finished
  // x.kpak next to them stays.
  EXPECT_EQ(MyDownloader::SweepTempFiles(root), 2u);
  EXPECT_EQ(ReadAll(Down("x.kpak")), "new");
  // A folder that does not exist counts as nothing to remove and is no error.
  EXPECT_EQ(MyDownloader::SweepTempFiles((base_ / "nowhere").string()), 0u);
}

TEST_F(DownloaderTest, MyAssetPathAndJson) {
  MyAsset a(12, "ui.bag.kpak", 77);
  a.MD5Code = "ABC";
  a.Flag = 1;
  EXPECT_EQ(a.Path(), "12/ui.bag.kpak");
  nlohmann::json j = a;
  EXPECT_EQ(j["Version"], 12);
  EXPECT_EQ(j["FileBytes"], 77);
  // FileBytes and MD5Code are absent on purpose: an entry without them must still load, with a
  // size of 0.
  auto b = nlohmann::json::parse(R"({"Version":3,"Name":"n.kpak","Flag":2})").get<MyAsset>();
  EXPECT_EQ(b.Version, 3);
  EXPECT_EQ(b.Name, "n.kpak");
  EXPECT_EQ(b.Flag, 2);
  EXPECT_EQ(b.FileBytes, 0u);
}

}  // namespace

#include "content/ContentRequest.h"

namespace {

TEST_F(DownloaderTest, ContentRequestFactoryRunsOnTheHttpLayer) {
  server_->SetFile("/app_info.json", "{\"a\":1}");
  MyDownloader::InstallContentRequestFactory();
  auto req = VelGame::ContentRequests::Get(server_->BaseUrl() + "app_info.json");
  // Taken out again before the first ASSERT, which could leave the test early and keep the static
  // factory installed for later tests. The request already created has to finish without it.
  VelGame::ContentRequests::SetFactory(nullptr);
  ASSERT_TRUE(req);
  // The request completes only while frames run, so the loop has to drive them.
  ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->error(), "");
  EXPECT_EQ(req->text(), "{\"a\":1}");
}

}  // namespace

// ---- durability and hashing as the body streams ------------------------------------------------

// Every fsync(2) and rename(2) of this test program, with the paths they touch, in call order
// while recording is on: these definitions are the ones the client's code reaches; they note the
// call and pass it on to the kernel.
namespace {
std::mutex g_syncMutex;
std::vector<std::string> g_syncEvents;  // guarded by g_syncMutex
// Atomic because transfer threads read it while the test thread switches it.
std::atomic<bool> g_recordSync{false};

// Does nothing while recording is off, so the other tests add no events and do not take the lock.
void NoteSync(std::string event) {
  if (!g_recordSync.load()) return;
  std::lock_guard<std::mutex> lock(g_syncMutex);
  g_syncEvents.push_back(std::move(event));
}
// Returns a copy made under the lock, so the caller can walk it while other threads go on adding
// events.
std::vector<std::string> SyncEvents() {
  std::lock_guard<std::mutex> lock(g_syncMutex);
  return g_syncEvents;
}
void StartSyncRecording() {
  {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    g_syncEvents.clear();
  }
  // Switched on only after the list is empty, so that events of an earlier pass cannot mix with
  // the new ones.
  g_recordSync.store(true);
}
}  // namespace

// Finds the path through the link that Linux keeps for each open descriptor; "?" stands for one
// that cannot be read. The event is noted before the flush, so the list shows the order in which
// calls began. The raw system call is needed because calling fsync here would call this function
// again.
extern "C" int fsync(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  // readlink adds no terminating zero, so the string above all depends on the returned length n.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  NoteSync("fsync " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?")));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

// With AT_FDCWD for both folders renameat acts just like rename, and it is used because some
// architectures have no separate rename call. Paths are noted as the caller gave them, without
// resolving links.
extern "C" int rename(const char* from, const char* to) noexcept {
  NoteSync(std::string("rename ") + from + " " + to);
  return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace {

// A downloaded file reaches the device before anyone hears of it: the temporary file is flushed,
// renamed over the target and the folder flushed, all before the completion that records it, so
// a power cut cannot leave a recorded file empty. Both the start-up form (straight into the
// download root) and the background worker.
TEST_F(DownloaderTest, AFileIsFlushedRenamedAndItsFolderFlushedBeforeItIsReported) {
  // The kernel reports descriptor paths with symbolic links resolved, so the folder has to be
  // resolved as well or the fsync events would not match.
  const std::string folder = fs::canonical(base_ / "down").string();
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "start-up");
    seen_.Clear();
    const std::string name = background ? "bg.sync.kpak" : "fg.sync.kpak";
    MyAsset a = Serve(name, Bytes(1500000, 3));
    std::vector<std::string> atReport;
    auto done = [&](const std::vector<uint8_t>* bytes, const MyAsset&) {
      seen_.events.push_back(bytes ? "done" : "fail");
      // Copies the events at the moment of the report, so a flush that came after it would be
      // missing from the list and fail the test.
      atReport = SyncEvents();
    };
    StartSyncRecording();
    if (background) {
      ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), done, nullptr, a, 20.0f, 1, OnRecord()));
      ASSERT_TRUE(WaitWorkers());
      MyDownloader::RunReports(1);
    } else {
      host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), done, nullptr, a, kNoStall, (base_ / "down").string()));
      ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
    }
    g_recordSync.store(false);
    ASSERT_EQ(seen_.events.front(), "done");

    // The calls about this file, in order: fsync of the temporary file, its rename over the
    // target, fsync of the folder.
    std::vector<std::string> mine;
    // Keeps events that contain the file name, which covers the temporary file as its name
    // includes the final one. The folder has to match as a whole, since its path also begins the
    // path of each file in it.
    for (const auto& e : atReport)
      if (e.find(name) != std::string::npos || e == "fsync " + folder) mine.push_back(e);
    ASSERT_EQ(mine.size(), 3u) << ::testing::PrintToString(atReport);
    const std::string renamePrefix = "rename ";
    ASSERT_EQ(mine[1].compare(0, renamePrefix.size(), renamePrefix), 0) << mine[1];
    // Cuts out the source path between the prefix and the next space. In "rename /t/a.tmp /t/a"
    // the prefix is 7 long and the next space is at 15, which leaves the 8 characters "/t/a.tmp".
    // The paths must not contain spaces.
    const std::string from = mine[1].substr(renamePrefix.size(), mine[1].find(' ', renamePrefix.size()) - renamePrefix.size());
    EXPECT_EQ(mine[1], "rename " + from + " " + (base_ / "down").string() + "/" + name);
    // Equal names would mean that the body was written straight over the old file.
    EXPECT_NE(fs::path(from).filename().string(), name);
    // The temporary file has to be in the target's own folder: a rename replaces the target in one
    // step only within one file system.
    EXPECT_EQ(mine[0], "fsync " + folder + "/" + fs::path(from).filename().string());
    EXPECT_EQ(mine[2], "fsync " + folder);
    EXPECT_EQ(ReadAll(Down(name)).size(), 1500000u);
  }
}

// Bodies of several hashing chunks: the digest is made beside the transfer as the bytes stream
// in. Whole bodies are placed; a flipped byte in any chunk fails the check and keeps the old file.
TEST_F(DownloaderTest, LargeBodiesAreHashedAsTheyStream) {
  struct Case {
    size_t size;
    bool background;
    bool flip;
  };
  // The sizes lie one byte below, exactly at and one byte above 1 MiB, where a mistake in
  // splitting the body would show, and at 3.5 MiB, or 3670016. Both download forms run with whole
  // and with damaged bodies.
  const Case cases[] = {
      {(1u << 20) - 1, false, false}, {1u << 20, false, false},     {(1u << 20) + 1, false, false},
      {3670016, false, false},        {3670016, false, true},       {3670016, true, false},
      {3670016, true, true},          {(1u << 20) + 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.background ? " background" : " start-up") + (c.flip ? " flipped" : ""));
    seen_.Clear();
    server_->ClearFaults();
    std::ofstream(Down("ob.big.kpak"), std::ios::binary) << "old";
    auto bytes = Bytes(c.size, 9);
    // The digest in the entry is made from the true bytes, so a byte changed by the server can
    // only be noticed by hashing what arrived.
    MyAsset a = Serve("ob.big.kpak", bytes);
    if (c.flip) server_->SetFault("/1/ob.big.kpak", ContentFault{.wrongBytes = true});
    if (c.background) {
      ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1, nullptr));
      ASSERT_TRUE(WaitWorkers());
      MyDownloader::RunReports(1);
    } else {
      host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), nullptr, a, kNoStall, (base_ / "down").string()));
      ASSERT_TRUE(RunUntil([&] { return !seen_.events.empty(); }));
    }
    EXPECT_EQ(seen_.events, std::vector<std::string>{c.flip ? "fail" : "done:1"});
    EXPECT_EQ(ReadAll(Down("ob.big.kpak")), c.flip ? std::string("old") : std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(RunUntil([&] { return LeftoverTemps(base_ / "down").empty(); }));
  }
}

// A transfer given up in the middle of a large body (the stall rule for a start-up file, a stop
// for a background one) while its digest is still being made: no report of a file, no file, no
// temporary file left.
TEST_F(DownloaderTest, ALargeBodyGivenUpMidStreamLeavesNothing) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "background" : "start-up");
    seen_.Clear();
    server_->ClearFaults();
    // 4 MiB in total, with the server stopping at 2621440 bytes, which is 2.5 MiB and so not at a
    // whole MiB.
    MyAsset a = Serve("sc.big.kpak", Bytes(4u << 20, 4));
    server_->SetFault("/1/sc.big.kpak", ContentFault{.stallAt = 2621440});
    auto tempSize = [&] {
      for (const std::string& n : LeftoverTemps(base_ / "down")) {
        // The transfer thread may remove the file between the listing and the size query; the
        // error code turns that into a skipped entry instead of an exception.
        std::error_code ec;
        const auto size = fs::file_size(base_ / "down" / n, ec);
        if (!ec) return static_cast<uint64_t>(size);
      }
      return uint64_t{0};
    };
    // Set again in each pass, because the start-up pass leaves the step at 0.5 s.
    clock_->SetStep(0.005);
    if (background) {
      ASSERT_TRUE(MyDownloader::DownloadBackground(UrlOf(a), Done(), nullptr, a, 20.0f, 1, nullptr));
    } else {
      host_->StartRoutine(MyDownloader::StartDownload(UrlOf(a), Done(), nullptr, a, 20.0f, (base_ / "down").string()));
    }
    // Waits for the size on disk, so the transfer is known to have written what the server sent
    // and to be waiting for more when it is given up.
    ASSERT_TRUE(RunUntil([&] { return tempSize() == 2621440u; }));
    if (background) {
      MyDownloader::StopDownload("sc.big.kpak");
      ASSERT_TRUE(WaitWorkers());
      // A worker that was stopped reports nothing, not even a failure; the stalled start-up
      // download below does report one.
      EXPECT_EQ(MyDownloader::RunReports(1), 0u);
      EXPECT_TRUE(seen_.events.empty());
    } else {
      clock_->SetStep(0.5);
      for (int i = 0; i < 100 && seen_.events.empty(); ++i) engine::Runtime::Instance().Frame();
      EXPECT_EQ(seen_.events, std::vector<std::string>{"fail"});
    }
    EXPECT_FALSE(fs::exists(Down("sc.big.kpak")));
    // Polled, because the transfer thread may delete its temporary file shortly after the failure
    // was reported.
    ASSERT_TRUE(RunUntil([&] { return LeftoverTemps(base_ / "down").empty(); }));
    server_->ReleaseStalls();
  }
}

}  // namespace
