/*
 * Checks how configuration reaches the game: the record codec, the file reader, the start-up
 * settings in BaseData, and the info and notice fetches. ConfigTest gives each test a scratch
 * directory as the streaming assets path, so a test writes its files there first and then calls
 * the loader that picks them up. Fetches go through a factory of FakeRequest objects; a test fills
 * in the answer between frames and runs the frame loop so that the load sees it. BaseData, LOG and
 * the factories are process-wide state, which is why tests set or reset them before each load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "content/ConfigRecords.h"
#include "content/MyFile.h"
#include "data_test_util.h"
#include "engine/Clock.h"

using namespace data_test;
using VelBase::BaseData;
using VelHelper::Helper;
using VelHelper::LOG;
using VelHelper::MyFile;
namespace rec = VelHelper::record;

namespace {

// Puts the scratch directory inside the base fixture's lifetime: base set-up runs first and base
// tear-down last. The directory name contains the test name, so tests with different names do not
// share files.
class ConfigTest : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("data_config_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same name comes back when the seed repeats, so files left by a run that ended before
    // TearDown would otherwise be read as this test's input.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // From here on the loaders look for BaseConfig.kpak, AppConfig.kpak and language.txt in this
    // directory.
    engine::Application::SetStreamingAssetsPath(dir.string());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    DataFixture::TearDown();
  }
  // Enciphers the bytes only on request, then writes them in binary mode so that no newline
  // translation can alter ciphertext or line ends. The directory has to exist already; SetUp
  // creates it.
  void WriteFile(const std::string& name, const std::string& text, bool encipher) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (encipher) bytes = Helper::EncryptDES(bytes);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteBaseConfig(const VelBase::XMLBaseConfig& cfg) { WriteFile("BaseConfig.kpak", rec::RecordToText(cfg), true); }

  // Builds a file-level record with one entry whose own ConfigID is 7. Passing 7 therefore selects
  // that entry, while another value such as 42 gives a file without a match. Type 1 occurs twice
  // in ConfigStr so that tests can see which one a lookup returns.
  static VelBase::XMLBaseConfig SampleConfig(int configId, int log) {
    VelBase::XMLBaseConfig cfg;
    cfg.ConfigID = configId;
    cfg.GameBaseVersion = "1.2.3";
    VelBase::BaseInfo a;
    a.ConfigID = 7;
    a.AppType = 2;
    a.Log = log;
    a.AppNetType = 2;
    a.PlatformRechargeType = 5;
    a.ConfigStr = {{1, "http://127.0.0.1/cfg/app.json"}, {2, "http://127.0.0.1/cfg2/app.json"}, {1, "second"}};
    a.OtherInfo = {{1, "arg"}, {199, "hollin"}};
    cfg.Config = {a};
    return cfg;
  }

  std::filesystem::path dir;
};

// ---- The record codec -------------------------------------------------------------------

TEST(RecordCodec, MissingKeysKeepDefaultsAndUnknownKeysAreIgnored) {
  // The null for Log counts like an absent key, so the field stays 0; PlatformRechargeType shows a
  // default that is not zero.
  auto info = rec::DecodeRecord<VelBase::BaseInfo>(R"({"ConfigID":3,"extra":1,"Log":null})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ConfigID, 3);
  EXPECT_EQ(info->PlatformRechargeType, 1);
  EXPECT_EQ(info->Log, 0);
  EXPECT_TRUE(info->OtherInfo.empty());
}

TEST(RecordCodec, WritesFieldsInDeclarationOrderAndRoundTrips) {
  VelBase::XMLAppConfig cfg;
  cfg.UrlList = {{1, "u1"}};
  cfg.Version.AppVesion = "9";
  std::string text = rec::RecordToText(cfg);
  // rfind with position 0 matches only at the start, so this is a prefix test. The empty NetList
  // has to appear as [] and not be dropped.
  EXPECT_EQ(text.rfind(R"({"GameType":0,"NetType":0,"GMType":0,"UrlList":[{"Type":1,"URL":"u1"}],"NetList":[],)", 0), 0u) << text;
  auto back = rec::DecodeRecord<VelBase::XMLAppConfig>(text);
  ASSERT_TRUE(back);
  // Comparing the re-encoded text covers all written fields without needing an equality operator
  // on the records.
  EXPECT_EQ(rec::RecordToText(*back), text);
}

TEST(RecordCodec, BadInputGivesNoRecordAndAKind) {
  // Blank text, including whitespace alone, is an Argument error; text that is present but
  // unusable is a Parse error. 4294967296 is 2^32 and does not fit a 32-bit integer, and 1.5 has
  // to be refused, not cut to 1. An array at the top level is no record either.
  struct Case {
    const char* text;
    rec::DecodeErrorKind kind;
  } cases[] = {
      {"", rec::DecodeErrorKind::Argument},
      {"  \n", rec::DecodeErrorKind::Argument},
      {"{", rec::DecodeErrorKind::Parse},
      {R"({"ID":"x"})", rec::DecodeErrorKind::Parse},
      {R"({"ID":4294967296})", rec::DecodeErrorKind::Parse},
      {R"({"ID":1.5})", rec::DecodeErrorKind::Parse},
      {"[1]", rec::DecodeErrorKind::Parse},
  };
  for (const Case& c : cases) {
    rec::DecodeError err;
    EXPECT_FALSE(rec::DecodeRecord<VelBase::BaseURLInfo>(c.text, &err)) << c.text;
    EXPECT_EQ(err.kind, c.kind) << c.text;
    EXPECT_FALSE(err.message.empty());
  }
  // A UTF-8 byte order mark before the JSON is skipped. The last hex escape ends at the brace,
  // which is no hex digit, so the literal holds exactly the three mark bytes.
  auto bom = rec::DecodeRecord<VelBase::BaseURLInfo>("\xEF\xBB\xBF{\"ID\":2}");
  ASSERT_TRUE(bom);
  EXPECT_EQ(bom->ID, 2);
}

// Duplicates are resolved by position: type 1 yields "a" and not the later "c", although type 8
// comes before both. A miss gives an empty string, so callers cannot tell it from an entry whose
// text is empty.
TEST(ConfigRecordsTest, FirstMatchLookupsAndVersionText) {
  VelBase::XMLAppConfig cfg;
  cfg.UrlList = {{8, "b"}, {1, "a"}, {1, "c"}};
  cfg.Version = {"show", "app"};
  EXPECT_EQ(cfg.GetURLByType(1), "a");
  EXPECT_EQ(cfg.GetURLByType(3), "");
  EXPECT_EQ(cfg.ToString(), "___Version:[show]-[app]");
  VelBase::XMLBaseConfig base;
  base.URLInfo = {{4, "x"}, {4, "y"}};
  EXPECT_EQ(base.GetURLStringByID(4), "x");
  EXPECT_EQ(base.GetURLStringByID(5), "");
}

// ---- MyFile -------------------------------------------------------------------------------

TEST_F(ConfigTest, MyFileReadsPlainAndEncipheredAndReportsMissingFiles) {
  WriteFile("plain.txt", "hello\nworld", false);
  WriteFile("secret.kpak", "ciphered", true);
  EXPECT_EQ(MyFile::LoadFileString((dir / "plain.txt").string(), false), "hello\nworld");
  EXPECT_EQ(MyFile::LoadFileString((dir / "secret.kpak").string(), true), "ciphered");
  auto reader = MyFile::LoadFile((dir / "plain.txt").string(), false);
  ASSERT_TRUE(reader);
  // value_or keeps a failed read a plain mismatch; dereferencing an empty optional would be
  // undefined. The third read returns the empty optional that marks the end.
  EXPECT_EQ(reader->ReadLine().value_or("?"), "hello");
  EXPECT_EQ(reader->ReadLine().value_or("?"), "world");
  EXPECT_FALSE(reader->ReadLine());

  std::string missing = (dir / "none.txt").string();
  // A missing file is reported by a null reader or an empty string plus a log line, so callers
  // must check for null before reading lines.
  EXPECT_EQ(MyFile::LoadFile(missing, false), nullptr);
  EXPECT_EQ(MyFile::LoadFileString(missing, false), "");
  EXPECT_TRUE(logs->Contains("File does not exist : " + missing));
}

TEST_F(ConfigTest, MyFileDecodesByteOrderMarksAndSavesEnciphered) {
  // FF FE marks little-endian UTF-16, so each letter is followed by a zero byte and the six bytes
  // decode to the two letters "ok".
  std::vector<uint8_t> utf16 = {0xFF, 0xFE, 'o', 0, 'k', 0};
  EXPECT_EQ(MyFile::LoadFileString(utf16, false), "ok");
  std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF, 'h', 'i'};
  EXPECT_EQ(MyFile::LoadFileString(utf8, false), "hi");

  std::string path = (dir / "saved.kpak").string();
  MyFile::SaveFileEncryption({'a', 'b', 'c'}, path);
  EXPECT_EQ(MyFile::LoadFileString(path, true), "abc");
  // Reading the same file without deciphering must not give the text back; otherwise a save that
  // skipped the cipher would pass.
  EXPECT_NE(MyFile::LoadFileString(path, false), "abc");
  // The parent directory does not exist, so the save cannot open its file. The failure ends in an
  // error log; an exception would fail the test here.
  MyFile::SaveFileEncryption({'x'}, (dir / "no_dir" / "f.kpak").string());
  EXPECT_TRUE(logs->Contains("SaveFileEncryption", engine::LogLevel::Error));
}

TEST_F(ConfigTest, ArchiveUrlsGoThroughTheBlockingReader) {
  std::string asked;
  // Takes the place of the real blocking read and fills in both a body and an error. The loader is
  // expected to return the bytes it got and log the error next to the URL.
  MyFile::SetUrlReader([&](const std::string& url, std::vector<uint8_t>& body, std::string& error) {
    asked = url;
    body = {'p', 'a', 'r', 't'};
    error = "broken";
  });
  EXPECT_EQ(MyFile::LoadFileString("jar:file:///app.apk!/assets/x.txt", false), "part");
  EXPECT_EQ(asked, "jar:file:///app.apk!/assets/x.txt");
  EXPECT_TRUE(logs->Contains("jar:file:///app.apk!/assets/x.txt : broken"));
  // The reader is process-wide and captures the local variable asked by reference, so it has to go
  // before this test returns.
  MyFile::SetUrlReader(nullptr);
}

// ---- BaseData -----------------------------------------------------------------------------

TEST_F(ConfigTest, BaseConfigSelectsTheEntryOfItsConfigID) {
  // The entry carries AppType 2 and AppNetType 2, which must come out as Distribute and Real
  // below.
  WriteBaseConfig(SampleConfig(7, 2));
  // Only the first line is the language, and the carriage return before the newline must not end
  // up in it.
  WriteFile("language.txt", "en\r\nignored", false);
  bool recorder = false;
  BaseData::SetAssetRecorderSwitch([&](bool on) { recorder = on; });
  BaseData::InitBaseData_();
  EXPECT_EQ(BaseData::Language, "en");
  EXPECT_EQ(BaseData::GameBaseVersion, "1.2.3");
  EXPECT_EQ(BaseData::appType, VelBase::APPType::Distribute);
  EXPECT_EQ(BaseData::appNetType, VelBase::APPNetType::Real);
  EXPECT_EQ(BaseData::PlatformRechargeType, 5);
  EXPECT_EQ(BaseData::GetURLStringByID(1), "http://127.0.0.1/cfg/app.json");
  EXPECT_EQ(BaseData::GetURLStringByID(3), "");
  EXPECT_EQ(BaseData::GetOtherInfoStringByID(1), "arg");
  EXPECT_TRUE(recorder);
  EXPECT_TRUE(BaseData::AssetRecorderRequested());
}

// The file asks for entry 42 but holds only 7. GameBaseVersion is still taken because it belongs
// to the file and not to an entry. The entry's Log value 0 would switch both logs off, so finding
// them on shows that it was not applied.
TEST_F(ConfigTest, ConfigIDWithoutAMatchKeepsDefaults) {
  WriteBaseConfig(SampleConfig(42, 0));
  BaseData::InitBaseData_();
  EXPECT_EQ(BaseData::GameBaseVersion, "1.2.3");
  EXPECT_EQ(BaseData::appType, VelBase::APPType::Development);
  EXPECT_TRUE(BaseData::baseURLList.empty());
  EXPECT_TRUE(LOG::UseLog());
  EXPECT_TRUE(LOG::UseError());
  EXPECT_TRUE(logs->Contains("未找到configID:42 的相关配置，请仔细检查", engine::LogLevel::Error));
}

TEST_F(ConfigTest, LogFieldSetsTheSwitches) {
  // Value 0 turns both switches off, 2 turns both on, and 1 and 3 leave only errors on.
  struct Case {
    int log;
    bool useLog, useError;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, false, true}};
  for (const Case& c : cases) {
    // The switches are static, so each pass starts with both on; otherwise the off state left by
    // value 0 would carry over into the next pass.
    LOG::SetUseLog(true);
    LOG::SetUseError(true);
    WriteBaseConfig(SampleConfig(7, c.log));
    BaseData::InitBaseData_();
    EXPECT_EQ(LOG::UseLog(), c.useLog) << c.log;
    EXPECT_EQ(LOG::UseError(), c.useError) << c.log;
  }
}

TEST_F(ConfigTest, MissingOrBrokenBaseConfigIsLoggedAndLeavesDefaults) {
  // A marker value: a failed read must leave the language as it was, not clear it.
  BaseData::Language = "keep";
  BaseData::InitBaseData_();
  EXPECT_TRUE(logs->Contains("读取BaseConfig失败", engine::LogLevel::Error));
  EXPECT_EQ(BaseData::Language, "keep");
  EXPECT_EQ(BaseData::GameBaseVersion, "");

  // Without this the message from the missing file would satisfy the next check too.
  logs->Clear();
  // The file deciphers to well-formed JSON, but a string in an integer field makes the record fail
  // to decode, which must end in the same message as a missing file.
  WriteFile("BaseConfig.kpak", "{\"ConfigID\": \"seven\"}", true);
  BaseData::InitBaseData_();
  EXPECT_TRUE(logs->Contains("读取BaseConfig失败", engine::LogLevel::Error));
  EXPECT_EQ(BaseData::GameBaseVersion, "");
}

// ---- Application configuration ------------------------------------------------------------

TEST_F(ConfigTest, AppConfigFromTheInstalledFileOnlyInDevelopmentBuilds) {
  VelBase::XMLAppConfig cfg;
  cfg.UrlList = {{1, "http://127.0.0.1/c/"}};
  cfg.Version = {"1.0", "2"};
  WriteFile("AppConfig.kpak", rec::RecordToText(cfg), true);
  BaseData::appType = VelBase::APPType::Development;
  dm->LoadAppConfig();
  ASSERT_TRUE(dm->appConfig);
  EXPECT_EQ(dm->appConfig->GetURLByType(1), "http://127.0.0.1/c/");
  EXPECT_EQ(dm->LuaGetAppConfig(), rec::RecordToText(cfg));

  // The file is still on disk, yet the second load has to drop the configuration read before it.
  // After LoadAppConfig callers must therefore expect a null appConfig, and the Lua getter then
  // returns an empty string.
  BaseData::appType = VelBase::APPType::Distribute;
  dm->LoadAppConfig();
  EXPECT_FALSE(dm->appConfig);
  EXPECT_EQ(dm->LuaGetAppConfig(), "");
}

// This overload takes the JSON as plain bytes, without the cipher used for the installed file.
// Absent keys keep their defaults. A decode failure is swallowed, but it also discards the
// configuration of the previous call, so a bad answer leaves appConfig null.
TEST_F(ConfigTest, AppConfigFromBytesKeepsDefaultsAndDropsParseErrors) {
  std::string json = R"({"GameType":3,"Version":{"AppVesion":"5"}})";
  dm->LoadAppConfig(std::vector<uint8_t>(json.begin(), json.end()));
  ASSERT_TRUE(dm->appConfig);
  EXPECT_EQ(dm->appConfig->GameType, 3);
  EXPECT_EQ(dm->appConfig->Version.AppVesion, "5");
  EXPECT_EQ(dm->appConfig->Loading, "");
  EXPECT_TRUE(dm->appConfig->UrlList.empty());

  std::string bad = R"({"GameType":"x"})";
  EXPECT_NO_THROW(dm->LoadAppConfig(std::vector<uint8_t>(bad.begin(), bad.end())));
  EXPECT_FALSE(dm->appConfig);
}

// ---- Application info and notices ---------------------------------------------------------

class FakeRequest : public VelGame::IContentRequest {
 public:
  // The test flips this between frames; as long as it is false the load keeps waiting until its
  // time-out.
  bool done = false;
  std::string err, body;
  // Release only leaves a trace here. The object stays alive through the shared pointers in the
  // test, so it can be inspected afterwards.
  bool released = false;
  bool isDone() const override { return done; }
  std::string error() const override { return err; }
  std::string text() const override { return body; }
  void Release() override { released = true; }
};

// Adds a recording factory: the n-th URL in urls belongs to the n-th object in requests. Both
// vectors grow only when a load really asks for a request, so their sizes count the fetches.
class AppInfoTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The info and notice addresses are derived from this type 1 entry, so it must be set before a
    // load starts.
    BaseData::baseURLList = {{1, "http://127.0.0.1/cfg/app.json"}};
    VelGame::ContentRequests::SetFactory([this](const std::string& url) {
      urls.push_back(url);
      auto r = std::make_shared<FakeRequest>();
      requests.push_back(r);
      return r;
    });
  }
  std::vector<std::string> urls;
  std::vector<std::shared_ptr<FakeRequest>> requests;
};

TEST_F(AppInfoTest, InfoAndNoticeNamesSitNextToTheConfiguration) {
  // The suffix replaces each ".json" in the text, not just the one at the end.
  EXPECT_EQ(DataManager::SiblingURL("a.json/b.json", "_info.json"), "a_info.json/b_info.json");
  dm->StartLoadAppInfo(0.1);
  dm->StartLoadAppNoticeInfo(0.1);
  EXPECT_TRUE(dm->isLoadingAppInfo);
  EXPECT_TRUE(urls.empty());  // waits the delay first
  engine::Runtime::Instance().RunSeconds(0.2);
  ASSERT_EQ(urls.size(), 2u);
  // Only the start is compared, because what follows "?p=" is not fixed by this test.
  EXPECT_EQ(urls[0].rfind("http://127.0.0.1/cfg/app_info.json?p=", 0), 0u) << urls[0];
  EXPECT_EQ(urls[1].rfind("http://127.0.0.1/cfg/app_Notice.json?p=", 0), 0u) << urls[1];
}

TEST_F(AppInfoTest, InfoArrivesAndDecidesTheSwitches) {
  // A missing answer counts as allowed, and so does an id the answer does not list, such as 99
  // below. Only an entry with CanUse 0 blocks a function.
  EXPECT_TRUE(dm->FunctionCanUseFromAppInfo(3));  // nothing arrived yet
  EXPECT_FALSE(dm->LuaGetAppInfo());
  dm->StartLoadAppInfo(0.0);
  engine::Runtime::Instance().RunFrames(2);
  ASSERT_EQ(requests.size(), 1u);
  requests[0]->body = R"({"MySwitch":[{"ID":3,"CanUse":0},{"ID":3,"CanUse":1},{"ID":4,"CanUse":1}]})";
  requests[0]->done = true;
  engine::Runtime::Instance().RunFrames(2);
  ASSERT_TRUE(dm->appInfo);
  EXPECT_FALSE(dm->isLoadingAppInfo);
  EXPECT_FALSE(dm->FunctionCanUseFromAppInfo(3));  // first entry of the id decides
  EXPECT_TRUE(dm->FunctionCanUseFromAppInfo(4));
  EXPECT_TRUE(dm->FunctionCanUseFromAppInfo(99));
  // The Lua side gets the record encoded again and not the server's text, so CanShow and Notice
  // appear with their defaults although the body had neither.
  EXPECT_EQ(dm->LuaGetAppInfo().value_or(""), R"({"MySwitch":[{"ID":3,"CanShow":0,"CanUse":0},{"ID":3,"CanShow":0,"CanUse":1},{"ID":4,"CanShow":0,"CanUse":1}],"Notice":""})");
  // Loaded once per process.
  dm->StartLoadAppInfo(0.0);
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(AppInfoTest, SilentServerTimesOutAfterFiftySeconds) {
  // The manual clock replaces real time, so the long wait passes in a few frames. The time-out has
  // to fall after frame 45 and no later than frame 55.
  engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(1.0));
  dm->StartLoadAppInfo(0.0);
  engine::Runtime::Instance().RunFrames(45);
  EXPECT_TRUE(dm->isLoadingAppInfo);
  EXPECT_FALSE(logs->Contains("Error:_LoadAppInfo timeout"));
  engine::Runtime::Instance().RunFrames(10);
  EXPECT_TRUE(logs->Contains("Error:_LoadAppInfo timeout", engine::LogLevel::Error));
  EXPECT_TRUE(requests[0]->released);
  EXPECT_FALSE(dm->LuaGetAppInfo());
  EXPECT_FALSE(dm->isLoadingAppInfo);
}

TEST_F(AppInfoTest, FailuresAreLoggedAndTheLoadCanStartAgain) {
  // Three ways to fail: a transport error logged as it stands, an empty body, and a body that does
  // not parse. The last two differ by the number in the message.
  struct Case {
    std::string err, body, line;
  } cases[] = {
      {"HTTP 404", "", "HTTP 404"},
      {"", "", "ERROR XMLAppNoticeInfo 1 :"},
      {"", "{broken", "ERROR XMLAppNoticeInfo 2 :"},
  };
  for (const Case& c : cases) {
    logs->Clear();
    // Each pass must add exactly one request. That fails if the previous failure left the loading
    // flag set, since a new load could not start.
    size_t before = requests.size();
    dm->StartLoadAppNoticeInfo(0.0);
    engine::Runtime::Instance().RunFrames(1);
    ASSERT_EQ(requests.size(), before + 1) << c.line;
    requests.back()->err = c.err;
    requests.back()->body = c.body;
    requests.back()->done = true;
    engine::Runtime::Instance().RunFrames(2);
    EXPECT_TRUE(logs->Contains(c.line, engine::LogLevel::Error)) << c.line;
    EXPECT_FALSE(dm->appNoticeInfo);
    EXPECT_FALSE(dm->isLoadingAppNoticeInfo);
  }
  dm->StartLoadAppNoticeInfo(0.0);
  engine::Runtime::Instance().RunFrames(1);
  requests.back()->body = R"({"LanguageList":[{"LanguageType":"cn","NoticeTips":[{"Num":1,"NoticName":"n","NoticContentID":"7"}]}]})";
  requests.back()->done = true;
  engine::Runtime::Instance().RunFrames(2);
  ASSERT_TRUE(dm->appNoticeInfo);
  EXPECT_EQ(dm->appNoticeInfo->LanguageList.at(0).NoticeTips.at(0).NoticName, "n");
}

TEST_F(ConfigTest, MyInitializeReadsTheConfigurationAndStartsBothFetches) {
  auto cfg = SampleConfig(7, 2);
  // The sample's AppType 2 is a Distribute build, which does not take the installed AppConfig
  // file, so the value is changed to 1.
  cfg.Config[0].AppType = 1;
  WriteBaseConfig(cfg);
  VelBase::XMLAppConfig app;
  app.Loading = "x";
  WriteFile("AppConfig.kpak", rec::RecordToText(app), true);
  std::vector<std::string> urls;
  // This test uses the plain fixture, so the addresses come from BaseConfig.kpak and not from a
  // preset list. The requests stay unfinished, because only the start of the info and notice loads
  // matters here.
  VelGame::ContentRequests::SetFactory([&](const std::string& url) {
    urls.push_back(url);
    return std::make_shared<FakeRequest>();
  });
  dm->MyInitialize();
  ASSERT_TRUE(dm->appConfig);
  EXPECT_EQ(dm->appConfig->Loading, "x");
  // Long enough to get past the delay that both loads wait before asking for a request.
  engine::Runtime::Instance().RunSeconds(0.3);
  EXPECT_EQ(urls.size(), 2u);
}

}  // namespace
