// Local notifications and the voice facade on the real client: the start-up installs the phone's
// notification plug-in (the stand-in) where the notification manager finds it, and the scripts
// drive both managers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "engine/LocalNotifications.h"
#include "engine/SceneObject.h"
#include "platform/NotificationManager.h"
#include "platform/VoiceManager.h"
#include "support/ClientFixture.h"

namespace {

using test_support::Trace;
using Clock = std::chrono::system_clock;

// Drives the notification and voice managers by script on a started client, then checks what
// reaches the scheduling service and which JSON records come back. Notification tests send code
// through Try, which turns a raised script error into text, and then inspect the service object
// directly. Voice tests define a ChatController whose SDKResponse traces its argument, so that
// Answers can parse each record. Both fixtures read the shared Trace list, so it has to be cleared
// between steps or old lines would be taken for new ones.
class NotificationTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Set before StartClient so that start-up code already sees the test's time. The lambda reads
    // the field at each call, so assigning `now` would move the clock.
    engine::LocalNotificationService::SetClock([this] { return now; });
    ASSERT_NE(StartClient(), nullptr);
    manager = VelGame::Manager::NotificationMgr();
    ASSERT_NE(manager, nullptr);
  }
  // Looks the object up afresh on each call, so it gives null, not a stale pointer, once the
  // object has been destroyed.
  engine::LocalNotificationService* Service() const {
    engine::SceneObject* obj = engine::SceneObject::Find("NotificationManager");
    return obj ? obj->GetComponent<engine::LocalNotificationService>() : nullptr;
  }
  // Runs the script and gives "ok" or the error text.
  std::string Try(const std::string& code) {
    // pcall keeps a raised error inside the chunk, so TraceLine still runs and there is a last
    // line to read. The code must be complete statements: a syntax error would stop the whole
    // chunk from compiling, before pcall could catch anything.
    Run("local ok, e = pcall(function() " + code + " end) TraceLine(ok and 'ok' or tostring(e))");
    std::string r = Trace().back();
    Trace().clear();
    return r;
  }
  // 24 * 365 * 50 = 438000 hours after the epoch, in December 2019. Being fixed, it lets delivery
  // times be compared exactly.
  Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 50));
  VelGame::NotificationManager* manager = nullptr;
};

// The delivery time follows from nextTriggerSecond, not from the calendar fields: with the clock
// in 2019 and a date in 2026, the notification is still due at now + 3600 s.
constexpr const char* kTime = R"({"year":2026,"month":5,"day":1,"hour":8,"min":30,"sec":0,"nextTriggerSecond":3600})";

TEST_F(NotificationTest, RealStartUpInstallsTheServiceAndInitRegistersTheOneChannel) {
  engine::LocalNotificationService* service = Service();
  ASSERT_NE(service, nullptr);
  // The assert sits inside the script, so a false return from Init would arrive here as error text
  // instead of "ok".
  EXPECT_EQ(Try("assert(VelGame.Manager.NotificationMgr:Init() == true)"), "ok");
  EXPECT_EQ(manager->m_notification.Get(), service);
  ASSERT_EQ(service->channels().size(), 1u);
  const engine::NotificationChannel& c = service->channels()[0];
  EXPECT_EQ(c.id, "game_channel0");
  EXPECT_EQ(c.name, "Default");
  EXPECT_EQ(c.description, "Generic notifications");
  EXPECT_TRUE(c.showsBadge);
  EXPECT_FALSE(c.showsLights);
  EXPECT_TRUE(c.vibrates);
  EXPECT_FALSE(c.highPriority);
  EXPECT_EQ(static_cast<int>(c.style), 4);
  EXPECT_EQ(static_cast<int>(c.privacy), 1);
  EXPECT_EQ(service->cancelAllCount(), 1);  // what an earlier process scheduled is cleared
  EXPECT_EQ(Try("assert(VelGame.NotificationManager.ChannelId == 'game_channel0')"), "ok");
}

TEST_F(NotificationTest, RegisterSchedulesTwiceUnderOneIdAnHourAheadAndMarksTheSecondForRescheduling) {
  // _Register raises "not initialised" without a service, so this has to come first.
  ASSERT_TRUE(manager->InitService());
  ASSERT_EQ(Try(std::string("VelGame.Manager.NotificationMgr:_Register(0, 'come back', '") + kTime + "', false)"), "ok");
  engine::LocalNotificationService* service = Service();
  ASSERT_EQ(service->scheduleLog().size(), 2u);  // the double schedule shows in the record
  EXPECT_EQ(service->scheduleLog()[0].id, 1);
  EXPECT_EQ(service->scheduleLog()[1].id, 1);
  // The log keeps both calls while the pending list holds a single entry for id 1, the one from
  // the second call, as its reschedule flag shows.
  ASSERT_EQ(service->pending().size(), 1u);
  const engine::PendingNotification& p = service->pending()[0];
  EXPECT_TRUE(p.reschedule);
  EXPECT_EQ(p.notification.title, "");
  EXPECT_EQ(p.notification.body, "come back");
  EXPECT_EQ(p.notification.channelId, "game_channel0");
  EXPECT_EQ(p.notification.deliveryTime, now + std::chrono::hours(1));

  ASSERT_EQ(Try(std::string("VelGame.Manager.NotificationMgr:_Register(0, 'again', '") + kTime + "', true)"), "ok");
  ASSERT_EQ(service->pending().size(), 2u);
  EXPECT_EQ(service->pending()[1].notification.id, 2);  // ids run on from 1

  // The argument is an id, not a position: removing 1 leaves the entry with id 2, which moves to
  // index 0.
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:Unregister(1)"), "ok");
  ASSERT_EQ(service->pending().size(), 1u);
  EXPECT_EQ(service->pending()[0].notification.id, 2);
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:ClearAll()"), "ok");
  EXPECT_TRUE(service->pending().empty());
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:Dispose()"), "ok");
  // Dispose switches the component off but does not destroy it, so the pointer taken earlier can
  // still be read.
  EXPECT_FALSE(service->enabled());
}

TEST_F(NotificationTest, ArgumentErrorsReachTheScriptAndScheduleNothing) {
  ASSERT_TRUE(manager->InitService());
  struct Case {
    std::string content, time, needle;
  } cases[] = {
      {"", kTime, "content"},
      {"", "", "content"},
      {"hi", "", "timeStamp"},
      {"hi", "not json", "timeStamp"},
      {"hi", R"({"year":2026,"month":2,"day":29,"nextTriggerSecond":1})", "date"},  // not a leap year
      {"hi", R"({"year":2026,"month":13,"day":1})", "date"},
      {"hi", R"({"year":2026,"month":4,"day":31})", "date"},
      {"hi", R"({"year":2026,"month":1,"day":1,"hour":24})", "date"},
      {"hi", R"({"year":2026,"month":1,"day":1,"nextTriggerSecond":"60"})", "nextTriggerSecond"},
      {"hi", R"({"year":2026,"month":1,"day":1,"nextTriggerSecond":99999999999})", "nextTriggerSecond"},
  };
  // dump() gives a double-quoted literal with inner quotes escaped, which Lua reads back as the
  // same text, so JSON can be passed as an argument. The second case, with both arguments empty,
  // shows that the content is checked before the time.
  for (const Case& c : cases) {
    std::string err = Try("VelGame.Manager.NotificationMgr:_Register(0, " + nlohmann::json(c.content).dump() + ", " +
                          nlohmann::json(c.time).dump() + ", false)");
    // A call that wrongly succeeded would give "ok", which contains none of the needles, so it
    // fails here too.
    EXPECT_NE(err.find(c.needle), std::string::npos) << c.content << " / " << c.time << " -> " << err;
  }
  // The log is checked, not the pending list, so a notification scheduled and then removed would
  // also be noticed.
  EXPECT_TRUE(Service()->scheduleLog().empty());
  // A leap day does exist.
  EXPECT_EQ(Try(R"(VelGame.Manager.NotificationMgr:_Register(0, "hi", '{"year":2028,"month":2,"day":29}', false))"), "ok");
}

TEST_F(NotificationTest, WithoutTheServiceInitFailsRegisterRaisesAndTheOthersDoNothing) {
  // Destroyed at once and before Init, so the manager has no service to find.
  engine::DestroyImmediate(engine::SceneObject::Find("NotificationManager"));
  EXPECT_EQ(Try("assert(VelGame.Manager.NotificationMgr:Init() == false)"), "ok");
  EXPECT_NE(Try(std::string("VelGame.Manager.NotificationMgr:_Register(0, 'x', '") + kTime + "', false)").find("not initialised"),
            std::string::npos);
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:Unregister(3)"), "ok");
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:ClearAll()"), "ok");
  EXPECT_EQ(Try("VelGame.Manager.NotificationMgr:Dispose()"), "ok");
}

// ---- voice facade

class VoiceTest : public test_support::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_NE(StartClient(), nullptr);
    // The client was started without scripts, so the test supplies the table that receives the
    // answers.
    Run("ChatController = { SDKResponse = function(s) TraceLine(s) end }");
    Trace().clear();
  }
  // Gives the records of this one call in order; an empty vector means that the script was not
  // called back. A traced line that is not JSON makes parse throw.
  std::vector<nlohmann::json> Answers(const std::string& call) {
    Trace().clear();
    Run("VelGame.Manager.VoiceMgr:" + call);
    std::vector<nlohmann::json> out;
    for (const auto& t : Trace()) out.push_back(nlohmann::json::parse(t));
    return out;
  }
};

// An empty list expects silence. For example, PlayRecordVoice answers 11 for an empty path and
// nothing for 'a.amr', and DownloadVoiceFile answers 15 when either argument is empty.
TEST_F(VoiceTest, EveryOperationAnswersItsFixedRecords) {
  struct Case {
    std::string call;
    std::vector<int> codes;
  } cases[] = {
      {"StartRecord()", {}},
      {"CancleRecordVoice()", {}},
      {"Login2Kelto('{}')", {}},
      {"LogOutKelto()", {4}},
      {"PlayRecordVoice('')", {11}},
      {"PlayRecordVoice('a.amr')", {}},
      {"StopPlayRecordVoice()", {}},
      {"AnalyzeVoice('g7', '')", {9}},
      {"AnalyzeVoice('g7', 'f.amr')", {}},
      {"UploadVoiceFile('')", {7}},
      {"UploadVoiceFile('f.amr')", {}},
      {"DownloadVoiceFile('http://x/v', '')", {15}},
      {"DownloadVoiceFile('', 'id')", {15}},
      {"DownloadVoiceFile('http://x/v', 'id')", {}},
      {"InitSDK(1, 0, 1)", {0}},
      {"StopPlayRecordVoice()", {}},  // no operation logs in
  };
  // The cases share one client and run in order, so those above InitSDK run before it, and the
  // state read after the loop is the one it left.
  for (const Case& c : cases) {
    std::vector<int> codes;
    for (const auto& a : Answers(c.call)) codes.push_back(a["Code"].get<int>());
    EXPECT_EQ(codes, c.codes) << c.call;
  }
  EXPECT_EQ(VelGame::Manager::VoiceMgr()->sdkInitState, 1u);
  EXPECT_EQ(Answers("AnalyzeVoice('g7', '')")[0]["fileId"], "g7");
  EXPECT_EQ(Answers("UploadVoiceFile('')")[0]["percent"], 100);
}

TEST_F(VoiceTest, StopRecordAnswersRecordUploadAnalyseWithEveryMemberInOrder) {
  // Only a range is fixed for voiceTime, so repeating gives a value outside 1 to 29 more chances
  // to show.
  for (int round = 0; round < 20; ++round) {
    std::vector<nlohmann::json> a = Answers("StopRecord()");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0]["Code"], 5);
    EXPECT_EQ(a[1]["Code"], 7);
    EXPECT_EQ(a[2]["Code"], 9);
    int t = a[0]["voiceTime"].get<int>();
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 29);
    EXPECT_EQ(a[1]["percent"], 100);
    EXPECT_EQ(a[2]["voiceTime"], 0);
  }
  Trace().clear();
  Run("VelGame.Manager.VoiceMgr:LogOutKelto()");
  ASSERT_EQ(Trace().size(), 1u);
  // Compared as raw text because nlohmann::json sorts object keys by default, so a parsed record
  // could not show the member order.
  EXPECT_EQ(Trace()[0],
            R"({"Code":4,"msg":"","playerName":"","playerID":"","speechTxt":"","voiceTime":0,"voiceFilePath":"",)"
            R"("voiceFileUrl":"","fileId":"","percent":0})");
}

}  // namespace
