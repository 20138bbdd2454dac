// The network manager without a server: body header, queue order and splitting, script errors,
// heartbeat, ping bookkeeping, offline notices, the queue bound and the setters.
#include <asio.hpp>

#include <chrono>
#include <stdexcept>

#include "client_config.h"
#include "netmgr_test_fixture.h"

using namespace VelGame;
using netmgr_test::RecordingScripts;
using Bytes = std::vector<uint8_t>;

namespace {

class NetMgr : public netmgr_test::NetManagerFixture {};

TEST(NetMgrBody, GetBytesBuildsBothHeaderForms) {
  struct Case {
    bool crc;
    size_t payload;
  } cases[] = {{false, 0}, {false, 3}, {false, 300}, {true, 0}, {true, 3}, {true, 300}};
  for (const auto& c : cases) {
    Bytes payload(c.payload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
    const Bytes b = MsgBuffer::GetBytes(7, 9, 11, payload, c.crc);
    const size_t head = c.crc ? 17 : 9;
    SCOPED_TRACE(std::to_string(head) + "+" + std::to_string(c.payload));
    ASSERT_EQ(b.size(), head + c.payload);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 9);
    EXPECT_EQ(b[head - 3], 11);
    EXPECT_EQ(size_t(b[head - 2]) | size_t(b[head - 1]) << 8, c.payload);
    for (size_t i = 2; i < head - 3; ++i) EXPECT_EQ(b[i], 0) << i;  // sequence (and CRC fields)
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), b.begin() + long(head)));
  }
}

TEST_F(NetMgr, EventsComeBeforeMessagesAndBodiesAreSplit) {
  // Queued from a socket-like thread, all before the step.
  std::thread producer([&] {
    net->AddEvent(EventInfo("OnConnected", 1));
    net->EnqueueMsg(MsgInfo(Bytes{5, 1, 0, 0, 0, 0, 42, 0}));                 // 8 bytes: type, no payload
    net->AddEvent(EventInfo("ConnectError", 2));
    net->EnqueueMsg(MsgInfo(Bytes{5, 2, 0, 0, 0, 0, 43, 0, 0}));              // length 0
    Bytes shortBody(13, 0);
    shortBody[0] = 5, shortBody[1] = 3, shortBody[6] = 44, shortBody[7] = 10;  // 9 + 10 > 13
    net->EnqueueMsg(MsgInfo(shortBody));
    Bytes padded(20, 0);
    padded[0] = 5, padded[1] = 4, padded[6] = 45, padded[7] = 10;
    for (int i = 9; i < 15; ++i) padded[size_t(i)] = uint8_t(i);
    net->EnqueueMsg(MsgInfo(padded));
  });
  producer.join();
  engine::LogCapture log;
  Steps(1);
  ASSERT_EQ(RecordingScripts::Names(),
            (std::vector<std::string>{"Network.OnConnected", "Network.ConnectError", "Network.OnMessage",
                                      "Network.OnMessage", "Network.OnMessage", "Network.OnMessage"}));
  const auto& c = RecordingScripts::calls;
  EXPECT_EQ(c[0].Int(0), 1);
  EXPECT_EQ(c[1].Int(0), 2);
  struct Expect {
    int param, type;
    bool payload;
  } expect[] = {{1, 42, false}, {2, 43, false}, {3, 44, false}, {4, 45, true}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& m = c[2 + i];
    EXPECT_EQ(m.Int(0), 5);
    EXPECT_EQ(m.Int(1), expect[i].param);
    EXPECT_EQ(m.Int(2), expect[i].type);
    EXPECT_EQ(m.args.size(), expect[i].payload ? 4u : 3u) << i;
    EXPECT_EQ(m.thread, mainThread);
  }
  // The 10-byte payload of the 20-byte body ends in frame padding.
  EXPECT_EQ(c[5].Str(3), std::string("\x09\x0a\x0b\x0c\x0d\x0e\0\0\0\0", 10));
  EXPECT_EQ(log.Count("protobuff 解析失败：5,3,44"), 1u);
  Steps(1);
  EXPECT_EQ(RecordingScripts::calls.size(), 6u);
}

TEST_F(NetMgr, ScriptErrorLeavesTheRestOfTheQueueForTheNextStep) {
  net->StartHeartbeat();
  net->AddEvent(EventInfo("OnConnected", 2));
  for (uint8_t p = 1; p <= 3; ++p) net->EnqueueMsg(MsgInfo(Bytes{9, p, 0, 0, 0, 0, 0, 0, 0}));
  int failures = 1;
  RecordingScripts::onCall = [&](const netmgr_test::ScriptCall& call) {
    if (call.fn == "Network.OnMessage" && call.Int(1) == 2 && failures-- > 0) throw std::runtime_error("script error");
  };
  engine::LogCapture log;
  Steps(1);
  EXPECT_EQ(RecordingScripts::Names(),
            (std::vector<std::string>{"Network.OnConnected", "Network.OnMessage", "Network.OnMessage"}));
  EXPECT_TRUE(log.Contains("script error", engine::LogLevel::Error));
  EXPECT_EQ(net->QueuedMessages(), 1u);
  EXPECT_EQ(net->HeartbeatTime(), 0.0f);  // not advanced in the failed step
  Steps(1);
  ASSERT_EQ(RecordingScripts::calls.size(), 4u);
  EXPECT_EQ(RecordingScripts::calls[3].Int(1), 3);  // the failed item is gone, the next one arrives
  EXPECT_EQ(net->QueuedMessages(), 0u);
  EXPECT_GT(net->HeartbeatTime(), 0.0f);
}

// A fast run steps 120 s of physics time in a moment; the watch then also waits for 120 s of
// wall-clock time, so a connection that is fine is not declared offline.
TEST_F(NetMgr, FastRunHeartbeatAlsoWaitsForRealTime) {
  auto clock = std::make_unique<engine::ManualClock>(0.02);
  clock->SetTimeoutsWaitForRealTime(true);
  engine::Runtime::Instance().SetClock(std::move(clock));
  const auto start = std::chrono::steady_clock::now();
  net->StartHeartbeat();
  RunUntil(engine::Time::timeAsDouble() + 150.0);
  if (std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 0u);
    EXPECT_TRUE(net->bHeartbeat());
    EXPECT_GT(net->HeartbeatTime(), 120.0f);  // the physics time is counted as before
  }
  net->EndHeartbeat();
}

TEST_F(NetMgr, HeartbeatFiresOnceJustPast120Seconds) {
  // The scripts restart the watch inside the notice: that restart is undone.
  RecordingScripts::onCall = [&](const netmgr_test::ScriptCall& call) {
    if (call.fn == "Network.OnOffline") net->StartHeartbeat();
  };
  net->StartHeartbeat();
  RunUntil(119.9);
  EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 0u);
  RunUntil(120.2);
  ASSERT_EQ(RecordingScripts::Count("Network.OnOffline"), 1u);
  EXPECT_FALSE(RecordingScripts::calls.back().Bool(0));
  EXPECT_FALSE(net->bHeartbeat());
  RunUntil(300);
  EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 1u);
  // Started again, with answers (resets from another thread) the watch stays quiet.
  net->StartHeartbeat();
  for (int i = 0; i < 30; ++i) {
    RunUntil(engine::Time::timeAsDouble() + 10);
    std::thread([&] { net->SetHeartbeat(); }).join();
  }
  EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 1u);
  EXPECT_TRUE(net->bHeartbeat());
  net->EndHeartbeat();
  EXPECT_FALSE(net->bHeartbeat());
}

TEST_F(NetMgr, OfflineNoticeRunsAtOnceOnTheMainThreadAndIsDeferredFromOthers) {
  net->StartSendPing();
  net->OnOffline(true);
  ASSERT_EQ(RecordingScripts::Names(), (std::vector<std::string>{"Network.OnOffline"}));
  EXPECT_TRUE(RecordingScripts::calls[0].Bool(0));
  EXPECT_EQ(net->PingTimerCount(), 0);
  EXPECT_FALSE(net->IsInvoking("SendPING"));

  net->StartSendPing();
  net->EnqueueMsg(MsgInfo(Bytes{9, 9}));
  std::thread([&] { net->OnOffline(false); }).join();
  EXPECT_EQ(RecordingScripts::calls.size(), 1u);  // nothing from the other thread yet
  EXPECT_TRUE(net->IsInvoking("SendPING"));
  Steps(1);
  ASSERT_EQ(RecordingScripts::Names(),
            (std::vector<std::string>{"Network.OnOffline", "Network.OnOffline", "Network.OnMessage"}));
  EXPECT_FALSE(RecordingScripts::calls[1].Bool(0));
  EXPECT_EQ(RecordingScripts::calls[1].thread, mainThread);
  EXPECT_FALSE(net->IsInvoking("SendPING"));
}

TEST_F(NetMgr, PingTimersStackAndOneStopEndsThem) {
  net->StartSendPing();
  net->StartSendPing();
  EXPECT_EQ(net->PingTimerCount(), 2);
  EXPECT_TRUE(net->IsInvoking("SendPING"));
  net->Quit();  // leaves the timer running
  EXPECT_TRUE(net->IsInvoking("SendPING"));
  net->EndSendPing();
  EXPECT_EQ(net->PingTimerCount(), 0);
  EXPECT_FALSE(net->IsInvoking("SendPING"));
}

TEST_F(NetMgr, PingTickShowsTheGrowingDelayWithoutAnswers) {
  FreezeServerClock(100000);
  struct Case {
    uint64_t lastAnswerAgo;  // ms of server time since the last answer
    uint64_t before, after;
  } cases[] = {{7000, 42, 7000}, {5000, 42, 42}, {6000, 42, 42}, {6001, 42, 6001}};
  for (const auto& c : cases) {
    auto game = net->GameNetPtr();
    game->WithLock([&] {
      Global::TimePing = c.before;
      Global::LastGetPingTime = Global::ServerTime() - c.lastAnswerAgo;
    });
    net->SendPING();  // not connected: nothing is sent, the shown delay still follows
    uint64_t shown = 0;
    game->WithLock([&] { shown = Global::TimePing; });
    EXPECT_EQ(shown, c.after) << c.lastAnswerAgo;
  }
  EXPECT_EQ(RecordingScripts::calls.size(), 0u);  // SendPING checks the connection before sending
}

TEST_F(NetMgr, ReceivedQueueIsBoundedInMessagesAndBytes) {
  EXPECT_GE(NetManager::kMaxQueuedMsgs, 10000u);          // generous by default
  EXPECT_GE(NetManager::kMaxQueuedBytes, size_t(16) << 20);
  net->SetQueueLimits(4, 100);
  engine::LogCapture log;
  EXPECT_FALSE(net->TryEnqueueMsg(MsgInfo(Bytes(101, 1))));
  EXPECT_EQ(net->QueuedMessages(), 0u);
  EXPECT_TRUE(log.Contains("received-message queue full", engine::LogLevel::Error));
  EXPECT_TRUE(net->TryEnqueueMsg(MsgInfo(Bytes(90, 1))));
  EXPECT_FALSE(net->TryEnqueueMsg(MsgInfo(Bytes(11, 1))));  // bytes
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(net->TryEnqueueMsg(MsgInfo(Bytes{9, 1})));
  EXPECT_FALSE(net->TryEnqueueMsg(MsgInfo(Bytes{9, 1})));   // messages
  EXPECT_EQ(net->QueuedMessages(), 4u);
  Steps(1);  // drained in one step, room again
  EXPECT_EQ(RecordingScripts::calls.size(), 4u);
  EXPECT_TRUE(net->TryEnqueueMsg(MsgInfo(Bytes(100, 1))));
}

TEST_F(NetMgr, SettersReachTheRightConnection) {
  auto login = net->LoginNet();
  auto game = net->GameNetPtr();
  ASSERT_TRUE(login && game);
  EXPECT_EQ(login->clientType, 1);
  EXPECT_EQ(game->clientType, 2);

  net->SetHasLogin(1, false);
  net->SetLoginFirst();
  EXPECT_EQ(login->loginkey(), Bytes(std::begin(client_config::LOGIN_FIRST_KEY), std::end(client_config::LOGIN_FIRST_KEY)));
  EXPECT_TRUE(login->bLoginRecv);
  EXPECT_TRUE(login->bLoginSend);

  net->SetHasLogin(2, false);
  EXPECT_FALSE(game->bLoginSend);
  EXPECT_TRUE(login->bLoginSend);
  net->SetHasLogin(7, true);  // any type but 1 is the game connection
  EXPECT_TRUE(game->bLoginSend);

  net->SetGatewayInitOK(0x11223344u, 1000);
  EXPECT_EQ(game->xorKey.load(), 0x11223344u);
  EXPECT_EQ(game->MsgOffset(), 1000u);
  EXPECT_TRUE(game->bGatewayInitOK);
  EXPECT_FALSE(login->bGatewayInitOK);

  game->SetHasLogin(false);
  net->SetUseGatewayServerFirstKey();
  EXPECT_EQ(game->loginkey(), Bytes(std::begin(client_config::GATEWAY_FIRST_KEY), std::end(client_config::GATEWAY_FIRST_KEY)));
  EXPECT_TRUE(game->bLoginSend);

  std::vector<int32_t> cmds{5, 300};
  net->SetMsgCrc(&cmds);
  net->SetMsgCrc(nullptr);
  EXPECT_TRUE(net->IsMsgCrc(5));
  EXPECT_FALSE(net->IsMsgCrc(6));
  EXPECT_FALSE(net->IsMsgCrc(uint8_t(300)));  // 300 is no command byte

  // Connect and Send of the manager do nothing; sends without connections are dropped.
  net->Connect("127.0.0.1", 1);
  net->Send(nullptr);
  EXPECT_FALSE(login->IsConnecting);
  net->SetLoginNet(nullptr);
  net->SetGameNet(nullptr);
  net->LoginSend(1, 1, 1, Bytes{1});
  net->GameSendNoCRC(1, 1, 1, Bytes{1});
  net->SendPING();
  net->Quit();
  EXPECT_EQ(login->sendIndex(), 0u);
  EXPECT_EQ(game->sendIndex(), 0u);
  EXPECT_TRUE(RecordingScripts::calls.empty());
}

TEST_F(NetMgr, SendsOnAnUnconnectedConnectionReportOffline) {
  net->GameSend(5, 1, 0, Bytes{1, 2, 3});
  ASSERT_EQ(RecordingScripts::Names(), (std::vector<std::string>{"Network.OnOffline"}));
  EXPECT_FALSE(RecordingScripts::calls[0].Bool(0));
  EXPECT_EQ(net->GameNetPtr()->sendIndex(), 1u);
}

// A connect that the peer refuses completes with the failure: State Error, and the scripts get
// Network.ConnectError with the connection type at the next physics step (loopback, a port
// that was just given up, so nothing listens there).
TEST_F(NetMgr, RefusedConnectReachesTheScriptsAsConnectError) {
  int port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = probe.local_endpoint().port();
  }
  for (const auto& c : {net->LoginNet(), net->GameNetPtr()}) {
    SCOPED_TRACE(int(c->clientType));
    RecordingScripts::calls.clear();
    c->Connect("127.0.0.1", port);
    ASSERT_TRUE(Eventually([&] { return net->QueuedEvents() == 1; }));
    EXPECT_FALSE(c->IsConnecting);
    EXPECT_EQ(c->State(), NetState::Error);
    EXPECT_FALSE(c->IsConnect());
    EXPECT_TRUE(RecordingScripts::calls.empty());  // nothing off the main thread
    Steps(1);
    ASSERT_EQ(RecordingScripts::Names(), (std::vector<std::string>{"Network.ConnectError"}));
    EXPECT_EQ(RecordingScripts::calls[0].Int(0), int(c->clientType));
    EXPECT_EQ(RecordingScripts::calls[0].thread, mainThread);
  }
}

}  // namespace
