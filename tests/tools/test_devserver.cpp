// The dev server's protocol side against a small blocking client built on the wire layer.
#include <gtest/gtest.h>

#include <asio.hpp>

#include "net/MsgBuffer.h"
#include "net/NetWire.h"
#include "tools/devserver/DevServer.h"

using namespace VelGame;
using devserver::CipherSpec;
using devserver::DevServer;
using devserver::Role;
using Bytes = std::vector<uint8_t>;

namespace {

// A client that frames, numbers and enciphers like the real one, and reads frames back.
class WireClient {
 public:
  // Connects synchronously; asio throws if that fails, which ends the test.
  explicit WireClient(uint16_t port) : socket_(io_) {
    socket_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  // Both directions start plain and are switched separately. Each test must set them to match what
  // the server's role expects and sends.
  CipherSel sendSel = CipherSel::Plain();
  CipherSel recvSel = CipherSel::Plain();
  uint32_t msgOffset = 0;
  uint32_t sendIndex = 0;

  // Stamps before framing, because MakeFrame enciphers the body. The index rises even for a body
  // that carries no number: from offset 1000, a null body in third place uses up 1002 and the next
  // one gets 1003. The body is taken by value, so a caller can send the same one again and have it
  // stamped afresh.
  void Send(Bytes body, SendPath path = SendPath::NoCrc) {
    StampBody(body, msgOffset + sendIndex++, path);
    WriteRaw(MakeFrame(body, sendSel));
  }
  // Sends bytes as they are, without stamping them or moving sendIndex, which lets a test send a
  // deliberately broken frame.
  void WriteRaw(const Bytes& wire) { asio::write(socket_, asio::buffer(wire)); }

  // Reads until n frames arrived or the peer closed / the bound passed.
  std::vector<std::pair<uint32_t, Bytes>> Read(size_t n, std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    // Frames are kept for the life of the client, so n is a running total: after Read(1), Read(2)
    // waits for one more and returns both.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (frames_.size() < n && !eof_ && std::chrono::steady_clock::now() < deadline) {
      bool done = false;
      socket_.async_read_some(asio::buffer(buf_), [&](const asio::error_code& ec, size_t got) {
        done = true;
        if (ec) {
          eof_ = true;
          return;
        }
        // One read can complete no frame, one or several. The receiver is a member so that a
        // partial frame survives to the next read. Bytes are deciphered with the recvSel of that
        // moment, so change it only between frames.
        receiver_.Feed(buf_, got, recvSel, [&](uint32_t flags, std::span<const uint8_t> b) {
          frames_.emplace_back(flags, Bytes(b.begin(), b.end()));
        });
      });
      // An io_context that has run out of work stays stopped; without the restart, run_for would
      // return at once.
      io_.restart();
      io_.run_for(std::chrono::milliseconds(100));
      if (!done) {
        socket_.cancel();
        io_.restart();
        // The handler holds references to locals of this loop pass, so it must have run before the
        // pass ends.
        io_.run();
      }
    }
    return frames_;
  }
  bool Eof() const { return eof_; }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  uint8_t buf_[65536];
  FrameReceiver receiver_;
  std::vector<std::pair<uint32_t, Bytes>> frames_;
  bool eof_ = false;
};

Bytes LoginKey() { return CipherSpec::LoginFirstKey().key; }
Bytes GatewayKey() { return CipherSpec::GatewayFirstKey().key; }

TEST(DevServer, LoginSessionChecksEveryFrame) {
  DevServer server;
  auto cfg = server.Config(Role::Login);
  // Changes only the numbering and CRC rules of the role's default setup and keeps its ciphers. It
  // is applied before Start so that the first connection already has it.
  cfg.msgOffset = 1000;
  cfg.crcCommands = {5};
  cfg.requireCrc = true;
  server.SetConfig(Role::Login, cfg);
  ASSERT_TRUE(server.Start());
  WireClient c(server.LoginPort());
  c.sendSel = CipherSel::Rc5(LoginKey());
  c.recvSel = CipherSel::Rc5(LoginKey());
  c.msgOffset = 1000;
  // The client's connect can return before the server has set up its side, so wait for the
  // session.
  auto s = server.WaitForSession(Role::Login);
  ASSERT_TRUE(s);
  c.Send(MsgBuffer::GetBytes(7, 1, 2, Bytes{1, 2, 3}, false));
  c.Send(MsgBuffer::GetBytes(5, 1, 2, Bytes{1, 2, 3}, true), SendPath::Crc);
  c.Send(Bytes(6, 0));  // the null answer: no sequence number, still counted
  c.Send(MsgBuffer::GetBytes(8, 0, 0, Bytes(40, 9), false));
  ASSERT_TRUE(s->WaitForBodies(4));
  const auto bodies = s->Bodies();
  EXPECT_EQ(bodies[0].sequence, 1000u);
  EXPECT_EQ(bodies[1].sequence, 1001u);
  EXPECT_EQ(bodies[1].crc, devserver::CrcState::Valid);
  // 9 bytes before the payload, 8 more for the CRC form and 3 of payload make 20. The plain body
  // below has 9 + 40 = 49.
  EXPECT_EQ(bodies[1].body.size(), 20u);
  EXPECT_EQ(bodies[2].body, Bytes(6, 0));
  EXPECT_EQ(bodies[3].sequence, 1003u);
  EXPECT_EQ(bodies[3].body.size(), 49u);
  // The streamed element is evaluated only when the check fails, that is when the list has one.
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
  // The server's own frames are RC5 under the login key.
  s->SendTime(0x0102030405060708ull, 9);
  const auto got = c.Read(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, PACKET_FLAG_ENC);
  // The time fills bytes 6 to 13, so the second value starts at 14.
  EXPECT_EQ(BodyU64(got[0].second, 6), 0x0102030405060708ull);
  EXPECT_EQ(BodyU32(got[0].second, 14), 9u);
}

TEST(DevServer, ReportsMalformedClientFrames) {
  struct Case {
    const char* name;
    std::function<void(WireClient&)> send;
    const char* violation;
  };
  // Each case breaks one rule and keeps the rest valid, including the cipher, so that the server
  // can read the frame and object to the intended part.
  const Case cases[] = {
      {"gap", [](WireClient& c) { c.sendIndex = 2; c.Send(MsgBuffer::GetBytes(7, 1, 0, Bytes{1}, false)); }, "sequence"},
      {"padding", [](WireClient& c) {
         Bytes body = MsgBuffer::GetBytes(7, 1, 0, Bytes{1}, false);
         // Stamped by hand with 0, the number the server expects first, so the sequence check
         // stays quiet.
         StampBody(body, 0, SendPath::NoCrc);
         body.push_back(0x55);  // an extra non-zero byte inside the padding
         c.WriteRaw(MakeFrame(body, c.sendSel));
       }, "padding"},
      {"crc", [](WireClient& c) {
         Bytes body = MsgBuffer::GetBytes(5, 1, 0, Bytes{1, 2}, true);
         StampBody(body, 0, SendPath::Crc);
         // Changed after stamping, so the checksum no longer fits the body.
         body[18] ^= 1;
         c.WriteRaw(MakeFrame(body, c.sendSel));
       }, "CRC"},
      {"missing crc", [](WireClient& c) { c.Send(MsgBuffer::GetBytes(5, 1, 0, Bytes{1, 2}, true)); }, "CRC fields missing"},
      {"length", [](WireClient& c) {
         Bytes body = MsgBuffer::GetBytes(7, 1, 0, Bytes{1}, false);
         body[7] = 40;  // says 40 payload bytes, carries 1
         c.Send(body);
       }, "length"},
      {"flags", [](WireClient& c) {
         // Framed plain first so that the head can be edited, then enciphered as a whole with the
         // client's cipher.
         Bytes f = MakeFrame(Bytes{7, 1, 0, 0, 0, 0, 0, 0, 0}, CipherSel::Plain());
         WriteU32(f.data(), ReadU32(f.data()) | PACKET_FLAG_ZIP);
         EncipherInPlace(f.data(), f.size(), c.sendSel);
         c.WriteRaw(f);
       }, "head"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A new server for each case starts numbering again and holds no violations from the case
    // before.
    DevServer server;
    auto cfg = server.Config(Role::Game);
    cfg.crcCommands = {5};
    cfg.requireCrc = true;
    server.SetConfig(Role::Game, cfg);
    ASSERT_TRUE(server.Start());
    WireClient c(server.GamePort());
    c.sendSel = CipherSel::Rc5(GatewayKey());
    auto s = server.WaitForSession(Role::Game);
    ASSERT_TRUE(s);
    tc.send(c);
    // The result is not checked: the case is decided by the violation list, not by a body being
    // delivered.
    s->WaitForBodies(1);
    s->Sync();
    const auto v = s->Violations();
    ASSERT_FALSE(v.empty());
    EXPECT_NE(v[0].find(tc.violation), std::string::npos) << v[0];
  }
}

TEST(DevServer, CipherAndOffsetSwitchFollowTheClient) {
  DevServer server;
  ASSERT_TRUE(server.Start());
  WireClient c(server.GamePort());
  c.sendSel = CipherSel::Rc5(GatewayKey());  // the gateway first key out, plain in
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  c.Send(MsgBuffer::GetBytes(30, 1, 0, Bytes{1}, false));
  ASSERT_TRUE(s->WaitForBodies(1));
  s->SendMessage(31, 1, 0, Bytes{0xAB});  // plain: the client has not switched yet
  ASSERT_EQ(c.Read(1).size(), 1u);
  EXPECT_EQ(c.Read(1)[0].second[9], 0xAB);

  // The gateway hands out an XOR key and an offset; the server switches once the client does.
  s->ExpectClientSwitch(CipherSpec::Xor(0x5EED1234u), CipherSpec::Xor(0x5EED1234u));
  // The offset changes but the client's index runs on: its second body has index 1 and so number
  // 501.
  s->ExpectOffset(500);
  s->Sync();
  s->SendMessage(32, 1, 0, Bytes{0xCD});  // still plain: nothing from the client has shown the switch
  ASSERT_EQ(c.Read(2).size(), 2u);
  EXPECT_EQ(c.Read(2)[1].second[9], 0xCD);
  // The client switches only after reading message 32, which was still sent plain; switching
  // earlier would garble it.
  c.sendSel = CipherSel::Xor(0x5EED1234u);
  c.recvSel = CipherSel::Xor(0x5EED1234u);
  c.msgOffset = 500;
  c.Send(MsgBuffer::GetBytes(33, 1, 0, Bytes{2}, false));
  ASSERT_TRUE(s->WaitForBodies(2));
  EXPECT_EQ(s->Bodies()[1].sequence, 501u);
  // The server has now received an XOR frame, so this answer must come enciphered and be readable
  // with the new recvSel.
  s->SendMessage(34, 1, 0, Bytes{0xEF});
  const auto got = c.Read(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].second[0], 34);
  EXPECT_EQ(got[2].second[9], 0xEF);
  EXPECT_TRUE(s->Violations().empty()) << s->Violations()[0];
}

TEST(DevServer, PingTimeNullMalformedCloseAndSilence) {
  DevServer server;
  ASSERT_TRUE(server.Start());
  WireClient c(server.GamePort());
  c.sendSel = CipherSel::Rc5(GatewayKey());
  auto s = server.WaitForSession(Role::Game);
  ASSERT_TRUE(s);
  // Two command bytes, then a time at byte 6 that the server must return unchanged.
  Bytes ping(14, 0);
  ping[0] = 2;
  ping[1] = 4;
  ping[6] = 0x77;
  c.Send(ping, SendPath::Crc);
  auto got = c.Read(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second[1], 4);
  EXPECT_EQ(BodyU64(got[0].second, 6), 0x77u);
  s->SendTimeRequest();
  s->SendNull();
  s->SendBody(MsgBuffer::GetBytes(40, 1, 0, Bytes{1}, false), PACKET_FLAG_ENC | PACKET_FLAG_ZIP);
  Bytes bad(8, 0);
  WriteU32(bad.data(), 1 | PACKET_FLAG_ENC);  // a head with a size below 2
  s->SendRaw(bad);
  got = c.Read(4);
  // The ping's answer plus three well-framed bodies; the bad head adds none.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(ClassifyBody(got[1].first, got[1].second), BodyKind::TimeRequest);
  EXPECT_EQ(ClassifyBody(got[2].first, got[2].second), BodyKind::Null);
  EXPECT_EQ(ClassifyBody(got[3].first, got[3].second), BodyKind::Compressed);

  // Withheld answers, then silence, then a close.
  s->SetAnswerPings(false);
  c.Send(ping, SendPath::Crc);
  // The unanswered ping is still recorded as the session's second body.
  ASSERT_TRUE(s->WaitForBodies(2));
  s->SetSilent(true);
  s->SendNull();
  s->Sync();
  // Four is the running total: neither the withheld answer nor the silenced null may add a fifth.
  EXPECT_EQ(c.Read(5, std::chrono::milliseconds(200)).size(), 4u);
  s->Close();
  c.Read(5);
  EXPECT_TRUE(c.Eof());
  EXPECT_TRUE(s->WaitClosed());
}

}  // namespace
