// The network manager seen from real scripts: the script manager's VM with the network
// bindings, Network.* called at the physics step, a script error in Network.OnMessage, and the
// bound classes (connection, events, header builder, ciphers, memory stream).
#include <gtest/gtest.h>

#include "core/AppFacade.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "core/script/LuaManager.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/lua/Lua.h"
#include "net/NetManager.h"
#include "net/SystemMessages.h"
#include "net/codec/CodecBindings.h"
#include "support/EngineFixture.h"

using namespace VelGame;

namespace {

// Fixture that joins a Lua VM and a NetManager, so that a test can queue work from a script, run
// frames and then check the result from either side. The script sees the same manager as the net
// pointer, under the global name NetMgr.
class NetMgrScript : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Time comes from a manual clock, not the real one; the tests count on RunFrames(1) giving the
    // manager one step.
    UseManualClock(0.02);
    lua = AppFacade::Instance()->AddManager<LuaManager>(Manager::Name::Lua);
    // The state has to exist before the bindings go into it, and the bindings come before net is
    // pushed as a script object.
    lua->lua = engine::lua::LuaState::Create();
    VelHelper::BindCodecs(lua->lua->L());
    BindNet(lua->lua->L());
    net = AppFacade::Instance()->AddManager<NetManager>(Manager::Name::Net);
    engine::lua::Push(lua->lua->L(), net);
    lua_setglobal(lua->lua->L(), "NetMgr");
  }
  void TearDown() override {
    // Quit runs first, while the engine and the VM set up for this test are still there.
    net->Quit();
    EngineTest::TearDown();
  }
  void Run(const std::string& code) { lua->lua->DoString(code, "netmgr_test"); }
  LuaManager* lua = nullptr;
  NetManager* net = nullptr;
};

TEST_F(NetMgrScript, NetworkFunctionsGetEventsThenMessagesAndAnErrorEndsTheStep) {
  // The raw string hands escapes such as \5 to Lua unchanged. In the first message 5 arrives as
  // cmd, 1 as param, 3 as t, and the two bytes after the length 2 0 as the payload "ab"; a zero or
  // absent length gives a nil payload. Got and Network are globals, so later Run calls still see
  // them, and Failed makes the error happen once.
  Run(R"(
    Network = {}
    Got = {}
    local function add(s) Got[#Got + 1] = s end
    function Network.Custom(d) add("custom " .. d) end
    function Network.OnOffline(f) add("offline " .. tostring(f)) end
    function Network.OnMessage(cmd, param, t, payload)
      add(string.format("msg %d %d %d %s", cmd, param, t, tostring(payload)))
      if param == 2 and not Failed then Failed = true; error("boom") end
    end
    NetMgr:AddEvent(VelGame.EventInfo.New("Custom", 7))
    NetMgr:AddEvent(nil)
    NetMgr:EnqueueMsg("\5\1\0\0\0\0\3\2\0ab")
    NetMgr:EnqueueMsg("\5\2\0\0\0\0\3\0\0")
    NetMgr:EnqueueMsg(nil)
    NetMgr:EnqueueMsg("\5\3\0\0\0\0\4")
  )");
  // The capture starts just before the step, so it is in place when the script error is logged.
  engine::LogCapture log;
  engine::Runtime::Instance().RunFrames(1);
  EXPECT_TRUE(log.Contains("boom", engine::LogLevel::Error));
  // The event comes ahead of the messages. The second message was recorded before its handler
  // raised the error, and the third is not there because the error ended the step.
  Run(R"(
    assert(#Got == 3, #Got)
    assert(Got[1] == "custom 7", Got[1])
    assert(Got[2] == "msg 5 1 3 ab", Got[2])
    assert(Got[3] == "msg 5 2 3 nil", Got[3])
  )");
  // The nil was enqueued between the second and third messages, so a count of 1 also shows that it
  // took no place in the queue.
  EXPECT_EQ(net->QueuedMessages(), 1u);
  // The next step goes on with the third message; the one whose handler failed is not delivered
  // again.
  engine::Runtime::Instance().RunFrames(1);
  // OnOffline calls the script function directly, so its entry is there without another frame.
  Run(R"(
    assert(#Got == 4 and Got[4] == "msg 5 3 4 nil", tostring(Got[4]))
    NetMgr:OnOffline(true)
    assert(Got[5] == "offline true", tostring(Got[5]))
  )");
}

// Objects are shared with the scripts, not copied: a MsgOffset written through game is read back
// through NetMgr.GameNet, and fields set on c after it became LoginNet show up there too.
TEST_F(NetMgrScript, BoundClassesFromScripts) {
  // Some numbers used here: a message is a 9-byte header plus its text, so "abc" takes 12 bytes,
  // and the true flag puts 8 more in front, giving 20. There the length 3 is at Lua position 16
  // and the text starts at 18. An RC5 block needs 8 bytes from its index, so index 5 in 12 bytes
  // is refused (5 + 8 = 13). The XOR covers whole 4-byte words, which leaves the fifth byte 9 as
  // it was.
  Run(R"(
    assert(VelGame.NetState.Null == 0 and VelGame.NetState.Error == 4)
    local game = NetMgr.GameNet
    assert(game.Port == 12345 and game.Ip == "127.0.0.1" and game.State == VelGame.NetState.Null)
    NetMgr:SetGatewayInitOK(0x01020304, 1000)
    assert(game.MsgOffset == 1000)
    game.MsgOffset = 5
    assert(NetMgr.GameNet.MsgOffset == 5)
    game.State = VelGame.NetState.TimeOut
    assert(game.State == 3)
    game:Quit()
    assert(game.State == 0 and not game:IsConnect() and not game.IsConnecting)

    local c = VelGame.NetClient.New(3)
    c.Port = 1
    NetMgr.LoginNet = c
    assert(NetMgr.LoginNet.Port == 1)
    c.bLoginRecv = true
    assert(NetMgr.LoginNet.bLoginRecv)
    local size, off, flags = c:ReadHead(0)
    assert(size == 0 and off == 4 and flags == 0, tostring(size) .. tostring(off) .. tostring(flags))
    local body, off2 = c:ReadBody(4)
    assert(body == "" and off2 == 4)
    assert(c:ReadBodyOld(0) == nil)
    NetMgr:SetMsgCrc({5, 7})
    NetMgr:SetMsgCrc(nil)
    NetMgr:Connect("nowhere", 1)
    NetMgr:Send(nil)
    -- Send takes the scripts' byte buffer (and does nothing with it).
    local bb = VelHelper.ByteBuffer.New()
    bb:WriteInt(7)
    NetMgr:Send(bb)
    assert(bb:ToBytes() == "\7\0\0\0")
    assert(not pcall(function() NetMgr:Send("bytes") end), "a byte string is not a ByteBuffer")
    NetMgr:StartSendPing()
    NetMgr:StartSendPing()
    NetMgr:EndSendPing()
    NetMgr:StartHeartbeat()
    NetMgr:SetHeartbeat()
    NetMgr:EndHeartbeat()
    local l = VelGame.NetLogin.New()
    assert(l ~= nil)

    local b = VelGame.MsgBuffer.GetBytes(5, 1, 2, "abc", true)
    assert(#b == 20 and b:byte(15) == 2 and b:byte(16) == 3 and b:sub(18) == "abc")
    assert(#VelGame.MsgBuffer.GetBytes(5, 1, 2, "abc", false) == 12)

    local key = VelHelper.MyRC5.RC5_32_set_key(string.rep("\0", 16))
    assert(key.rounds == 12 and #key.data == 34)
    -- The data alone comes back: one block at the index, the rest untouched.
    local plain = string.rep("\0", 8) .. "tail"
    local enc, extra = VelHelper.MyRC5.RC5_32_encrypt(plain, 0, key)
    assert(type(enc) == "string" and extra == nil, type(enc))
    assert(#enc == 12 and enc:sub(1, 8) ~= string.rep("\0", 8) and enc:sub(9) == "tail")
    local dec = VelHelper.MyRC5.RC5_32_decrypt(enc, 0, key)
    assert(dec == plain)
    local shifted = VelHelper.MyRC5.RC5_32_encrypt("ab" .. plain, 2, key)
    assert(shifted:sub(1, 2) == "ab" and shifted:sub(3, 10) == enc:sub(1, 8))
    local refused, why = pcall(VelHelper.MyRC5.RC5_32_encrypt, "\0\0\0", 0, key)
    assert(not refused and tostring(why):find("outside", 1, true), tostring(why))
    assert(not pcall(VelHelper.MyRC5.RC5_32_decrypt, plain, 5, key))
    local x = VelHelper.MyRC5.XOR4_encrypt("\1\0\0\0\9", 5, 0x01010101)
    assert(x == "\0\1\1\1\9", "trailing byte stays")
    assert(VelGame.CRC.DataCrc32("123456789") == 0xCBF43926)

    local s = VelHelper.MemoryStream.New("abcdef")
    assert(s.Length == 6 and s:Read(4) == "abcd" and s:Read(10) == "ef" and s:Read(1) == "")
    s.Position = 1
    assert(s:Read(2) == "bc")
    assert(not pcall(function() s:Read(-1) end))
    assert(not pcall(function() s.Position = 7 end))
    local w = VelHelper.MemoryStream.New()
    w:Write("xy")
    w:WriteByte(65)
    assert(w:ToArray() == "xyA")
    w:Close()
    assert(not pcall(function() w:Write("z") end))
    assert(w:ToArray() == "xyA")
  )");
  // The 3 given to NetClient.New in the script is read here from the native side, through the
  // object assigned to NetMgr.LoginNet.
  EXPECT_EQ(net->LoginNet()->clientType, 3);
  // The script started the ping twice and ended it once, and still no timer may be left; a second
  // start must not leave one behind.
  EXPECT_EQ(net->PingTimerCount(), 0);
}

// The serializer and its reader from scripts: a text serializes to its bytes, primitives are
// refused, the closed stream keeps only its bytes, and the reader walks a system message image
// made by the native serializer field by field, then the rest of the table's kinds.
TEST_F(NetMgrScript, SerializerAndReaderFromScripts) {
  // Only these two fields are set; the leading bytes 2 and 1 and the zero 32-bit field that the
  // script reads come from the type itself.
  GameTimeTimerUserCmd time;
  time.qwGameTime = 123456789;
  time.dwTempID = 9;
  const std::vector<uint8_t> image = VelHelper::MySerializer::Serialize(time);
  // 18 is the sum of the fields read below: two single bytes, then 4, 8 and 4 bytes. The check
  // stops the test before a wrong image reaches the script.
  ASSERT_EQ(image.size(), 18u);
  // The length is passed explicitly because the image contains zero bytes, which would cut a C
  // string short.
  lua_pushlstring(lua->lua->L(), reinterpret_cast<const char*>(image.data()), image.size());
  lua_setglobal(lua->lua->L(), "TimeImage");
  // Numbers are little-endian: \254\255 reads as -2 and \0\0\192\63 as 1.5. Writing moves the
  // position, so w goes back to 0 before the reader starts. ReadString(4) uses up its four bytes
  // but returns "ab", cut at the NUL, which leaves "rest" for the next call. Reading past the end
  // gives 0, whereas reading after Clear raises an error, also on the script's own w, because
  // reader and script share one stream.
  Run(R"(
    local S = VelHelper.MySerializer
    assert(S.New() ~= nil)
    assert(S.Serialize("h\195\169llo") == "h\195\169llo")
    assert(S.Serialize({1, 2}) == "", "a table has no serialized fields")
    for _, v in ipairs({5, true}) do
      local ok, why = pcall(S.Serialize, v)
      assert(not ok and tostring(why):find("NotSupported", 1, true), tostring(why))
    end
    assert(not pcall(S.Serialize, nil))
    local closed = S.SerializeStream("abc")
    assert(closed:ToArray() == "abc" and closed.Length == 3)
    assert(not pcall(function() closed:Read(1) end), "the stream comes back closed")

    -- Round trip: serialized text read back through a reader.
    local back = VelHelper.SerializeReader.New(VelHelper.MemoryStream.New(S.Serialize("text\0pad")))
    assert(back:ReadString() == "text", "cut at the first NUL")

    -- The native image of GameTimeTimerUserCmd, field by field.
    local s = VelHelper.MemoryStream.New(TimeImage)
    local r = VelHelper.SerializeReader.New(s)
    assert(r:ReadByte() == 2 and r:ReadByte() == 1)
    assert(r:ReadUInt32() == 0)
    assert(r:ReadUInt64() == 123456789)
    assert(r:ReadUInt32() == 9)
    assert(s.Position == 18, "the reader moves the script's own stream")
    assert(r:ReadInt32() == 0, "reads past the end give 0")

    local w = VelHelper.MemoryStream.New()
    w:Write("\1\255\254\255\255\255\251\255\255\255\0\0\192\63\0\0\0\0\0\0\2\192")
    w:Write("\249\255\255\255\255\255\255\255\21\205\91\7\0\0\0\0xy\255\127ab\0\0rest")
    w.Position = 0
    r = VelHelper.SerializeReader.New(w)
    assert(r:ReadBool() == true and r:ReadSbyte() == -1)
    assert(r:ReadInt16() == -2 and r:ReadUInt16() == 65535 and r:ReadInt32() == -5)
    assert(r:ReadFloat() == 1.5 and r:ReadDouble() == -2.25)
    assert(r:ReadInt64() == -7 and r:ReadUInt64() == 123456789)
    assert(r:ReadBytes(2) == "xy")
    local sb = r:ReadSBytes(2)
    assert(#sb == 2 and sb[1] == -1 and sb[2] == 127)
    assert(r:ReadString(4) == "ab" and r:ReadString() == "rest")
    assert(r.Strm.Length == w.Length)
    r:Clear()
    assert(r.Strm == nil)
    assert(not pcall(function() r:ReadByte() end), "a cleared reader has no stream")
    assert(not pcall(function() w:Read(1) end), "Clear closed the stream")
    assert(not pcall(VelHelper.SerializeReader.New, nil))
  )");
}

}  // namespace
