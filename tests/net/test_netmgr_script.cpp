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
#include "support/EngineFixture.h"

using namespace VelGame;

namespace {

class NetMgrScript : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseManualClock(0.02);
    lua = AppFacade::Instance()->AddManager<LuaManager>(Manager::Name::Lua);
    lua->lua = engine::lua::LuaState::Create();
    BindNet(lua->lua->L());
    net = AppFacade::Instance()->AddManager<NetManager>(Manager::Name::Net);
    engine::lua::Push(lua->lua->L(), net);
    lua_setglobal(lua->lua->L(), "NetMgr");
  }
  void TearDown() override {
    net->Quit();
    EngineTest::TearDown();
  }
  void Run(const std::string& code) { lua->lua->DoString(code, "netmgr_test"); }
  LuaManager* lua = nullptr;
  NetManager* net = nullptr;
};

TEST_F(NetMgrScript, NetworkFunctionsGetEventsThenMessagesAndAnErrorEndsTheStep) {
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
  engine::LogCapture log;
  engine::Runtime::Instance().RunFrames(1);
  EXPECT_TRUE(log.Contains("boom", engine::LogLevel::Error));
  Run(R"(
    assert(#Got == 3, #Got)
    assert(Got[1] == "custom 7", Got[1])
    assert(Got[2] == "msg 5 1 3 ab", Got[2])
    assert(Got[3] == "msg 5 2 3 nil", Got[3])
  )");
  EXPECT_EQ(net->QueuedMessages(), 1u);
  engine::Runtime::Instance().RunFrames(1);
  Run(R"(
    assert(#Got == 4 and Got[4] == "msg 5 3 4 nil", tostring(Got[4]))
    NetMgr:OnOffline(true)
    assert(Got[5] == "offline true", tostring(Got[5]))
  )");
}

TEST_F(NetMgrScript, BoundClassesFromScripts) {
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
    local ok, enc = VelHelper.MyRC5.RC5_32_encrypt("\0\0\0\0\0\0\0\0", 0, key)
    assert(ok and #enc == 8 and enc ~= "\0\0\0\0\0\0\0\0")
    local ok2, dec = VelHelper.MyRC5.RC5_32_decrypt(enc, 0, key)
    assert(ok2 and dec == "\0\0\0\0\0\0\0\0")
    local ok3 = VelHelper.MyRC5.RC5_32_encrypt("\0\0\0", 0, key)
    assert(not ok3, "a block past the end is refused")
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
  EXPECT_EQ(net->LoginNet()->clientType, 3);
  EXPECT_EQ(net->PingTimerCount(), 0);
}

}  // namespace
