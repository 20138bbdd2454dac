// NetManager (manager Net 4): the scripts' door to the login and the game connection.
//
// It owns both connections, builds the body header in front of every script payload, and
// carries what the connections learn on their socket threads (connection events, received
// messages, offline notices) to the main thread through two locked queues that are drained at
// each physics step into the script module `Network`. It also runs the ping timer (1 s after a
// start, then every 5 s) and the heartbeat watch (offline after 120 s without a ping answer).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/Manager.h"
#include "engine/Clock.h"
#include "engine/lua/Lua.h"
#include "net/MsgBuffer.h"
#include "net/NetClient.h"

namespace VelGame {

// An empty class the scripts may construct.
class NetLogin {};

class NetManager : public Manager, public NetClientHost {
 public:
  static constexpr float _HeartbeatTime = 120.0f;
  // Bounds of the received-message queue; past either one the sending connection is closed.
  static constexpr size_t kMaxQueuedMsgs = 100000;
  static constexpr size_t kMaxQueuedBytes = size_t(64) << 20;

  NetManager();
  ~NetManager() override;

  // The connections (the scripts may replace them; a replaced one is kept alive until the
  // manager goes, since a socket thread may still be using it).
  std::shared_ptr<NetClient> LoginNet() const;
  std::shared_ptr<NetClient> GameNetPtr() const;
  void SetLoginNet(std::shared_ptr<NetClient> c);
  void SetGameNet(std::shared_ptr<NetClient> c);

  // Script sends: the body header, then the connection's send path. Bodies of the 9-byte form
  // carry no CRC fields and always take the sequence-only path; the 17-byte form (commands in
  // the CRC set, game connection) takes the CRC path in GameSend.
  void LoginSend(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload);
  void LoginSendNoCRC(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload);
  void GameSend(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload);
  void GameSendNoCRC(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload);
  // Does nothing (kept for the scripts).
  void Connect(const std::string& host, int32_t port);
  void Send(const void* buffer);

  void SetMsgCrc(const std::vector<int32_t>* cmds);
  bool IsMsgCrc(uint8_t cmd) const;

  // NetClientHost (any thread).
  void EnqueueMsg(MsgInfo msg) override;
  bool TryEnqueueMsg(MsgInfo msg) override;
  void AddEvent(EventInfo event) override;
  // On the main thread: cancels the ping timer and calls Network.OnOffline at once. From any
  // other thread the notice is queued with the events and carried out at the next step.
  void OnOffline(bool forceShow) override;
  void SetHeartbeat() override;
  NetClient* GameNet() override;
  // Script-queued event that may be null (skipped when taken).
  void AddEventOrNull(const EventInfo* event);

  void StartHeartbeat();
  void EndHeartbeat();
  float HeartbeatTime() const;
  bool bHeartbeat() const;

  void StartSendPing();
  void EndSendPing();
  // One ping on the game connection (the timer's call).
  void SendPING();
  int PingTimerCount() const;

  void SetLoginFirst();
  void SetHasLogin(int32_t type, bool on);
  void SetGatewayInitOK(uint32_t key, uint32_t offset);
  void SetUseGatewayServerFirstKey();
  // Closes both connections and switches the heartbeat off; the ping timer keeps running.
  void Quit() override;

  // The physics step: events, then messages, then the heartbeat.
  void FixedUpdate() override;
  void OnDestroy() override;

  // The bounds of the received-message queue (the defaults above; tests use small ones).
  void SetQueueLimits(size_t maxMessages, size_t maxBytes);
  size_t QueuedMessages() const;
  size_t QueuedEvents() const;

  std::atomic<bool> UseLog{false};

 private:
  struct QueuedEvent {
    std::optional<EventInfo> event;  // null: a script queued a null event (skipped)
    bool offline = false;            // a deferred offline notice
    bool forceShow = false;
  };
  void Deliver(const MsgInfo& msg);
  void RunOffline(bool forceShow);
  void SendOn(NetClient* c, const char* what, uint8_t cmd, uint8_t param, uint8_t msgType,
              std::span<const uint8_t> payload, bool header17, bool crcPath);
  bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }

  std::thread::id mainThread_;
  mutable std::mutex netMutex_;  // the two connection fields
  std::shared_ptr<NetClient> loginNet_;
  std::shared_ptr<NetClient> gameNet_;
  std::vector<std::shared_ptr<NetClient>> retired_;

  mutable std::mutex crcMutex_;
  std::set<int32_t> msg_crc;

  // `async` and `asyncEvent`: the two queue locks.
  mutable std::mutex async;
  std::deque<MsgInfo> MsgQueue;
  size_t queuedBytes_ = 0;
  size_t maxQueuedMsgs_ = kMaxQueuedMsgs;
  size_t maxQueuedBytes_ = kMaxQueuedBytes;
  mutable std::mutex asyncEvent;
  std::deque<QueuedEvent> EventQueue;

  mutable std::mutex heartbeatMutex_;
  float heartbeatTime_ = 0.0f;
  // In a fast run the watch also waits for 120 s of wall-clock time since the last answer.
  engine::TimeoutFloor heartbeatFloor_{_HeartbeatTime};
  bool bHeartbeat_ = false;

  int pingTimers_ = 0;
};

// Registers the network library's managers with the start-up's manager table, and the
// bindings of the network and codec classes.
void RegisterNetManagers();
// Exposes the connection, the manager, the events and the script memory stream (binder "net").
void BindNet(lua_State* L);

}  // namespace VelGame
