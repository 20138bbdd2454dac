/*
 * Sends script messages over a login and a game connection and brings what socket threads report
 * back to the main thread. A send builds a body with its header and leaves by the CRC or the plain
 * path. In the other direction a connection calls HostRelay, which forwards to the live
 * NetManager; FixedUpdate later hands the queued items to the scripts. Connections, CRC commands,
 * messages, events and heartbeat each have their own mutex, and none of these is held during a
 * script call. The manager must be built on the main thread, since its constructor records that
 * thread for OnOffline.
 */
#include "net/NetManager.h"
#include "net/BypassCertificate.h"

#include <algorithm>
#include <condition_variable>
#include <unordered_map>

#include "core/Facade.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "engine/Time.h"
#include "net/MySerializer.h"
#include "net/SystemMessages.h"
#include "net/codec/CodecBindings.h"

namespace VelGame {

using VelHelper::LOG;

namespace {

// The host every connection reports to. It outlives any manager: a socket thread that reaches
// it after the manager is gone finds no target and does nothing, and the manager's destructor
// waits until the calls already inside it (from other threads) have returned.
class HostRelay : public NetClientHost {
 public:
  // Created on first use and never deleted, so a late socket thread can still lock its mutex.
  static HostRelay& Instance() {
    static HostRelay* relay = new HostRelay();
    return *relay;
  }
  void Attach(NetManager* m) {
    std::lock_guard<std::mutex> l(mutex_);
    target_ = m;
  }
  void Detach(NetManager* m) {
    std::unique_lock<std::mutex> l(mutex_);
    if (target_ == m) target_ = nullptr;
    const auto self = std::this_thread::get_id();
    cv_.wait(l, [&] {
      // The calling thread's own count is left out, or a manager destroyed from inside a relayed
      // call would wait for itself. Entries stay in the map at 0 after a call ends, hence the test
      // n > 0.
      for (const auto& [id, n] : inflight_)
        if (id != self && n > 0) return false;
      return true;
    });
  }

  void EnqueueMsg(MsgInfo msg) override {
    Use u(*this);
    if (u.m) u.m->EnqueueMsg(std::move(msg));
  }
  bool TryEnqueueMsg(MsgInfo msg) override {
    Use u(*this);
    // With no manager the message is dropped but reported as taken, so the connection does not
    // close over it.
    return u.m ? u.m->TryEnqueueMsg(std::move(msg)) : true;
  }
  void AddEvent(EventInfo e) override {
    Use u(*this);
    if (u.m) u.m->AddEvent(std::move(e));
  }
  void OnOffline(bool forceShow) override {
    Use u(*this);
    if (u.m) u.m->OnOffline(forceShow);
  }
  void SetHeartbeat() override {
    Use u(*this);
    if (u.m) u.m->SetHeartbeat();
  }
  NetClient* GameNet() override {
    Use u(*this);
    return u.m ? u.m->GameNet() : nullptr;
  }

 private:
  // Holds one relayed call open. Reading the target and raising the count under one lock means
  // that Detach either sees the count or this call sees null. It is a count and not a flag because
  // calls may nest on one thread: when the inner one ends, 2 becomes 1 and the manager is still
  // held.
  struct Use {
    explicit Use(HostRelay& r) : relay(r) {
      std::lock_guard<std::mutex> l(r.mutex_);
      m = r.target_;
      if (m) ++r.inflight_[std::this_thread::get_id()];
    }
    ~Use() {
      if (!m) return;
      {
        std::lock_guard<std::mutex> l(relay.mutex_);
        --relay.inflight_[std::this_thread::get_id()];
      }
      relay.cv_.notify_all();
    }
    HostRelay& relay;
    NetManager* m = nullptr;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  NetManager* target_ = nullptr;
  std::unordered_map<std::thread::id, int> inflight_;
};

constexpr const char* kPingTimer = "SendPING";

}  // namespace

NetManager::NetManager()
    : mainThread_(std::this_thread::get_id()),
      loginNet_(std::make_shared<NetClient>(1)),
      gameNet_(std::make_shared<NetClient>(2)) {
  HostRelay::Instance().Attach(this);
  NetClient::SetHost(&HostRelay::Instance());
}

NetManager::~NetManager() {
  HostRelay::Instance().Detach(this);
  // A socket thread of one connection may be sending on another (the time answer); wait for
  // every pass in progress on our connections before they go.
  std::vector<std::shared_ptr<NetClient>> all;
  {
    std::lock_guard<std::mutex> l(netMutex_);
    all = retired_;
    all.push_back(loginNet_);
    all.push_back(gameNet_);
  }
  // Acquiring the lock is enough, as it means the pass that held it has ended. The setters accept
  // null, hence the test.
  for (auto& c : all)
    if (c) c->WithLock([] {});
}

void NetManager::OnDestroy() {}

std::shared_ptr<NetClient> NetManager::LoginNet() const {
  std::lock_guard<std::mutex> l(netMutex_);
  return loginNet_;
}

std::shared_ptr<NetClient> NetManager::GameNetPtr() const {
  std::lock_guard<std::mutex> l(netMutex_);
  return gameNet_;
}

void NetManager::SetLoginNet(std::shared_ptr<NetClient> c) {
  std::lock_guard<std::mutex> l(netMutex_);
  if (loginNet_) retired_.push_back(loginNet_);
  loginNet_ = std::move(c);
}

void NetManager::SetGameNet(std::shared_ptr<NetClient> c) {
  std::lock_guard<std::mutex> l(netMutex_);
  if (gameNet_) retired_.push_back(gameNet_);
  gameNet_ = std::move(c);
}

// The raw pointer outlives the lock because SetGameNet moves a replaced connection to retired_ and
// does not release it.
NetClient* NetManager::GameNet() {
  std::lock_guard<std::mutex> l(netMutex_);
  return gameNet_.get();
}

// ---- sends --------------------------------------------------------------------------------

void NetManager::SendOn(NetClient* c, const char* what, uint8_t cmd, uint8_t param, uint8_t msgType,
                        std::span<const uint8_t> payload, bool header17, bool crcPath) {
  if (c == nullptr) return;
  if (UseLog && LOG::UseLog())
    LOG::LogF(std::string(what) + ":{0},{1},{2},{3}", int(cmd), int(param), int(msgType), int64_t(payload.size()));
  std::vector<uint8_t> body = MsgBuffer::GetBytes(cmd, param, msgType, payload, header17);
  // The 9-byte form has no CRC fields: bytes 6..13 hold the message type, the payload length
  // and payload bytes, so it only ever gets its sequence number.
  if (crcPath && header17) c->Send(std::move(body));
  else c->SendNoCRC(std::move(body));
}

void NetManager::LoginSend(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload) {
  auto c = LoginNet();
  // The login side uses the 9-byte form, so the CRC request in the last argument has no effect and
  // SendOn takes the plain path.
  SendOn(c.get(), "LoginSend", cmd, param, msgType, payload, false, true);
}

void NetManager::LoginSendNoCRC(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload) {
  auto c = LoginNet();
  SendOn(c.get(), "LoginSendNoCRC", cmd, param, msgType, payload, false, false);
}

void NetManager::GameSend(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload) {
  auto c = GameNetPtr();
  SendOn(c.get(), "GameSend", cmd, param, msgType, payload, IsMsgCrc(cmd), true);
}

void NetManager::GameSendNoCRC(uint8_t cmd, uint8_t param, uint8_t msgType, std::span<const uint8_t> payload) {
  auto c = GameNetPtr();
  // A command in the CRC set still gets the 17-byte header here, but only its sequence number is
  // stamped.
  SendOn(c.get(), "GameSendNoCRC", cmd, param, msgType, payload, IsMsgCrc(cmd), false);
}

void NetManager::Connect(const std::string&, int32_t) {}
void NetManager::Send(const void*) {}

void NetManager::SetMsgCrc(const std::vector<int32_t>* cmds) {
  if (cmds == nullptr) return;
  std::lock_guard<std::mutex> l(crcMutex_);
  // Adds to the set; earlier commands stay. IsMsgCrc looks up a uint8_t, so a value outside 0..255
  // never matches.
  msg_crc.insert(cmds->begin(), cmds->end());
}

bool NetManager::IsMsgCrc(uint8_t cmd) const {
  std::lock_guard<std::mutex> l(crcMutex_);
  return msg_crc.count(cmd) != 0;
}

// ---- queues -------------------------------------------------------------------------------

void NetManager::EnqueueMsg(MsgInfo msg) { TryEnqueueMsg(std::move(msg)); }

bool NetManager::TryEnqueueMsg(MsgInfo msg) {
  size_t count = 0, bytes = 0;
  {
    std::lock_guard<std::mutex> l(async);
    // The subtraction cannot wrap, because this test and SetQueueLimits keep queuedBytes_ at or
    // below maxQueuedBytes_. With a limit of 100 and 90 bytes queued, a body of 10 is taken and
    // one of 11 is refused.
    if (MsgQueue.size() < maxQueuedMsgs_ && msg.body.size() <= maxQueuedBytes_ - queuedBytes_) {
      queuedBytes_ += msg.body.size();
      MsgQueue.push_back(std::move(msg));
      return true;
    }
    count = MsgQueue.size();
    bytes = queuedBytes_;
  }
  if (LOG::UseError())
    LOG::LogErrorF("NetManager: received-message queue full ({0} messages, {1} bytes); the connection is closed",
                   int64_t(count), int64_t(bytes));
  return false;
}

void NetManager::AddEvent(EventInfo event) {
  std::lock_guard<std::mutex> l(asyncEvent);
  EventQueue.push_back(QueuedEvent{std::move(event), false, false});
}

void NetManager::AddEventOrNull(const EventInfo* event) {
  std::lock_guard<std::mutex> l(asyncEvent);
  QueuedEvent q;
  if (event) q.event = *event;
  EventQueue.push_back(std::move(q));
}

void NetManager::SetQueueLimits(size_t maxMessages, size_t maxBytes) {
  std::lock_guard<std::mutex> l(async);
  maxQueuedMsgs_ = maxMessages;
  // A limit below the queued bytes would make the subtraction in TryEnqueueMsg wrap to a huge
  // allowance. With 500 bytes queued, a request for 100 sets the limit to 500.
  maxQueuedBytes_ = std::max(maxBytes, queuedBytes_);
}

size_t NetManager::QueuedMessages() const {
  std::lock_guard<std::mutex> l(async);
  return MsgQueue.size();
}

size_t NetManager::QueuedEvents() const {
  std::lock_guard<std::mutex> l(asyncEvent);
  return EventQueue.size();
}

void NetManager::OnOffline(bool forceShow) {
  if (OnMainThread()) {
    RunOffline(forceShow);
    return;
  }
  // Sharing the event queue keeps the notice behind the events raised before it.
  std::lock_guard<std::mutex> l(asyncEvent);
  EventQueue.push_back(QueuedEvent{std::nullopt, true, forceShow});
}

void NetManager::RunOffline(bool forceShow) {
  // The timer is cancelled first, so one that the script starts inside the notice is kept.
  EndSendPing();
  CallScript("Network", "OnOffline", {forceShow});
}

void NetManager::Deliver(const MsgInfo& msg) {
  // A length error is only logged; the message still reaches the script. Without a payload the
  // fourth argument is left out.
  const PBMsg m = PBMsg::Split(msg.body);
  if (m.lengthError && LOG::UseError())
    LOG::LogErrorF("protobuff 解析失败：{0},{1},{2}", int(m.Cmd), int(m.Param), int(m.MsgType));
  if (m.buffer) {
    CallScript("Network", "OnMessage",
               {int(m.Cmd), int(m.Param), int(m.MsgType), std::string(m.buffer->begin(), m.buffer->end())});
  } else {
    CallScript("Network", "OnMessage", {int(m.Cmd), int(m.Param), int(m.MsgType)});
  }
}

void NetManager::FixedUpdate() {
  // A script error in one call leaves this method: the failed item is gone, the rest wait for
  // the next step, and the heartbeat is not advanced in this one.
  for (;;) {
    // Each item is taken under the lock and handled after its release: the mutex is not recursive,
    // and a script may queue another event during the call. That event is then handled in this
    // same step.
    QueuedEvent e;
    {
      std::lock_guard<std::mutex> l(asyncEvent);
      if (EventQueue.empty()) break;
      e = std::move(EventQueue.front());
      EventQueue.pop_front();
    }
    if (e.offline) RunOffline(e.forceShow);
    else if (e.event) CallScript("Network", e.event->Name, {int(e.event->Data)});
  }
  for (;;) {
    MsgInfo m;
    {
      std::lock_guard<std::mutex> l(async);
      if (MsgQueue.empty()) break;
      m = std::move(MsgQueue.front());
      MsgQueue.pop_front();
      // The body now belongs to m, so its size is read there. Subtracting before delivery keeps
      // the count right even when the script call fails.
      queuedBytes_ -= m.body.size();
    }
    Deliver(m);
  }
  // Decided under the lock but acted on after it, since EndHeartbeat takes the same mutex. A sum
  // of exactly 120 s does not fire yet.
  bool fire = false;
  {
    std::lock_guard<std::mutex> l(heartbeatMutex_);
    if (bHeartbeat_) {
      heartbeatTime_ += engine::Time::fixedDeltaTime();
      fire = heartbeatTime_ > _HeartbeatTime && heartbeatFloor_.Passed();
    }
  }
  if (fire) {
    // The watch goes off after the notice (also when the script call fails), so that it fires
    // once and a restart made inside the notice is undone.
    struct Off {
      NetManager* self;
      ~Off() { self->EndHeartbeat(); }
    } off{this};
    RunOffline(false);
  }
}

// ---- heartbeat and ping -------------------------------------------------------------------

void NetManager::StartHeartbeat() {
  std::lock_guard<std::mutex> l(heartbeatMutex_);
  heartbeatTime_ = 0.0f;
  heartbeatFloor_.Restart();
  bHeartbeat_ = true;
}

void NetManager::EndHeartbeat() {
  std::lock_guard<std::mutex> l(heartbeatMutex_);
  heartbeatTime_ = 0.0f;
  heartbeatFloor_.Restart();
  bHeartbeat_ = false;
}

// Restarts the count but leaves bHeartbeat_ alone, so an answer arriving after EndHeartbeat does
// not switch the watch back on.
void NetManager::SetHeartbeat() {
  std::lock_guard<std::mutex> l(heartbeatMutex_);
  heartbeatTime_ = 0.0f;
  heartbeatFloor_.Restart();
}

float NetManager::HeartbeatTime() const {
  std::lock_guard<std::mutex> l(heartbeatMutex_);
  return heartbeatTime_;
}

bool NetManager::bHeartbeat() const {
  std::lock_guard<std::mutex> l(heartbeatMutex_);
  return bHeartbeat_;
}

void NetManager::StartSendPing() {
  // A start does not cancel an earlier one; pingTimers_ counts the starts since the last
  // EndSendPing.
  InvokeRepeating([this] { SendPING(); }, 1.0f, 5.0f, kPingTimer);
  ++pingTimers_;
}

void NetManager::EndSendPing() {
  CancelInvoke(kPingTimer);
  pingTimers_ = 0;
}

int NetManager::PingTimerCount() const { return pingTimers_; }

void NetManager::SendPING() {
  auto game = GameNetPtr();
  if (!game) return;
  stPingTimeTimerUserCmd ping;
  ping.dwTime = Global::ServerTime();
  // Sent outside the connection's lock: a failed send may call the scripts (offline notice),
  // which may send on the login connection, and the login lock is never taken under the game one.
  if (game->IsConnect()) game->Send(VelHelper::MySerializer::Serialize(ping));
  game->WithLock([] {
    const uint64_t now = Global::ServerTime();
    // The first test keeps the unsigned subtraction from wrapping when the last answer is ahead of
    // now. With a last answer at 10000, a now of 16000 changes nothing and 17000 sets TimePing to
    // 7000.
    if (now > Global::LastGetPingTime && now - Global::LastGetPingTime > 6000)
      Global::TimePing = now - Global::LastGetPingTime;
  });
}

// ---- setters ------------------------------------------------------------------------------

void NetManager::SetLoginFirst() {
  auto c = LoginNet();
  if (!c) return;
  c->SetUseLoginServerFirstKey();
  c->bLoginRecv = true;
  c->SetHasLogin(true);
}

void NetManager::SetHasLogin(int32_t type, bool on) {
  // Any type other than 1 selects the game connection.
  auto c = type == 1 ? LoginNet() : GameNetPtr();
  if (c) c->SetHasLogin(on);
}

void NetManager::SetGatewayInitOK(uint32_t key, uint32_t offset) {
  if (auto c = GameNetPtr()) c->SetGatewayInitOK(key, offset);
}

void NetManager::SetUseGatewayServerFirstKey() {
  auto c = GameNetPtr();
  if (!c) return;
  c->SetUseGatewayServerFirstKey();
  c->SetHasLogin(true);
}

void NetManager::Quit() {
  if (auto g = GameNetPtr()) g->Quit();
  if (auto l = LoginNet()) l->Quit();
  EndHeartbeat();
}

void RegisterNetManagers() {
  // Every web request of the program checks its server's chain and host name through this hook.
  engine::SetDefaultCertificateHandler(std::make_shared<BypassCertificate>());
  VelHelper::RegisterCodecBindings();
  engine::lua::RegisterBinder("net", BindNet);
  // Only a factory is registered; the manager is built when the lambda runs, which has to be on
  // the main thread.
  ManagerFactories::Register(Manager::Name::Net,
                             [](::Facade& f) -> Manager* { return f.AddManager<NetManager>(Manager::Name::Net); });
}

}  // namespace VelGame
