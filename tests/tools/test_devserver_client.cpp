// NetClient on loopback against the dev server: connect, framing, ciphers, system bodies.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "core/Global.h"
#include "core/LOG.h"
#include "engine/Log.h"
#include "net/NetClient.h"
#include "net/SystemMessages.h"
#include "tools/devserver/DevServer.h"

using namespace VelGame;
using devserver::CipherSpec;
using devserver::DevServer;
using devserver::Role;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// Runs NetClient against the dev server on loopback and checks both ends: the server's session
// shows what the client sent, and a recording host shows what the client reported. Host calls can
// arrive on another thread, so they are stored under a mutex and tests wait on a condition
// variable. A typical test prepares the server's role, sets the client's keys, connects, waits for
// the server's session, exchanges bodies and ends by checking that the session saw no violations.
class FakeHost : public NetClientHost {
 public:
  void EnqueueMsg(MsgInfo msg) override { Push([&] { msgs.push_back(std::move(msg)); }); }
  void AddEvent(EventInfo e) override { Push([&] { events.push_back(std::move(e)); }); }
  void OnOffline(bool force) override { Push([&] { offline.push_back(force); }); }
  void SetHeartbeat() override { Push([&] { ++heartbeats; }); }
  NetClient* GameNet() override { return game; }

  // The predicate runs with m held, so it must read the fields directly; calling EventCount from
  // it would lock the same mutex twice. Returns false if the bound passes first.
  template <typename Pred>
  bool Wait(Pred pred, std::chrono::milliseconds bound = 5000ms) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, bound, pred);
  }
  // Held for each write to the lists and the heartbeat count. The game pointer is outside it, so
  // tests set that before the traffic that needs it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<MsgInfo> msgs;
  std::vector<EventInfo> events;
  std::vector<bool> offline;
  int heartbeats = 0;
  NetClient* game = nullptr;
  size_t EventCount() {
    std::lock_guard<std::mutex> l(m);
    return events.size();
  }

 private:
  // Changes the record under the lock and wakes waiters after releasing it, so a woken thread does
  // not run straight into a held mutex.
  template <typename F>
  void Push(F f) {
    {
      std::lock_guard<std::mutex> l(m);
      f();
    }
    cv.notify_all();
  }
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    NetClient::SetHost(&host);
    ASSERT_TRUE(server.Start());
  }
  void TearDown() override {
    // The host pointer is shared by all clients and must not outlive this fixture. Clients are
    // locals of the test body, so they are already destroyed here.
    NetClient::SetHost(nullptr);
    server.Stop();
  }
  // Connects and waits for the connect event.
  void ConnectTo(NetClient& c, uint16_t port) {
    // Counted before connecting, because the event may arrive before the wait begins. Comparing
    // with the old count also makes this work for a second connect.
    const size_t before = host.EventCount();
    c.Connect("127.0.0.1", port);
    ASSERT_TRUE(host.Wait([&] { return host.events.size() > before; }));
    std::lock_guard<std::mutex> l(host.m);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(host.events.back().Name, "OnConnected");
    ASSERT_EQ(host.events.back().Data, c.clientType);
  }
  // Polls for changes the host is not told about, such as a closed connection: 500 tries 10 ms
  // apart, about five seconds.
  static bool Eventually(const std::function<bool()>& f) {
    for (int i = 0; i < 500; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Declared before the server, so it is destroyed after it.
  FakeHost host;
  DevServer server;
};

TEST_F(ClientTest, LoginSendsNumberedCheckedFrames) {
  auto cfg = server.Config(Role::Login);
  cfg.msgOffset = 1000;
  cfg.crcCommands = {5};
  cfg.requireCrc = true;
  server.SetConfig(Role::Login, cfg);
  NetClient login(1);
  login.SetUseLoginServerFirstKey();
  login.bLoginRecv = true;
  login.SetHasLogin(true);
  // Must equal the offset given to the server's role, or the first frame already counts as out of
  // sequence.
  login.SetMsgOffset(1000);
  ConnectTo(login, server.LoginPort());
  auto s = server.WaitForSession(Role::Login);
  ASSERT_TRUE(s);
  login.Send(MsgBuffer::GetBytes(5, 1, 2, Bytes{1, 2, 3}, true));
  // Both send paths draw on one counter, so the three bodies are numbered 1000, 1001 and 1002.
  login.SendNoCRC(MsgBuffer::GetBytes(7, 1, 2, Bytes{4}, false));
  login.Send(MsgBuffer::GetBytes(8, 1, 2, Bytes{}, false));
  ASSERT_TRUE(s->WaitForBodies(3));
  const auto b = s->Bodies();
  EXPECT_EQ(b[0].sequence, 1000u);
  EXPECT_EQ(b[0].crc, devserver::CrcState::Valid);
  EXPECT_EQ(b[1].sequence, 1001u);
  EXPECT_EQ(b[2].sequence, 1002u);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
  EXPECT_EQ(login.sendIndex(), 3u);

  // A body the 16-bit size cannot carry is refused and takes no sequence number.
  login.UseLog = true;
  engine::LogCapture log;
  // 65533 is itself below 65535, so the limit is not on the bare body length.
  login.Send(Bytes(65533, 1));
  EXPECT_EQ(login.sendIndex(), 3u);
  EXPECT_TRUE(log.Contains("body too long", engine::LogLevel::Error));
  login.UseLog = false;
}

TEST_F(ClientTest, SystemBodiesAndMessages) {
  // Server time and ping values are process-wide; values left by another test could satisfy the
  // checks below.
  Global::ResetForTests();
  NetClient game(2);
  game.SetUseGatewayServerFirstKey();
  // Answers to null messages and time requests go out through the host's game client, so it must
  // be set before the server sends them.
  host.game = &game;
  ConnectTo(game, server.GamePort());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  // Comes before the time request, whose answer must be at least this value.
  s->SendTime(123456789, 1);
  s->SendMessage(30, 2, 7, Bytes{9, 8, 7});
  s->SendBody(MsgBuffer::GetBytes(31, 1, 0, Bytes{1}, false), PACKET_FLAG_ENC | PACKET_FLAG_ZIP);
  s->SendBody(Bytes{3, 1, 0, 0, 0, 0, 0});
  s->SendNull();
  s->SendTimeRequest();
  // Serves as an end marker: bodies are handled in order, so once it arrives the dropped ones
  // before it have been dealt with.
  s->SendMessage(32, 2, 7, Bytes{});
  ASSERT_TRUE(host.Wait([&] { return host.msgs.size() >= 2; }));
  EXPECT_EQ(host.msgs[0].Cmd, 30);
  EXPECT_EQ(PBMsg::Split(host.msgs[0].body).buffer, Bytes({9, 8, 7}));
  EXPECT_EQ(host.msgs[1].Cmd, 32);  // the ZIP-flagged and (3, 1) bodies were dropped
  // At least, not equal, because the clock runs on after it is set.
  EXPECT_GE(Global::ServerTime(), 123456789u);
  // The client answered the null message and the time request on this game connection.
  ASSERT_TRUE(s->WaitForBodies(2));
  const auto b = s->Bodies();
  EXPECT_EQ(b[0].body, Bytes(6, 0));
  EXPECT_EQ(b[1].cmd(), 2);
  EXPECT_EQ(b[1].param(), 3);
  EXPECT_GE(BodyU64(b[1].body, 6), 123456789u);
  // The null answer carries no number but used up 0.
  EXPECT_EQ(b[1].sequence, 1u);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];

  // Ping: the answer sets the round trip and resets the heartbeat.
  stPingTimeTimerUserCmd ping;
  ping.dwTime = Global::ServerTime();
  game.Send(VelHelper::MySerializer::Serialize(ping));
  ASSERT_TRUE(host.Wait([&] { return host.heartbeats == 1; }));
  EXPECT_LT(Global::TimePing, 60000u);
  EXPECT_GE(Global::LastGetPingTime, ping.dwTime);
  // The client is a local and is destroyed before the host, which must not keep a pointer to it.
  host.game = nullptr;
}

TEST_F(ClientTest, TimeRequestOnLoginIsAnsweredOnGame) {
  NetClient login(1), game(2);
  login.SetUseLoginServerFirstKey();
  // The login server enciphers what it sends, so this client must read RC5; the game client is
  // left reading plain.
  login.bLoginRecv = true;
  game.SetUseGatewayServerFirstKey();
  host.game = &game;
  ConnectTo(login, server.LoginPort());
  auto ls = server.WaitForSession(Role::Login);
  ASSERT_TRUE(ls);
  // The game connection is down: the answer is dropped and the offline notice is raised.
  ls->SendTimeRequest();
  ASSERT_TRUE(host.Wait([&] { return !host.offline.empty(); }));
  // False means the notice was not a forced one.
  EXPECT_FALSE(host.offline[0]);
  ConnectTo(game, server.GamePort());
  auto gs = server.WaitForSession(Role::Game);
  ASSERT_TRUE(gs);
  // The same request again, now with the game connection up, so only that changes the outcome.
  ls->SendTimeRequest();
  ASSERT_TRUE(gs->WaitForBodies(1));
  EXPECT_EQ(gs->Bodies()[0].param(), 3);
  // Nothing went back over the connection that asked.
  EXPECT_TRUE(ls->Bodies().empty());
  host.game = nullptr;
}

TEST_F(ClientTest, CipherSwitchToXorWithOffset) {
  NetClient game(2);
  game.SetUseGatewayServerFirstKey();
  ConnectTo(game, server.GamePort());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  game.SendNoCRC(MsgBuffer::GetBytes(40, 1, 0, Bytes{1}, false));
  ASSERT_TRUE(s->WaitForBodies(1));
  s->ExpectClientSwitch(CipherSpec::Xor(0xC0FFEE11u), CipherSpec::Xor(0xC0FFEE11u));
  s->ExpectOffset(500);
  // The server must know the new cipher and offset before the first XOR frame arrives, or it would
  // read that frame under the old key.
  s->Sync();
  game.SetGatewayInitOK(0xC0FFEE11u, 500);
  game.SetHasLogin(false);
  game.SendNoCRC(MsgBuffer::GetBytes(41, 1, 0, Bytes{2}, false));
  ASSERT_TRUE(s->WaitForBodies(2));
  // Offset 500 plus index 1: the switch does not restart the count.
  EXPECT_EQ(s->Bodies()[1].sequence, 501u);
  s->SendMessage(42, 1, 0, Bytes{0x5A});
  ASSERT_TRUE(host.Wait([&] { return !host.msgs.empty(); }));
  EXPECT_EQ(host.msgs[0].Cmd, 42);
  EXPECT_EQ(host.msgs[0].body[9], 0x5A);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
  // The reset keeps the keys and the offset, and goes back to RC5 out, plain in.
  game.Clear();
  EXPECT_EQ(game.MsgOffset(), 500u);
  EXPECT_EQ(game.xorKey.load(), 0xC0FFEE11u);
  EXPECT_EQ(game.loginkey(), CipherSpec::GatewayFirstKey().key);
  EXPECT_TRUE(game.bLoginSend);
  EXPECT_FALSE(game.bLoginRecv);
  EXPECT_FALSE(game.bGatewayInitOK);
}

TEST_F(ClientTest, BadSizeAndPeerCloseEndTheConnection) {
  NetClient game(2);
  game.SetUseGatewayServerFirstKey();
  ConnectTo(game, server.GamePort());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  s->SendMessage(50, 1, 0, Bytes{1});
  Bytes bad(8, 0);
  WriteU32(bad.data(), 0 | PACKET_FLAG_ENC);
  s->SendRaw(bad);
  // Follows the bad head on the same stream and must never be delivered; the check below finds
  // only message 50.
  s->SendMessage(51, 1, 0, Bytes{1});
  EXPECT_TRUE(Eventually([&] { return !game.IsConnect(); }));
  EXPECT_TRUE(host.Wait([&] { return !host.msgs.empty(); }));
  EXPECT_TRUE(s->WaitClosed());
  {
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.msgs.size(), 1u);
    EXPECT_EQ(host.msgs[0].Cmd, 50);
  }
  // The next send reports offline.
  game.SendNoCRC(Bytes(9, 0));
  EXPECT_TRUE(host.Wait([&] { return !host.offline.empty(); }));

  // A peer that closes produces no event.
  NetClient other(2);
  ConnectTo(other, server.GamePort());
  // Index 1 picks the second game connection; index 0 is the one closed above.
  auto s2 = server.WaitForSession(Role::Game, 1);
  ASSERT_TRUE(s2);
  // Counted after the connect event, so any later rise would come from the close.
  const size_t events = host.EventCount();
  s2->Close();
  EXPECT_TRUE(Eventually([&] { return !other.IsConnect(); }));
  EXPECT_EQ(host.EventCount(), events);
  EXPECT_EQ(other.State(), NetState::Null);
}

TEST_F(ClientTest, ReconnectClosesTheOldSocketAndBadPortFailsQuietly) {
  NetClient game(2);
  ConnectTo(game, server.GamePort());
  auto first = server.WaitForSession(Role::Game);
  ASSERT_TRUE(first);
  // The same client connects again while its first connection is still open, and has to close that
  // one itself.
  ConnectTo(game, server.GamePort());
  EXPECT_TRUE(first->WaitClosed());
  ASSERT_TRUE(server.WaitForSession(Role::Game, 1));
  const size_t events = host.EventCount();
  NetClient none(2);
  // 70000 is above 65535, the highest TCP port. The checks follow without a wait, so the failure
  // must be complete when Connect returns.
  none.Connect("127.0.0.1", 70000);
  EXPECT_FALSE(none.IsConnecting);
  EXPECT_EQ(none.State(), NetState::Null);
  EXPECT_EQ(host.EventCount(), events);
}

TEST_F(ClientTest, FreshConnectionSendsRc5UnderTheZeroKeyAndReadsPlain) {
  auto cfg = server.Config(Role::Game);
  // The roles are the server's: recv is what the client sends, send is what it reads. No first key
  // is chosen on the client below, so this tests its initial state.
  cfg.recv = CipherSpec::Rc5(Bytes(16, 0));
  cfg.send = CipherSpec::Plain();
  server.SetConfig(Role::Game, cfg);
  NetClient game(2);
  ConnectTo(game, server.GamePort());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  game.Send(MsgBuffer::GetBytes(70, 1, 0, Bytes{1, 2}, false));
  ASSERT_TRUE(s->WaitForBodies(1));
  EXPECT_EQ(s->Bodies()[0].cmd(), 70);
  s->SendMessage(71, 1, 0, Bytes{3});
  ASSERT_TRUE(host.Wait([&] { return !host.msgs.empty(); }));
  EXPECT_EQ(host.msgs[0].Cmd, 71);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
}

TEST_F(ClientTest, ConcurrentSendersGiveGapFreeRisingNumbers) {
  NetClient game(2);
  game.SetUseGatewayServerFirstKey();
  ConnectTo(game, server.GamePort());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&game, t] {
      // The command tells the threads apart, and payloads of 0 to 19 bytes vary the frame size.
      for (int i = 0; i < kEach; ++i) game.SendNoCRC(MsgBuffer::GetBytes(uint8_t(60 + t), 1, 0, Bytes(size_t(i % 20), 1), false));
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(s->WaitForBodies(kThreads * kEach));
  const auto b = s->Bodies();
  // Bodies are listed as they arrived, so this holds only if taking a number and queueing the
  // frame are one step. If one thread took 7 and another got 8 out first, index 7 would hold 8.
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i].sequence, i);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
}

}  // namespace
