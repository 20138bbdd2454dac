// The SDK bridge: the Android SDK object over the activity stand-in, native messages to the
// scripts, the start-up permission wait with the real managers, and token-free logs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include <string>
#include <vector>

#include "../core/test_startup_fakes.h"
#include "app/Wiring.h"
#include "core/LOG.h"
#include "core/Main.h"
#include "engine/AndroidBridge.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/lua/Binders.h"
#include "engine/lua/LuaState.h"
#include "platform/BaseSDK.h"
#include "platform/SDKCallback.h"
#include "platform/SDKManager.h"

using startup_fakes::Trace;
using VelGame::Manager;

namespace {

constexpr const char* kSecret = "tok-9f8e7d6c5b4a";

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    startup_fakes::ResetAll();
    VelGame::RegisterAllManagers();
    // Goes in after the real managers, under the Lua name, so that it takes the script manager's
    // place and script calls end up in the trace.
    startup_fakes::RegisterFake<startup_fakes::FakeLua>(Manager::Name::Lua);  // the scripts
  }
  // Managers, activity handlers and the trace are process-wide, so they are reset after each test
  // as well as before it.
  void TearDown() override { startup_fakes::ResetAll(); }
  static void Frames(int n) { engine::Runtime::Instance().RunFrames(n); }
  // Runs no frame itself: the SDK manager can be used on return, but a test must call Frames
  // before it looks for script calls.
  static VelGame::SDKManager* StartUp() {
    engine::SceneObject::Create("Main")->AddComponent<Main>();
    return Manager::SDKMgr();
  }
  static size_t CountCalls(const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test; a true result
    // adds 1.
    for (auto& t : Trace()) n += t.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(SdkTest, StartUpMakesAnAndroidSdkAndOneReceiver) {
  VelGame::SDKManager* mgr = StartUp();
  ASSERT_NE(mgr, nullptr);
  ASSERT_NE(mgr->sdk, nullptr);
  // The manager holds the SDK through a base type, so the cast is what proves that the Android one
  // was made.
  auto* android = dynamic_cast<VelGame::AndroidSDK*>(mgr->sdk.get());
  ASSERT_NE(android, nullptr);
  EXPECT_NE(android->jo, nullptr);
  engine::SceneObject* receiver = engine::SceneObject::Find("SDK_CALL_BACK");
  ASSERT_NE(receiver, nullptr);
  // Messages find their receiver by object name, so it has to outlive a scene change.
  EXPECT_TRUE(receiver->keptAcrossLoads());
  VelGame::SDKCallback::Init();  // a second call changes nothing
  EXPECT_EQ(engine::SceneObject::Find("SDK_CALL_BACK"), receiver);
  EXPECT_EQ(VelGame::SDKCallback::Instance(), receiver->GetComponent<VelGame::SDKCallback>());
  Frames(1);
  EXPECT_EQ(CountCalls("script:sdk.init()"), 1u);
}

TEST_F(SdkTest, NativeMessagesReachTheScriptsInALaterFrameUnchanged) {
  StartUp();
  // Lets the start-up finish, so that its own script calls are cleared away before the message is
  // sent.
  Frames(3);
  Trace().clear();
  const std::string data = R"({"token":"tok-9f8e7d6c5b4a","n":1})";
  // The data is itself JSON but travels as a string member, so its quotes are escaped here and
  // must come out unescaped in the script call. The extra member is not passed on.
  const std::string msg = nlohmann::json({{"func", "login"}, {"data", data}, {"extra", 5}}).dump();
  engine::AndroidBridge::SendNativeMessage("SDK_CALL_BACK", "CallTarn", msg);
  EXPECT_TRUE(Trace().empty());  // not at once
  Frames(1);
  ASSERT_EQ(Trace().size(), 1u);
  EXPECT_EQ(Trace()[0], "script:sdk.call('login','" + data + "')");
  // Posted from another thread: still delivered on the main thread, in the next frame.
  Trace().clear();
  std::thread poster([] {
    engine::AndroidBridge::SendNativeMessage("SDK_CALL_BACK", "CallTarn", R"({"func":"bg","data":"d"})");
  });
  // Joined before the check, so the message has certainly been posted; an empty trace then shows
  // that it was queued, not run on the posting thread.
  poster.join();
  EXPECT_TRUE(Trace().empty());
  Frames(1);
  EXPECT_EQ(Trace(), std::vector<std::string>{"script:sdk.call('bg','d')"});
  // Another method name on the receiver object is not CallTarn: dropped with a warning.
  engine::LogCapture capture;
  engine::AndroidBridge::SendNativeMessage("SDK_CALL_BACK", "Other", "{}");
  Frames(1);
  // The one line left is the 'bg' call from before; the dropped message added none.
  EXPECT_EQ(Trace().size(), 1u);
  EXPECT_TRUE(capture.Contains("no receiver of Other", engine::LogLevel::Warning));
}

// A missing member becomes nil, while an empty string stays ''. JSON that is not an object, and
// text that does not parse, are dropped with an error. The cut-off case carries the secret because
// a parser's error text can quote its input, which must not reach the log.
TEST_F(SdkTest, CallbackTextsTable) {
  StartUp();
  Frames(3);
  struct Case {
    std::string json;
    std::string expected;  // "" = dropped
  };
  const Case cases[] = {
      {R"({"func":"pay"})", "script:sdk.call('pay',nil)"},
      {R"({})", "script:sdk.call(nil,nil)"},
      {R"({"func":"a","data":""})", "script:sdk.call('a','')"},
      {R"([1,2])", ""},
      {std::string("{\"func\":\"x\",\"data\":\"") + kSecret, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Trace().clear();
    engine::LogCapture capture;
    // Called directly, not through the message queue, so the result can be checked without running
    // a frame.
    VelGame::SDKCallback::Instance()->CallTarn(c.json);
    if (c.expected.empty()) {
      EXPECT_TRUE(Trace().empty()) << c.json;
      EXPECT_TRUE(capture.Contains("SDK callback dropped", engine::LogLevel::Error)) << c.json;
      EXPECT_FALSE(capture.Contains(kSecret)) << c.json;
    } else {
      EXPECT_EQ(Trace(), std::vector<std::string>{c.expected});
    }
  }
}

TEST_F(SdkTest, OutgoingCallsReachTheActivityAndLogNoContent) {
  VelGame::AndroidSDK sdk;
  std::string received;
  // Captures `received` by reference, so the handler may only run while this test's locals are
  // alive.
  engine::AndroidBridge::SetHandler("getInfo", [&](const std::string& arg) {
    received = arg;
    return std::string(R"({"ok":1})");
  });
  engine::AndroidBridge::SetHandler("login", [](const std::string&) { return std::string(); });
  const std::string json = std::string(R"({"token":")") + kSecret + "\"}";
  engine::LogCapture capture;
  EXPECT_EQ(sdk.InvokeSDK("getInfo", json), R"({"ok":1})");
  EXPECT_EQ(received, json);
  sdk.CallSDK("login", json);
  auto calls = engine::AndroidBridge::Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "getInfo");
  EXPECT_TRUE(calls[0].wantsResult);
  EXPECT_EQ(calls[1].method, "login");
  EXPECT_EQ(calls[1].argument, json);
  EXPECT_FALSE(calls[1].wantsResult);
  // Only the size of the argument is logged: 10 characters before the token, 16 in it and 2 after
  // it make 28 bytes.
  EXPECT_TRUE(capture.Contains("Call SDK CS:login  (" + std::to_string(json.size()) + " bytes)"));
  EXPECT_TRUE(capture.Contains("My Call SDK CS:login"));
  EXPECT_TRUE(capture.Contains("Invoke SDK CS:getInfo"));
  EXPECT_FALSE(capture.Contains(kSecret));
  EXPECT_EQ(capture.Count("AndroidSDK Error:"), 0u);
}

// Covers a method without a handler and one that throws. In both, InvokeSDK gives an empty string
// and the error goes to the log, so the caller sees no exception.
TEST_F(SdkTest, FailingActivityCallsAreLoggedAndSwallowed) {
  VelGame::AndroidSDK sdk;
  engine::AndroidBridge::SetMethodThrows("boom", "java.lang.IllegalStateException: broken");
  engine::LogCapture capture;
  EXPECT_EQ(sdk.InvokeSDK("missing", "{}"), "");
  EXPECT_EQ(capture.Count("AndroidSDK Error:"), 1u);
  EXPECT_TRUE(capture.Contains("NoSuchMethodError", engine::LogLevel::Error));
  sdk.CallSDK("boom", "{}");
  EXPECT_EQ(sdk.InvokeSDK("boom", "{}"), "");
  // One line from CallSDK and one from InvokeSDK; the earlier NoSuchMethodError line does not
  // match this longer text.
  EXPECT_EQ(capture.Count("AndroidSDK Error:java.lang.IllegalStateException: broken"), 2u);
  // With the error switch off nothing is written.
  VelHelper::LOG::SetUseError(false);
  // A second capture, opened here, starts empty, so the errors logged above do not count.
  engine::LogCapture quiet;
  sdk.CallSDK("missing", "{}");
  EXPECT_EQ(quiet.Entries().size(), 0u);
}

TEST_F(SdkTest, MissingOrThrowingActivityLookup) {
  struct Case {
    bool missing;
    std::string throws;
    std::string line;
  };
  const Case cases[] = {{true, "", "Android SDK Init Faild"},
                        {false, "java.lang.ClassNotFoundException: player", "New AndroidSDK Error:java.lang.ClassNotFoundException: player"}};
  for (const Case& c : cases) {
    // Clears the handlers and failure settings of the previous round, so it has to come before
    // this round's settings.
    engine::AndroidBridge::ResetForTests();
    engine::AndroidBridge::SetActivityMissing(c.missing);
    engine::AndroidBridge::SetLookupThrows(c.throws);
    // Would answer "x" if a call got through, so the empty result below shows that none did.
    engine::AndroidBridge::SetHandler("m", [](const std::string&) { return std::string("x"); });
    engine::LogCapture capture;
    // The activity lookup happens in the constructor, so the failure settings and the capture must
    // be in place by now.
    VelGame::AndroidSDK sdk;
    EXPECT_EQ(sdk.jo, nullptr);
    EXPECT_TRUE(capture.Contains(c.line, engine::LogLevel::Error)) << c.line;
    EXPECT_EQ(sdk.InvokeSDK("m", "{}"), "");
    sdk.CallSDK("m", "{}");
    // The leading "]:" leaves out the "New AndroidSDK Error:" line of the second case; without it
    // that case would count 3 instead of 2.
    EXPECT_EQ(capture.Count("]:AndroidSDK Error:"), 2u);
    EXPECT_TRUE(engine::AndroidBridge::Calls().empty());
  }
}

TEST_F(SdkTest, PermissionWaitUntilTheScriptsClearAFlag) {
  // sdk.init asks for a permission; the native answer arrives later and the scripts (here:
  // the handler of sdk.call) clear IsRequestPermission.
  startup_fakes::FakeLua::onCall = [](const std::string& call) {
    auto* mgr = Manager::SDKMgr();
    // Waiting needs both flags set: NeedPermission begins the wait, and clearing
    // IsRequestPermission ends it while NeedPermission stays true.
    if (call == "sdk.init()") mgr->sdk->NeedPermission = true;
    if (call.rfind("sdk.call('permission'", 0) == 0) mgr->sdk->IsRequestPermission = false;
  };
  StartUp();
  // More frames than an unhindered start-up needs, which is over after two, so still starting up
  // here is due to the wait.
  Frames(6);
  EXPECT_EQ(CountCalls("script:sdk.init()"), 1u);
  EXPECT_TRUE(Manager::SDKMgr()->sdk->IsWaitingPermission());
  EXPECT_TRUE(Manager::GameMgr()->IsStartingUp());  // the start-up routine waits
  // The answer arrives at the start of the next frame; the routine goes on in that frame.
  engine::AndroidBridge::SendNativeMessage("SDK_CALL_BACK", "CallTarn", R"({"func":"permission","data":"1"})");
  Frames(1);
  EXPECT_FALSE(Manager::SDKMgr()->sdk->IsWaitingPermission());
  EXPECT_FALSE(Manager::GameMgr()->IsStartingUp());
}

TEST_F(SdkTest, NoWaitWithDefaultFlagsAndReplacedSdkGetsLaterMessages) {
  StartUp();
  Frames(2);
  EXPECT_FALSE(Manager::GameMgr()->IsStartingUp());  // went on at once in frame 3
  // Overriding CallTarn shows that the receiver looks up the manager's current sdk on delivery and
  // does not keep the one from the start-up.
  struct Recording : MySDK {
    std::vector<std::string> got;
    void CallTarn(const std::string& json) override { got.push_back(json); }
  };
  auto replacement = std::make_shared<Recording>();
  Manager::SDKMgr()->sdk = replacement;
  engine::AndroidBridge::SendNativeMessage("SDK_CALL_BACK", "CallTarn", R"({"func":"f"})");
  engine::AndroidBridge::SendNativeMessage("NOBODY", "CallTarn", "{}");
  // Opened after both messages are sent and still in time, since an unknown object name is
  // reported only when the frame delivers the message.
  engine::LogCapture capture;
  Frames(1);
  EXPECT_EQ(replacement->got, std::vector<std::string>{R"({"func":"f"})"});
  EXPECT_TRUE(capture.Contains("native message dropped: no object named NOBODY", engine::LogLevel::Warning));
}

TEST_F(SdkTest, ScriptsSeeTheFrameAndTheSdkBridge) {
  StartUp();
  Frames(3);
  // A separate, real VM bound to the same managers, so what its script sets can be read back from
  // C++ below.
  auto state = engine::lua::LuaState::Create();
  engine::lua::RunBinders(state->L());
  state->DoString(R"(
    local m = VelGame.Manager.SDKMgr
    assert(m ~= nil, "SDKMgr")
    assert(not m.sdk:IsWaitingPermission())
    m.sdk.NeedPermission = true
    assert(m.sdk:IsWaitingPermission())
    assert(m.sdk:InvokeSDK("nothing", "{}") == "")
    local mine = MySDK.New()
    mine.IsRequestPermission = false
    m.sdk = mine
    assert(ConstCMD.UPDATE_OVER == 10005 and ConstCMD.AppStart == 1)
    assert(VelGame.Manager.Name.Head == 16 and VelGame.Manager.Name.Game == 0)
    assert(VelGame.Manager.Name.GetName(7) == "SDK")
    assert(VelGame.Manager.LuaMgr == nil)  -- the scripts' manager here is a stand-in
    VelGame.Manager.GameMgr.UpdateSuccess = true
  )", "bind-test");
  auto* mgr = Manager::SDKMgr();
  // The script put its own MySDK in place of the Android one; the cast and the cleared flag show
  // that the manager now holds that object.
  ASSERT_NE(dynamic_cast<MySDK*>(mgr->sdk.get()), nullptr);
  EXPECT_FALSE(mgr->sdk->IsRequestPermission);
  EXPECT_TRUE(Manager::GameMgr()->UpdateSuccess);
  state->Close();
}

}  // namespace
