// The network manager against the dev server on loopback: the body-size table on both send
// paths, the reset keeping keys and offset, time requests answered on the game connection,
// the ping timer, and concurrent senders.
#include <atomic>

#include "core/Global.h"
#include "net/SystemMessages.h"
#include "net/netmgr_test_fixture.h"
#include "tools/devserver/DevServer.h"

using namespace VelGame;
using devserver::ClientBody;
using devserver::CipherSpec;
using devserver::CrcState;
using devserver::DevServer;
using devserver::DevSession;
using devserver::Role;
using netmgr_test::RecordingScripts;
using Bytes = std::vector<uint8_t>;

namespace {

// Used for both the server's configuration and the client's gateway setup. The two must match, or
// neither side can read what the other sends.
constexpr uint32_t kXorKey = 0x5AC3A51Eu;

class NetMgrLoopback : public netmgr_test::NetManagerFixture {
 protected:
  void SetUp() override {
    NetManagerFixture::SetUp();
    ASSERT_TRUE(server.Start());
  }
  void TearDown() override {
    // The manager goes down first, while the server is still running, so its connections are
    // closed from the client's side.
    NetManagerFixture::TearDown();
    server.Stop();
  }
  // Connects a connection of the manager and delivers its connect event to the scripts.
  std::shared_ptr<DevSession> Connect(NetClient& c, Role role, size_t index = 0) {
    // Recorded calls add up over a test, so the check compares with the count before this connect
    // and not with one.
    const size_t before = RecordingScripts::Count("Network.OnConnected");
    c.Connect("127.0.0.1", role == Role::Login ? server.LoginPort() : server.GamePort());
    // The connection is made in the background and only queues an event. The step that follows
    // hands that event to the scripts, so without the wait it could run too early and deliver
    // nothing.
    EXPECT_TRUE(Eventually([&] { return net->QueuedEvents() > 0; }));
    Steps(1);
    EXPECT_EQ(RecordingScripts::Count("Network.OnConnected"), before + 1);
    // Sessions are numbered per role in order of connection. A second connection on the same role
    // has to ask for index 1, since the closed first session keeps index 0.
    return server.WaitForSession(role, index);
  }
  // The bytes count up from 0xA0, so a shifted or truncated payload is noticed: Payload(3) is A0
  // A1 A2.
  static Bytes Payload(size_t n) {
    Bytes p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(0xA0 + i);
    return p;
  }
  DevServer server;
};

TEST_F(NetMgrLoopback, BodySizesOnBothPathsWithOffset1000) {
  // Login: RC5 both ways under the login key. Game: XOR both ways, offset 1000, CRC set {5}.
  auto login = net->LoginNet();
  auto game = net->GameNetPtr();
  // Starts from the server's own login settings and changes the offset alone, so the login ciphers
  // stay as they are. The game configuration below is built from an empty one.
  devserver::SessionConfig lc = server.Config(Role::Login);
  lc.msgOffset = 1000;
  server.SetConfig(Role::Login, lc);
  devserver::SessionConfig gc;
  gc.recv = CipherSpec::Xor(kXorKey);
  gc.send = CipherSpec::Xor(kXorKey);
  gc.msgOffset = 1000;
  gc.crcCommands = {5};
  server.SetConfig(Role::Game, gc);
  net->SetLoginFirst();
  login->SetMsgOffset(1000);
  // The key and offset repeat what the server was given above. A different offset here would make
  // each sequence check fail.
  net->SetGatewayInitOK(kXorKey, 1000);
  net->SetHasLogin(2, false);
  std::vector<int32_t> crc{5};
  net->SetMsgCrc(&crc);
  auto ls = Connect(*login, Role::Login);
  auto gs = Connect(*game, Role::Game);
  ASSERT_TRUE(ls && gs);

  enum Op { LoginSend, LoginSendNoCRC, GameSend, GameSendNoCRC };
  // The body is a head of 9 bytes, or 17 with CRC fields, followed by the payload. Command 5 on
  // the game connection with 3 payload bytes gives 17 + 3 = 20. GameSendNoCRC keeps the long head
  // for command 5 but leaves its CRC fields unfilled, hence the same length with state None.
  struct Case {
    Op op;
    uint8_t cmd;
    size_t payload;
    size_t length;   // body length
    CrcState crc;    // as the server found the CRC fields
  } cases[] = {
      {LoginSend, 6, 0, 9, CrcState::None},       {LoginSend, 6, 3, 12, CrcState::None},
      {LoginSend, 6, 20, 29, CrcState::None},     {LoginSendNoCRC, 6, 20, 29, CrcState::None},
      {GameSend, 5, 3, 20, CrcState::Valid},      {GameSend, 5, 0, 17, CrcState::Valid},
      {GameSend, 6, 3, 12, CrcState::None},       {GameSend, 6, 20, 29, CrcState::None},
      {GameSendNoCRC, 5, 3, 20, CrcState::None},  {GameSendNoCRC, 6, 6, 15, CrcState::None},
  };
  // Each session stores and numbers its own bodies, so the two connections need separate counters.
  size_t loginCount = 0, gameCount = 0;
  for (const auto& c : cases) {
    const Bytes p = Payload(c.payload);
    switch (c.op) {
      case LoginSend: net->LoginSend(c.cmd, 1, 7, p); break;
      case LoginSendNoCRC: net->LoginSendNoCRC(c.cmd, 1, 7, p); break;
      case GameSend: net->GameSend(c.cmd, 1, 7, p); break;
      case GameSendNoCRC: net->GameSendNoCRC(c.cmd, 1, 7, p); break;
    }
    const bool onLogin = c.op == LoginSend || c.op == LoginSendNoCRC;
    DevSession& s = onLogin ? *ls : *gs;
    const size_t index = onLogin ? loginCount++ : gameCount++;
    ASSERT_TRUE(s.WaitForBodies(index + 1));
    const ClientBody b = s.Bodies()[index];
    SCOPED_TRACE("case op " + std::to_string(int(c.op)) + " cmd " + std::to_string(c.cmd) + " payload " +
                 std::to_string(c.payload));
    ASSERT_EQ(b.body.size(), c.length);
    // Both connections count from their own offset, so the first body on each carries 1000 and the
    // next 1001.
    EXPECT_EQ(b.sequence, 1000u + index);
    EXPECT_EQ(b.crc, c.crc);
    // Works back from the total to the head size, 9 or 17, so the checks below fit both layouts.
    const size_t head = c.length - c.payload;
    EXPECT_EQ(b.body[head - 3], 7);  // msgType at 6 or 14, never overwritten
    EXPECT_EQ(size_t(b.body[head - 2]), c.payload);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), b.body.begin() + long(head)));
    if (head == 17 && c.crc == CrcState::Valid) {
      EXPECT_EQ(ReadU32(b.body.data() + 10), c.length);
    }
  }
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(ls->Violations().empty()) << ls->Violations().front();
  EXPECT_TRUE(gs->Violations().empty()) << gs->Violations().front();
}

TEST_F(NetMgrLoopback, ResetKeepsKeysAndOffset) {
  auto game = net->GameNetPtr();
  devserver::SessionConfig gc;
  gc.recv = CipherSpec::Xor(kXorKey);
  gc.send = CipherSpec::Xor(kXorKey);
  gc.msgOffset = 1000;
  server.SetConfig(Role::Game, gc);
  net->SetUseGatewayServerFirstKey();
  net->SetGatewayInitOK(kXorKey, 1000);
  net->SetHasLogin(2, false);
  auto first = Connect(*game, Role::Game);
  ASSERT_TRUE(first);
  net->GameSend(6, 1, 0, Payload(4));
  ASSERT_TRUE(first->WaitForBodies(1));

  // The checks below show what the reset keeps (offset, XOR key, login key, bLoginSend) and what
  // it clears (bGatewayInitOK and the send index).
  net->Quit();
  EXPECT_TRUE(first->WaitClosed());
  EXPECT_EQ(game->MsgOffset(), 1000u);
  EXPECT_EQ(game->xorKey.load(), kXorKey);
  EXPECT_EQ(game->loginkey().size(), 16u);
  EXPECT_TRUE(game->bLoginSend);
  EXPECT_FALSE(game->bGatewayInitOK);
  // The sequence number on the wire is the offset plus this index. With 1000 kept and the index
  // back at 0, the next connection starts at 1000.
  EXPECT_EQ(game->sendIndex(), 0u);

  // After the reset: sends RC5 under the kept gateway key, reads plain, numbers from 1000 again.
  devserver::SessionConfig again;
  again.recv = CipherSpec::GatewayFirstKey();
  again.send = CipherSpec::Plain();
  again.msgOffset = 1000;
  // The server must switch ciphers before the client reconnects: with bGatewayInitOK cleared, the
  // client no longer uses XOR although it still holds the key.
  server.SetConfig(Role::Game, again);
  auto second = Connect(*game, Role::Game, 1);
  ASSERT_TRUE(second);
  net->GameSend(6, 2, 0, Payload(4));
  ASSERT_TRUE(second->WaitForBodies(1));
  EXPECT_EQ(second->Bodies()[0].sequence, 1000u);
  EXPECT_EQ(second->Bodies()[0].param(), 2);
  EXPECT_TRUE(second->Violations().empty()) << second->Violations().front();
  second->SendMessage(8, 3, 1, Payload(5));
  ASSERT_TRUE(Eventually([&] { return net->QueuedMessages() == 1; }));
  Steps(1);
  ASSERT_EQ(RecordingScripts::calls.back().fn, "Network.OnMessage");
  EXPECT_EQ(RecordingScripts::calls.back().Int(0), 8);
  EXPECT_EQ(RecordingScripts::calls.back().Str(3), std::string("\xA0\xA1\xA2\xA3\xA4"));
}

TEST_F(NetMgrLoopback, TimeRequestOnLoginIsAnsweredOnGameOrReportedOffline) {
  // With the clock frozen, the time inside the answer can be compared exactly.
  FreezeServerClock(123456789);
  net->SetLoginFirst();
  net->SetUseGatewayServerFirstKey();
  auto ls = Connect(*net->LoginNet(), Role::Login);
  auto gs = Connect(*net->GameNetPtr(), Role::Game);
  ASSERT_TRUE(ls && gs);
  ls->SendTimeRequest();
  ASSERT_TRUE(gs->WaitForBodies(1));
  const ClientBody answer = gs->Bodies()[0];
  EXPECT_EQ(answer.cmd(), 2);
  EXPECT_EQ(answer.param(), 3);
  // Six bytes of head are followed by the eight-byte time, which starts at offset 6.
  ASSERT_EQ(answer.body.size(), 14u);
  EXPECT_EQ(BodyU64(answer.body, 6), 123456789u);
  EXPECT_TRUE(ls->Bodies().empty());
  Steps(1);
  EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 0u);

  // The game connection down: the answer is dropped and the notice reaches the main thread.
  net->GameNetPtr()->Quit();
  ls->SendTimeRequest();
  // The notice is queued first and must not reach the scripts until the next step. The checks
  // before and after Steps(1) show that it is delivered on the main thread and not on the thread
  // that noticed the problem.
  ASSERT_TRUE(Eventually([&] { return net->QueuedEvents() == 1; }));
  EXPECT_EQ(RecordingScripts::Count("Network.OnOffline"), 0u);
  Steps(1);
  ASSERT_EQ(RecordingScripts::Count("Network.OnOffline"), 1u);
  EXPECT_FALSE(RecordingScripts::calls.back().Bool(0));
  EXPECT_EQ(RecordingScripts::calls.back().thread, mainThread);
  EXPECT_TRUE(ls->Violations().empty());
}

TEST_F(NetMgrLoopback, PingsAt1And6And11SecondsAndOneStopEndsStackedTimers) {
  FreezeServerClock(50000);
  auto game = net->GameNetPtr();
  net->SetUseGatewayServerFirstKey();
  auto gs = Connect(*game, Role::Game);
  ASSERT_TRUE(gs);
  const double t0 = engine::Time::timeAsDouble();
  net->StartSendPing();
  // Each pair of checks lies 0.02 s either side of an expected ping, at 1, 6 and 11 seconds. A
  // ping that comes early breaks the first of the pair, a late one the second.
  struct Check {
    double at;
    uint32_t sent;
  } checks[] = {{0.98, 0}, {1.02, 1}, {5.98, 1}, {6.02, 2}, {10.98, 2}, {11.02, 3}};
  for (const auto& c : checks) {
    RunUntil(t0 + c.at);
    EXPECT_EQ(game->sendIndex(), c.sent) << "at " << c.at;
  }
  ASSERT_TRUE(gs->WaitForBodies(3));
  for (const auto& b : gs->Bodies()) {
    EXPECT_EQ(b.cmd(), 2);
    EXPECT_EQ(b.param(), 4);
    EXPECT_EQ(b.body.size(), 14u);
    EXPECT_EQ(BodyU64(b.body, 6), 50000u);
  }
  // The server echoes the pings: round trip 0 on the frozen clock.
  EXPECT_TRUE(Eventually([&] {
    bool answered = false;
    // The ping time is tested together with the round trip because a zero round trip alone could
    // also be a starting value. The lock makes both reads belong to the same moment.
    game->WithLock([&] { answered = Global::LastGetPingTime == 50000u && Global::TimePing == 0; });
    return answered;
  }));

  // Ends the first timer, so that exactly the two started next are running. Each sends once at the
  // 1 s mark, taking the index from 3 to 5.
  net->EndSendPing();
  net->StartSendPing();
  net->StartSendPing();
  const double t1 = engine::Time::timeAsDouble();
  RunUntil(t1 + 1.02);
  EXPECT_EQ(game->sendIndex(), 5u);  // one tick, two timers
  net->EndSendPing();
  // A timer that survived the stop would have sent again at 6, 11 and 16 seconds after t1, so
  // running to 20 seconds would reveal it.
  RunUntil(t1 + 20);
  EXPECT_EQ(game->sendIndex(), 5u);
  ASSERT_TRUE(gs->WaitForBodies(5));
  EXPECT_TRUE(gs->Violations().empty()) << gs->Violations().front();
}

TEST_F(NetMgrLoopback, AFullReceivedQueueClosesTheConnection) {
  net->SetUseGatewayServerFirstKey();
  auto gs = Connect(*net->GameNetPtr(), Role::Game);
  ASSERT_TRUE(gs);
  // Room for two messages. No step runs while the server sends three, so nothing is taken out of
  // the queue and the third message goes over the limit.
  net->SetQueueLimits(2, 1 << 20);
  engine::LogCapture log;
  for (uint8_t i = 1; i <= 3; ++i) gs->SendMessage(8, i, 0, Payload(3));
  EXPECT_TRUE(gs->WaitClosed());
  EXPECT_TRUE(Eventually([&] { return !net->GameNetPtr()->IsConnect(); }));
  EXPECT_TRUE(log.Contains("received-message queue full", engine::LogLevel::Error));
  Steps(1);  // what was queued before the bound still arrives
  EXPECT_EQ(RecordingScripts::Count("Network.OnMessage"), 2u);
}

TEST_F(NetMgrLoopback, ConcurrentSendersGetGapFreeRisingSequenceNumbers) {
  devserver::SessionConfig gc;
  gc.recv = CipherSpec::Xor(kXorKey);
  gc.send = CipherSpec::Xor(kXorKey);
  gc.msgOffset = 1000;
  gc.crcCommands = {5};
  gc.requireCrc = true;
  server.SetConfig(Role::Game, gc);
  net->SetGatewayInitOK(kXorKey, 1000);
  net->SetHasLogin(2, false);
  std::vector<int32_t> crc{5};
  net->SetMsgCrc(&crc);
  auto gs = Connect(*net->GameNetPtr(), Role::Game);
  ASSERT_TRUE(gs);
  constexpr int kThreads = 4, kEach = 150;
  // Holds the threads back until all of them exist, so that their sends really overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) net->GameSend(uint8_t(i % 2 ? 5 : 6), uint8_t(t), 0, Payload(size_t(i % 40)));
    });
  go = true;
  for (auto& s : senders) s.join();
  // Four threads with 150 sends each give 600 bodies, numbered 1000 to 1599.
  ASSERT_TRUE(gs->WaitForBodies(kThreads * kEach));
  const auto bodies = gs->Bodies();
  // Bodies are compared in the order they arrived. Taking a number and writing the body must
  // therefore be one indivisible step in the sender; otherwise 1001 could reach the wire before
  // 1000 although no number is missing.
  for (size_t i = 0; i < bodies.size(); ++i) ASSERT_EQ(bodies[i].sequence, 1000u + i) << i;
  EXPECT_TRUE(gs->Violations().empty()) << gs->Violations().front();
}

}  // namespace
