// The dev server's demo behaviour on loopback: the message codec, the login exchange under RC5
// handing over the gateway, the game connection under the handed XOR key and offset with the
// enter-map answer and pings, the served configuration and the run copy of the data folder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/Helper.h"
#include "engine/Log.h"
#include "net/MsgBuffer.h"
#include "net/MySerializer.h"
#include "net/NetClient.h"
#include "net/SystemMessages.h"
#include "tools/devserver/DemoServer.h"

using namespace VelGame;
using devserver::DemoServer;
namespace pbw = devserver::demo_pb;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

std::string BinaryDir() {
  const char* d = std::getenv("CLIENT_BINARY_DIR");
  return d ? d : ".";
}

// Collects what the clients report, so that a test can block until it arrives. One host serves the
// login and the game client alike, and the mutex guards both lists against callbacks from other
// threads.
class Host : public NetClientHost {
 public:
  void EnqueueMsg(MsgInfo msg) override { Push([&] { msgs.push_back(std::move(msg)); }); }
  void AddEvent(EventInfo e) override { Push([&] { events.push_back(std::move(e)); }); }
  void OnOffline(bool) override {}
  void SetHeartbeat() override {}
  NetClient* GameNet() override { return game; }

  // The first message (cmd, param) received, waiting for it (bounded).
  std::optional<MsgInfo> WaitMsg(uint8_t cmd, uint8_t param) {
    // Messages stay in the list after a match, so waiting again for the same pair returns the same
    // first message. After five seconds without a match the result is empty.
    std::unique_lock<std::mutex> l(m);
    std::optional<MsgInfo> found;
    cv.wait_for(l, 5s, [&] {
      for (const MsgInfo& x : msgs)
        if (x.Cmd == cmd && x.Param == param) return found = x, true;
      return false;
    });
    return found;
  }
  // Counts the events since the host was made, not since the last wait: a test that has waited for
  // 1 waits for 2 next.
  bool WaitEvents(size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 5s, [&] { return events.size() >= n; });
  }
  NetClient* game = nullptr;

 private:
  template <typename F>
  void Push(F f) {
    {
      // The lock ends with the inner block, before the notification, so a woken waiter does not
      // run straight into a mutex still held here.
      std::lock_guard<std::mutex> l(m);
      f();
    }
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<MsgInfo> msgs;
  std::vector<EventInfo> events;
};

// Fields of a server message's payload (after its 9-byte header).
pbw::Fields PayloadOf(const MsgInfo& m) {
  EXPECT_GE(m.body.size(), 9u);
  // The length is little-endian: bytes 0x02, 0x01 at 7 and 8 mean 2 + 256 = 258 bytes of payload.
  const size_t len = size_t(m.body[7]) | (size_t(m.body[8]) << 8);
  EXPECT_LE(9 + len, m.body.size());  // frames may carry zero padding after the body
  if (m.body.size() < 9 + len) return {};
  auto f = pbw::Parse(m.body.data() + 9, len);
  EXPECT_TRUE(f.has_value());
  return f.value_or(pbw::Fields{});
}

// Polls server state that has no condition variable to wait on: 500 tries 10 ms apart, about five
// seconds, then one last look.
bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

TEST(DemoWire, CodecRoundTripAndMalformedInput) {
  Bytes b;
  pbw::PutUint(b, 1, 0);
  // The largest 32-bit value takes five varint bytes, as each byte carries seven bits. The fields
  // are also written out of numeric order, which the parser has to accept.
  pbw::PutUint(b, 5, 0xFFFFFFFFu);
  pbw::PutString(b, 3, std::string("127.0.0.1"));
  pbw::PutString(b, 2, std::string());
  auto f = pbw::Parse(b.data(), b.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ints[1], 0u);
  EXPECT_EQ(f->ints[5], 0xFFFFFFFFu);
  EXPECT_EQ(f->strings[3], "127.0.0.1");
  EXPECT_EQ(f->strings[2], "");

  // A tag byte holds the field number above its low three bits and the wire type in them: 0x1A is
  // 26 = 3 * 8 + 2, field 3 with a length. The last case encodes the length 2^64 - 1, which would
  // wrap around if it were added to an offset before being compared with the end.
  const std::vector<Bytes> bad = {
      {0x08},                    // varint value missing
      {0x08, 0x80},              // varint never ends
      {0x1A, 0x05, 'a', 'b'},    // length beyond the end
      {0x00, 0x01},              // field number 0
      {0x0B},                    // group wire type
      {0x0D, 1, 2},              // fixed32 cut short
      {0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // huge length
  };
  for (const Bytes& x : bad) EXPECT_FALSE(pbw::Parse(x.data(), x.size())) << "case of " << x.size() << " bytes";
  EXPECT_TRUE(pbw::Parse(nullptr, 0));  // empty message
}

TEST(DemoWire, ClientBodiesSplitWithinBounds) {
  // Bytes 7 and 8 hold the payload length in the form without a CRC. The first body states 2 and
  // has two bytes left after the header; the second states 3 with the same two bytes and must be
  // refused. The 17 zero bytes marked with a valid CRC must give an empty payload.
  struct Case {
    Bytes body;
    devserver::CrcState crc;
    bool ok;
    size_t payload;
  } cases[] = {
      {{1, 1, 0, 0, 0, 0, 7, 2, 0, 0xAA, 0xBB}, devserver::CrcState::None, true, 2},
      {{1, 1, 0, 0, 0, 0, 7, 3, 0, 0xAA, 0xBB}, devserver::CrcState::None, false, 0},  // length too big
      {{1, 1, 0, 0, 0, 0, 7, 0}, devserver::CrcState::None, false, 0},                 // short header
      {Bytes(17, 0), devserver::CrcState::Valid, true, 0},
  };
  for (const Case& c : cases) {
    devserver::ClientBody body;
    body.body = c.body;
    body.crc = c.crc;
    auto m = devserver::SplitClientBody(body);
    // Asserting here ends the test on a wrong verdict; the payload is then looked at only where a
    // split was expected.
    ASSERT_EQ(m.has_value(), c.ok);
    if (m) {
      EXPECT_EQ(m->payload.size(), c.payload);
    }
  }
}

class DemoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    // The host is set for all clients at once and points into this fixture, so it is set before a
    // test makes its clients and taken back in TearDown.
    NetClient::SetHost(&host);
    serverDir = BinaryDir() + "/demo-server";
    // A skip here leaves out the test body, but TearDown still runs, so Stop is also called on a
    // server that was never started.
    if (!fs::exists(serverDir + "/config/AppConfig.json")) GTEST_SKIP() << "demo content not built in " << serverDir;
    std::string error;
    ASSERT_TRUE(demo.Start(serverDir, &error)) << error;
  }
  void TearDown() override {
    NetClient::SetHost(nullptr);
    demo.Stop();
  }
  // Members are destroyed in reverse order, so the server goes before the host.
  Host host;
  DemoServer demo;
  std::string serverDir;
};

// Walks the path of a real start: log in, take address, port, key and offset from the answer, then
// open the game connection with them, enter the map and ping.
TEST_F(DemoServerTest, LoginHandsOverTheGatewayAndTheGameSendsTheMap) {
  NetClient login(1), game(2);
  host.game = &game;
  login.SetUseLoginServerFirstKey();  // RC5 under the login key both ways
  login.bLoginRecv = true;
  // The cipher settings are made before connecting, so they are in place for the first message in
  // either direction.
  login.Connect("127.0.0.1", demo.LoginPort());
  ASSERT_TRUE(host.WaitEvents(1));

  Bytes request;
  pbw::PutString(request, 1, "demo");
  pbw::PutUint(request, 2, 1);
  login.SendNoCRC(MsgBuffer::GetBytes(1, 1, 1, request, false));  // the 9-byte form has no CRC fields
  auto answer = host.WaitMsg(1, 2);
  ASSERT_TRUE(answer) << ::testing::PrintToString(demo.Events()) << ::testing::PrintToString(demo.Violations());
  pbw::Fields a = PayloadOf(*answer);
  EXPECT_EQ(a.ints[1], 0u);
  EXPECT_EQ(a.strings[3], "127.0.0.1");
  EXPECT_EQ(a.ints[4], demo.GamePort());
  EXPECT_EQ(a.ints[6], DemoServer::kMsgOffset);
  // The key is not compared with a fixed value; it is proved by use, since the game exchange below
  // depends on it.
  const uint32_t key = uint32_t(a.ints[5]);
  login.Disconnect();

  // The game connection uses what the login answer handed over.
  game.SetGatewayInitOK(key, uint32_t(a.ints[6]));
  game.SetHasLogin(false);
  game.Connect("127.0.0.1", uint16_t(a.ints[4]));
  // The second event overall, as the login connection's event is still counted.
  ASSERT_TRUE(host.WaitEvents(2));
  Bytes enter;
  pbw::PutString(enter, 1, "demo");
  game.SendNoCRC(MsgBuffer::GetBytes(4, 1, 1, enter, false));
  auto map = host.WaitMsg(4, 2);
  ASSERT_TRUE(map);
  pbw::Fields m = PayloadOf(*map);
  EXPECT_EQ(m.ints[1], uint64_t(DemoServer::kMapId));
  EXPECT_EQ(m.strings[2], DemoServer::kMapScene);

  stPingTimeTimerUserCmd ping;
  ping.dwTime = 1234;
  // The ping goes through the serializer and Send, while the messages above use GetBytes and
  // SendNoCRC, so both ways of sending reach the server.
  game.Send(VelHelper::MySerializer::Serialize(ping));
  ASSERT_TRUE(Eventually([&] { return demo.PingCount() == 1; }));

  // Compared as a whole, so an extra, repeated or reordered event fails too.
  const std::vector<std::string> want = {"login demo", "gateway", "enter map", "ping"};
  EXPECT_EQ(demo.Events(), want);
  auto gs = demo.dev().WaitForSession(devserver::Role::Game);
  ASSERT_TRUE(gs);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(gs->Violations().empty()) << gs->Violations().front();
  game.Quit();
  login.Quit();
}

// The request has no payload at all, so the account field is absent. The refusal comes as the same
// message (1, 2) as an accepted login, told apart by field 1: 1 here, 0 there.
TEST_F(DemoServerTest, EmptyAccountIsRefused) {
  NetClient login(1);
  login.SetUseLoginServerFirstKey();
  login.bLoginRecv = true;
  login.Connect("127.0.0.1", demo.LoginPort());
  ASSERT_TRUE(host.WaitEvents(1));
  login.SendNoCRC(MsgBuffer::GetBytes(1, 1, 1, Bytes{}, false));
  auto answer = host.WaitMsg(1, 2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(PayloadOf(*answer).ints[1], 1u);
  login.Quit();
}

TEST_F(DemoServerTest, ServesTheConfigurationAndWritesTheRunData) {
  httplib::Client http("127.0.0.1", demo.ContentPort());
  auto app = http.Get("/app.json");
  ASSERT_TRUE(app);
  ASSERT_EQ(app->status, 200);
  auto cfg = nlohmann::json::parse(app->body);
  // The ports belong to the running server, so the served configuration has to carry its current
  // values.
  EXPECT_EQ(cfg["NetList"][0]["Port"], demo.LoginPort());
  EXPECT_EQ(cfg["UrlList"][0]["URL"], demo.ContentUrl() + "cdn/");
  auto list = http.Get("/cdn2/android/UpdateFile.kpak");  // the second base URL reaches the same files
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);

  const std::string installed = BinaryDir() + "/demo-data";
  const std::string run = (fs::temp_directory_path() / ("demo-run-" + std::to_string(::getpid()))).string();
  std::string error;
  ASSERT_TRUE(demo.WriteRunData(installed, run, &error)) << error;
  std::ifstream in(run + "/BaseConfig.kpak", std::ios::binary);
  const Bytes cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Bytes plain = VelHelper::Helper::DecryptDES(cipher);
  auto base = nlohmann::json::parse(std::string(plain.begin(), plain.end()));
  // The run copy's base configuration must lead to this server's app.json, the first address a
  // client started on that folder needs.
  EXPECT_EQ(base["Config"][0]["ConfigStr"][0]["StrInfo"], demo.ContentUrl() + "app.json");
  // The remaining installed files have to be in the copy too, as the client is given this folder
  // alone as its data.
  EXPECT_TRUE(fs::exists(run + "/Morvane/android/android.kpak"));
  EXPECT_TRUE(fs::exists(run + "/UpdateFile.kpak"));
  fs::remove_all(run);
}

}  // namespace
