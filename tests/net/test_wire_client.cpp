// NetClient: script-facing bounds, offline sends, key setters, the reset, and the numbering of
// bodies on the wire (against a bare loopback socket).
#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "client_config.h"
#include "core/LOG.h"
#include "engine/Log.h"
#include "net/NetClient.h"
#include "net/NetWire.h"

using namespace VelGame;
using Bytes = std::vector<uint8_t>;

namespace {

struct CountingHost : NetClientHost {
  void EnqueueMsg(MsgInfo) override { ++msgs; }
  void AddEvent(EventInfo) override { ++events; }
  void OnOffline(bool force) override { offline.push_back(force); }
  void SetHeartbeat() override {}
  NetClient* GameNet() override { return nullptr; }
  // Messages and events arrive on the connection's network thread while the test reads them.
  std::atomic<int> msgs = 0, events = 0;
  std::vector<bool> offline;
};

class OfflineClient : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    NetClient::SetHost(&host);
  }
  void TearDown() override { NetClient::SetHost(nullptr); }
  CountingHost host;
};

TEST_F(OfflineClient, FreshStateAndPrefixes) {
  NetClient a(1), b(2), c(9);
  EXPECT_EQ(a.StrSocket(), "LoginSocket:");
  EXPECT_EQ(b.StrSocket(), "GameSocket:");
  EXPECT_EQ(c.StrSocket(), "NullSocket:");
  EXPECT_EQ(a.Ip, "127.0.0.1");
  EXPECT_EQ(a.Port, 12345);
  EXPECT_EQ(a.State(), NetState::Null);
  EXPECT_TRUE(a.bLoginSend);
  EXPECT_FALSE(a.bLoginRecv);
  EXPECT_FALSE(a.IsConnect());
  EXPECT_TRUE(a.loginkey().empty());
}

TEST_F(OfflineClient, SendsWhileOfflineAreDroppedAndReported) {
  NetClient c(2);
  c.UseLog = true;
  engine::LogCapture log;
  c.SendNoCRC(Bytes(9, 1));
  c.Send(Bytes(20, 1));
  EXPECT_EQ(host.offline, (std::vector<bool>{false, false}));
  EXPECT_TRUE(log.Contains("GameSocket:ClientSocket is null or ClientSocket unConnected.", engine::LogLevel::Error));
  EXPECT_EQ(c.sendIndex(), 2u);
  // Too long for the 16-bit size: refused before anything else, no number taken.
  c.Send(Bytes(kMaxBodyLength + 1, 0));
  EXPECT_EQ(c.sendIndex(), 2u);
  EXPECT_EQ(host.offline.size(), 2u);
  EXPECT_TRUE(log.Contains("body too long", engine::LogLevel::Error));
  // The connection's own switch is off by default: no lines at all.
  c.UseLog = false;
  log.Clear();
  c.SendNoCRC(Bytes(9, 1));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(OfflineClient, ScriptCountsAndOffsetsAreChecked) {
  NetClient c(1);
  c.UseLog = true;
  engine::LogCapture log;
  for (int n : {-1, 65536, 1 << 30}) c.ReadData(n);
  EXPECT_EQ(log.Count("ReadData: count out of range"), 3u);
  c.ReadData(0);
  int32_t off = -8;
  uint32_t flags = 7;
  EXPECT_EQ(c.ReadHead(off, flags), 0);
  EXPECT_EQ(off, -8);
  off = 1 << 20;
  EXPECT_TRUE(c.ReadBody(off).empty());
  EXPECT_EQ(c.ReadHeadOld(65535, flags), 0);
  EXPECT_TRUE(c.ReadBodyOld(-1).empty());
  off = 0;
  EXPECT_EQ(c.ReadHead(off, flags), 0);  // zeroed buffer: size 0, flags 0
  EXPECT_EQ(off, 4);
  EXPECT_EQ(c.getIndex(), 1u);
  EXPECT_EQ(host.msgs, 0);
}

TEST_F(OfflineClient, KeySettersAndReset) {
  NetClient c(1);
  c.UseLog = true;
  engine::LogCapture log;
  c.SetUseLoginServerFirstKey();
  EXPECT_EQ(c.loginkey(), Bytes(std::begin(client_config::LOGIN_FIRST_KEY), std::end(client_config::LOGIN_FIRST_KEY)));
  EXPECT_TRUE(log.Contains("key length16"));
  for (const auto& e : log.Entries()) EXPECT_EQ(e.message.find("LoginSocket:"), std::string::npos);
  c.SetUseGatewayServerFirstKey();
  EXPECT_EQ(c.loginkey(), Bytes(std::begin(client_config::GATEWAY_FIRST_KEY), std::end(client_config::GATEWAY_FIRST_KEY)));
  c.SetGatewayInitOK(0xABCD, 1000);
  c.bLoginRecv = true;
  c.SetHasLogin(false);
  c.SetState(NetState::TimeOut);
  c.Quit();
  EXPECT_EQ(c.State(), NetState::Null);
  EXPECT_EQ(c.MsgOffset(), 1000u);
  EXPECT_EQ(c.xorKey.load(), 0xABCDu);
  EXPECT_FALSE(c.bGatewayInitOK);
  EXPECT_FALSE(c.bLoginRecv);
  EXPECT_TRUE(c.bLoginSend);
  EXPECT_EQ(c.loginkey().size(), 16u);
  EXPECT_FALSE(c.IsConnect());
  // A bad port fails at once: no event, nothing connecting.
  c.Connect("127.0.0.1", -5);
  EXPECT_FALSE(c.IsConnecting);
  EXPECT_EQ(host.events, 0);
}

// Bodies reach the wire in send order, numbered from the message offset: the first one carries
// the offset itself.
TEST_F(OfflineClient, FirstBodyOnTheWireCarriesTheOffsetItself) {
  for (uint32_t offset : {0u, 1000u}) {
    SCOPED_TRACE(offset);
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    NetClient c(1);
    c.bLoginSend = false;  // plain frames: no login or gateway key yet
    c.SetMsgOffset(offset);
    c.Connect("127.0.0.1", acceptor.local_endpoint().port());
    asio::ip::tcp::socket peer(io);
    acceptor.accept(peer);
    for (int i = 0; i < 2000 && !c.IsConnect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(c.IsConnect());
    c.SendNoCRC(Bytes(9, 0xAB));
    c.Send(Bytes(20, 0xCD));
    std::vector<uint32_t> sequences;
    for (size_t len : {size_t(9), size_t(20)}) {
      Bytes frame(FrameLength(len));
      asio::read(peer, asio::buffer(frame));
      EXPECT_EQ(ReadU32(frame.data()) & ~PACKET_FLAG_ENC, frame.size() - 4);
      sequences.push_back(ReadU32(frame.data() + 4 + 2));
    }
    EXPECT_EQ(sequences, (std::vector<uint32_t>{offset, offset + 1}));
    EXPECT_EQ(c.sendIndex(), 2u);
    c.Quit();
  }
}


// Disconnect closes the socket and nothing else: the receive it aborts must not reset the
// connection, so the cipher flags, the numbering and the state the scripts set survive, and a
// later connect of the same connection reads its peer's RC5 stream with the kept key.
TEST_F(OfflineClient, DisconnectKeepsStateBuffersAndFlags) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int port = acceptor.local_endpoint().port();
  NetClient c(1);
  c.SetUseLoginServerFirstKey();
  c.bLoginRecv = true;
  c.SetGatewayInitOK(0x11223344, 70);
  c.Connect("127.0.0.1", port);
  asio::ip::tcp::socket peer(io);
  acceptor.accept(peer);
  for (int i = 0; i < 2000 && !c.IsConnect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(c.IsConnect());
  c.SetState(NetState::Connected);
  c.SendNoCRC(Bytes(9, 1));
  Bytes first(FrameLength(9));
  asio::read(peer, asio::buffer(first));
  // The sent count grows when the write completes on the network thread, which may be after
  // the peer has read the bytes.
  for (int i = 0; i < 2000 && c.msgTotalBytes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t total = c.msgTotalBytes;
  EXPECT_EQ(total, first.size());

  c.Disconnect();
  EXPECT_FALSE(c.IsConnect());
  // The aborted receive completes on a pool thread; give it time to (not) reset anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(c.State(), NetState::Connected);
  EXPECT_TRUE(c.bLoginRecv);
  EXPECT_TRUE(c.bLoginSend);
  EXPECT_TRUE(c.bGatewayInitOK);
  EXPECT_EQ(c.xorKey.load(), 0x11223344u);
  EXPECT_EQ(c.MsgOffset(), 70u);
  EXPECT_EQ(c.sendIndex(), 1u);
  EXPECT_EQ(c.msgTotalBytes.load(), total);
  EXPECT_EQ(c.loginkey().size(), 16u);
  EXPECT_EQ(host.msgs, 0);

  // Reconnect: the peer's RC5 frame arrives deciphered as one message.
  c.Connect();
  asio::ip::tcp::socket peer2(io);
  acceptor.accept(peer2);
  for (int i = 0; i < 2000 && !c.IsConnect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(c.IsConnect());
  EXPECT_TRUE(c.bLoginRecv);
  const Bytes body = {5, 1, 0, 0, 0, 0, 3, 2, 0, 'a', 'b'};
  const Bytes frame = MakeFrame(body, CipherSel::Rc5(c.loginkey()));
  asio::write(peer2, asio::buffer(frame));
  for (int i = 0; i < 2000 && host.msgs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(host.msgs, 1);
  EXPECT_EQ(c.LastReceiveStatus(), FrameReceiver::Status::Ok);
  c.Quit();
}

// A host name that does not resolve ends the attempt at once (the connect failure, no event,
// State Null), even when an earlier attempt of the same connection had an endpoint: that
// endpoint is not tried again.
TEST_F(OfflineClient, FailedLookupDoesNotReuseThePreviousEndpoint) {
  // Bound the resolver's wait on machines whose name server does not answer.
  ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const int port = acceptor.local_endpoint().port();
  NetClient c(1);
  c.UseLog = true;
  const bool useLog = VelHelper::LOG::UseLog();
  VelHelper::LOG::SetUseLog(true);
  c.Connect("127.0.0.1", port);
  asio::ip::tcp::socket peer(io);
  acceptor.accept(peer);
  for (int i = 0; i < 2000 && !c.IsConnect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(c.IsConnect());
  EXPECT_EQ(c.ServerInfo(), "127.0.0.1:" + std::to_string(port));
  for (int i = 0; i < 2000 && host.events == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(host.events, 1);  // OnConnected
  c.Quit();

  engine::LogCapture log;
  c.Connect("nonexistent.invalid", port);
  EXPECT_TRUE(log.Contains("LoginSocket:【登陆】连接为 null"));
  EXPECT_TRUE(log.Contains("LoginSocket:【登陆】连接失败1：", engine::LogLevel::Error));
  EXPECT_FALSE(log.Contains("开始连接"));
  EXPECT_FALSE(c.IsConnecting);
  EXPECT_FALSE(c.IsConnect());
  EXPECT_EQ(c.State(), NetState::Null);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(host.events, 1);
  // Nothing knocked on the old endpoint.
  acceptor.non_blocking(true);
  asio::ip::tcp::socket stray(io);
  asio::error_code ec;
  acceptor.accept(stray, ec);
  EXPECT_EQ(ec, asio::error::would_block);
  VelHelper::LOG::SetUseLog(useLog);
}

}  // namespace
