/*
 * Runs one TCP connection: it connects, cuts received chunks into frames, answers or queues their
 * bodies, and numbers, enciphers and writes outgoing ones. A shared Core holds the socket and
 * buffers, so completions on the pool threads may outlive the client. Its recursive lock guards
 * that state, and its generation number shows a completion that its socket is gone. Received bytes
 * pass from StartReceive through ReadDataLocked to Dispatch and the host; both kinds of send go
 * through SendPath into a queue with one write in flight. After Quit the client needs a new
 * Connect.
 */
#include "net/NetClient.h"

#include <asio.hpp>

#include <deque>
#include <optional>
#include <thread>

#include "client_config.h"
#include "core/Global.h"
#include "core/LOG.h"
#include "net/SystemMessages.h"
#include "engine/ResetHooks.h"

namespace VelGame {

using asio::ip::tcp;
using VelHelper::LOG;

namespace {

// The threads that run every connection's completions. Never destroyed: connections owned
// by long-lived objects may still close their sockets during process exit.
class NetIoPool {
 public:
  // The first call starts the threads. A function-local static is initialized once even when
  // several threads arrive together, so all clients share one pool.
  static NetIoPool& Instance() {
    static NetIoPool* pool = new NetIoPool();
    return *pool;
  }
  asio::io_context& io() { return io_; }

 private:
  // The guard counts as outstanding work. Without it run() would return at once, since nothing is
  // queued yet, and the threads would end before the first connection.
  NetIoPool() : guard_(io_.get_executor()) {
    // With two threads, the read and the write completion of one connection can run at the same
    // time, so both take the core's lock.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    // Nobody joins these threads, and destroying a std::thread that is still joinable ends the
    // process.
    for (auto& t : threads_) t.detach();
  }
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Read from pool threads as well as from callers, hence atomic. It is not owned and may be null,
// so users load it once into a local and test that copy.
std::atomic<NetClientHost*> g_host{nullptr};

}  // namespace

// Completion handlers hold a share of this and never a bare pointer to the client. They reach the
// client through owner, after taking the lock and checking that owner is not null.
struct NetClient::Core {
  explicit Core(NetClient* o) : owner(o), io(NetIoPool::Instance().io()) {}
  // Recursive because code that holds it calls methods that take it again: Dispatch runs under the
  // lock, and its SendNoCRC locks once more.
  std::recursive_mutex lock;
  NetClient* owner;  // null once the client is destroyed
  asio::io_context& io;
  std::unique_ptr<tcp::socket> socket;
  uint64_t gen = 0;  // bumped whenever the socket is replaced or dropped
  bool connected = false;
  // Frames are shared so that a write in flight keeps its bytes even when a reset empties this
  // queue.
  std::deque<std::shared_ptr<std::vector<uint8_t>>> writes;
  // Two async_write calls on one socket must not overlap, or the bytes of their frames could mix.
  // While this is true, SendPath only queues.
  bool writing = false;
  FrameReceiver receiver;
  uint32_t sendIndex = 0;
  std::vector<uint8_t> loginkey;
  std::optional<tcp::endpoint> serverInfo;
  FrameReceiver::Status lastStatus = FrameReceiver::Status::Ok;
  bool processing = false;       // a received chunk is being cut and dispatched
  bool resetAfterPass = false;   // a reset asked for during that pass

  void StartReceive(uint64_t g);
  void StartWrite(uint64_t g);
};

void NetClient::SetHost(NetClientHost* host) { g_host.store(host); }
NetClientHost* NetClient::Host() { return g_host.load(); }

NetClient::NetClient(uint8_t type) : clientType(type), core_(std::make_shared<Core>(this)) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  // Opened but not connected; Connect replaces it. An open socket therefore does not mean a
  // connection, which is why connected is kept as well.
  core_->socket = std::make_unique<tcp::socket>(core_->io);
  asio::error_code ec;
  core_->socket->open(tcp::v4(), ec);
}

// Taking the lock waits for a completion that is using the client on another thread. Later ones
// find a null owner or a changed generation and return without touching it.
NetClient::~NetClient() {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  ++core_->gen;
  if (core_->socket) {
    asio::error_code ec;
    core_->socket->close(ec);
  }
  core_->owner = nullptr;
}

std::string NetClient::StrSocket() const {
  return clientType == 1 ? "LoginSocket:" : clientType == 2 ? "GameSocket:" : "NullSocket:";
}

// Needs both this client's UseLog and the global log switch. Warn follows the same pair, while
// Error goes by the separate global error switch.
void NetClient::Info(const std::string& text) const {
  if (UseLog && LOG::UseLog()) LOG::LogBare(StrSocket() + text);
}
void NetClient::Warn(const std::string& text) const {
  if (UseLog && LOG::UseLog()) LOG::LogWarningBare(StrSocket() + text);
}
void NetClient::Error(const std::string& text) const {
  if (UseLog && LOG::UseError()) LOG::LogErrorBare(StrSocket() + text);
}

uint32_t NetClient::getIndex() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  return core_->receiver.getIndex();
}

uint32_t NetClient::sendIndex() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  return core_->sendIndex;
}

// Gives the endpoint of the latest attempt, connected or not. It is empty before the first one and
// stays in place after Quit.
std::string NetClient::ServerInfo() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  if (!core_->serverInfo) return {};
  const auto& ep = *core_->serverInfo;
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

FrameReceiver::Status NetClient::LastReceiveStatus() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  return core_->lastStatus;
}

// A caller may hold this across several calls, as those calls lock it again. Completions of this
// connection wait in the meantime.
std::recursive_mutex& NetClient::Lock() const { return core_->lock; }

std::vector<uint8_t> NetClient::loginkey() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  return core_->loginkey;
}

// The key is stored before the flag that makes the cipher choice use it. The other way round, a
// frame handled in between could be processed with the old key.
void NetClient::SetGatewayInitOK(uint32_t key, uint32_t offset) {
  xorKey = key;
  bGatewayInitOK = true;
  SetMsgOffset(offset);
}

// There is one loginkey for both directions, and the gateway variant writes the same field, so the
// last call wins.
void NetClient::SetUseLoginServerFirstKey() {
  {
    std::lock_guard<std::recursive_mutex> l(core_->lock);
    core_->loginkey.assign(std::begin(client_config::LOGIN_FIRST_KEY), std::end(client_config::LOGIN_FIRST_KEY));
  }
  if (UseLog && LOG::UseLog()) LOG::LogBare("key length" + std::to_string(sizeof client_config::LOGIN_FIRST_KEY));
}

void NetClient::SetUseGatewayServerFirstKey() {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  core_->loginkey.assign(std::begin(client_config::GATEWAY_FIRST_KEY), std::end(client_config::GATEWAY_FIRST_KEY));
}

// Call with the lock held, since loginkey may be replaced at any time otherwise. The login flag
// wins over the gateway key. After a reset bLoginSend is true and bLoginRecv false, so sends start
// with RC5 while received data is taken as plain; SetGatewayInitOK then moves receiving to XOR,
// but sending only once bLoginSend is false.
CipherSel NetClient::SendCipher() const {
  if (bLoginSend) return CipherSel::Rc5(core_->loginkey);
  if (bGatewayInitOK) return CipherSel::Xor(xorKey);
  return CipherSel::Plain();
}

CipherSel NetClient::RecvCipher() const {
  if (bLoginRecv) return CipherSel::Rc5(core_->loginkey);
  if (bGatewayInitOK) return CipherSel::Xor(xorKey);
  return CipherSel::Plain();
}

bool NetClient::IsConnect() const {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  return core_->socket && core_->socket->is_open() && core_->connected;
}

void NetClient::Connect(const std::string& ip, int32_t port) {
  Ip = ip;
  Port = port;
  Connect();
}

// Name resolution blocks the caller, but it happens before the lock is taken. The connection
// itself is made asynchronously, and its outcome reaches the host as an OnConnected or
// ConnectError event carrying clientType. A failure before that point is logged and ends in Quit,
// with no event.
void NetClient::Connect() {
  IsConnecting = true;
  auto fail = [this](const std::string& why) {
    IsConnecting = false;
    Error("【登陆】连接失败1：" + why);
    Quit();
  };
  std::optional<tcp::endpoint> ep;
  // Checked because the port is narrowed to 16 bits below, where 65536 would become 0.
  if (Port < 0 || Port > 65535) return fail("port out of range");
  asio::error_code ec;
  // A literal address is used directly. Only text that does not parse as one goes to the resolver,
  // and of its results the first is taken.
  const auto addr = asio::ip::make_address(Ip, ec);
  if (!ec) {
    ep = tcp::endpoint(addr, uint16_t(Port));
  } else {
    tcp::resolver resolver(core_->io);
    const auto results = resolver.resolve(Ip, std::to_string(Port), ec);
    // A name that does not resolve fails here: the endpoint of an earlier attempt may be
    // another server's.
    if (!ec && !results.empty()) ep = results.begin()->endpoint();
  }
  if (!ep) {
    Info("【登陆】连接为 null");
    return fail(ec ? ec.message() : "no address");
  }
  Info("【登陆】开始连接：" + ep->address().to_string() + ":" + std::to_string(ep->port()));
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  core_->serverInfo = ep;
  // The old socket goes first; its completions are dropped by the generation check.
  ++core_->gen;
  if (core_->socket) {
    core_->socket->close(ec);
  }
  core_->connected = false;
  // Frames queued for the old connection must not go out on the new one.
  core_->writes.clear();
  // The old write's completion is now stale and returns before it could clear this flag. Left
  // true, it would keep SendPath from ever starting a write on the new socket.
  core_->writing = false;
  core_->socket = std::make_unique<tcp::socket>(core_->io);
  // Opened with the endpoint's own protocol, so that an IPv6 address gets an IPv6 socket.
  core_->socket->open(ep->protocol(), ec);
  if (ec) return fail(ec.message());
  const uint64_t g = core_->gen;
  auto core = core_;
  core_->socket->async_connect(*ep, [core, g](const asio::error_code& e) {
    std::unique_lock<std::recursive_mutex> lk(core->lock);
    NetClient* self = core->owner;
    // Drops the result of an abandoned attempt. If the first Connect runs with generation 1 and a
    // second raises it to 2, the first completion still carries 1 and stops here; otherwise its
    // abort would put the new attempt into the Error state.
    if (!self || g != core->gen) return;
    std::string name;
    if (e) {
      self->SetState(NetState::Error);
      self->Error("【登陆】连接失败3：" + e.message());
      name = "ConnectError";
    } else if (core->socket && core->socket->is_open()) {
      core->connected = true;
      core->StartReceive(g);
      // Error level kept on purpose: the connection log reports this success as an error line.
      self->Error("【登陆】连接成功");
      name = "OnConnected";
    } else {
      self->Error("【登陆】连接失败2");
      name = "ConnectError";
    }
    self->IsConnecting = false;
    const int32_t type = self->clientType;
    // The type has been copied and the lock is given up before the host is called: from here on
    // the client may be destroyed, and the host is free to take locks of its own.
    lk.unlock();
    if (NetClientHost* h = Host()) h->AddEvent(EventInfo(name, type));
  });
}

// Call with the lock held and a live owner. One read is pending at a time: the handler processes
// its chunk before it asks for the next, so the receive buffer is not overwritten while it is
// being cut.
void NetClient::Core::StartReceive(uint64_t g) {
  auto self = owner;
  if (!socket || !socket->is_open()) return;
  auto core = self->core_;
  socket->async_read_some(asio::buffer(receiver.RecvBuff(), FrameReceiver::kRecvBuffSize),
                          [core, g](const asio::error_code& e, size_t n) {
    std::lock_guard<std::recursive_mutex> lk(core->lock);
    NetClient* c = core->owner;
    if (!c || g != core->gen) return;  // an old socket, or the connection was reset
    if (!core->socket) {
      c->Error("消息接收异常 1");
      return;
    }
    // The other side has closed the connection, so this ends it here too.
    if (e == asio::error::eof || (!e && n == 0)) {
      c->QuitLocked();
      c->Error("消息接收异常 3");
      return;
    }
    if (e) {
      // Receiving has failed: the connection is closed so that the next send reports offline.
      c->Error("消息接收异常 4：" + e.message());
      c->QuitLocked();
      return;
    }
    c->msgTotalBytes += n;
    // An exception that left this handler would leave run() on a pool thread and end the process.
    // It is taken as a broken connection instead.
    try {
      c->ReadDataLocked(n);
    } catch (const std::exception& ex) {
      c->Error(std::string("消息接收异常 4：") + ex.what());
      c->QuitLocked();
      return;
    }
    // A message in this chunk may have closed or disconnected the connection, in which case no
    // further read is started.
    if (g == core->gen && core->connected) core->StartReceive(g);
  });
}

// Processes bytes that already lie in the receive buffer, so count may not exceed that buffer's
// size.
void NetClient::ReadData(int32_t count) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  if (count < 0 || size_t(count) > FrameReceiver::kRecvBuffSize) {
    Error("ReadData: count out of range " + std::to_string(count));
    return;
  }
  ReadDataLocked(size_t(count));
}

void NetClient::ReadDataLocked(size_t count) {
  Core& c = *core_;
  // Chosen once for the whole chunk: a cipher flag changed by a message in it takes effect with
  // the next chunk.
  const CipherSel sel = RecvCipher();
  c.processing = true;
  const uint64_t passGen = c.gen;
  const auto status = c.receiver.ReadData(int64_t(count), sel, [this, passGen](uint32_t flags, std::span<const uint8_t> body) {
    // Once the connection was closed during this pass, the rest of the chunk is dropped.
    if (core_->gen == passGen && !core_->resetAfterPass) Dispatch(flags, body);
  });
  // Cleared before the switch, so that the QuitLocked for a bad size resets the receiver at once
  // and does not postpone it.
  c.processing = false;
  c.lastStatus = status;
  if (c.resetAfterPass) {
    c.resetAfterPass = false;
    c.receiver.Clear();
  }
  switch (status) {
    case FrameReceiver::Status::Overflow: Error("Recv Cache Overflow!!!"); break;
    // Not a failure: the rest of the frame may still be on its way, so the connection stays open.
    case FrameReceiver::Status::TooShort: Info("The length is too short. length:   " + std::to_string(c.receiver.cacheLength())); break;
    case FrameReceiver::Status::BadSize:
      // The stream has lost its frame boundaries: nothing after this head can be trusted.
      Error("数据长度小于2");
      QuitLocked();
      break;
    case FrameReceiver::Status::BadCount:
    case FrameReceiver::Status::Ok: break;
  }
}

// Runs under the lock, mostly on a pool thread. The body points into the receive block, so
// whatever is kept beyond this call has to share that block or copy from it. Bodies of kind
// Message go to the host; the other kinds are dealt with here or dropped.
void NetClient::Dispatch(uint32_t flags, std::span<const uint8_t> body) {
  switch (ClassifyBody(flags, body)) {
    case BodyKind::Compressed:
    case BodyKind::OtherTime: return;
    case BodyKind::Null:
      // Warning level kept on purpose: the connection log reports these routine frames as warnings.
      Warn("This is a null msg.");
      SendNoCRC(VelHelper::MySerializer::Serialize(NullUserCmd()));
      return;
    // Log text kept as it stands, "//todo" included.
    case BodyKind::DataCommand: Warn("//todo Get a DATA_USERCMD"); return;
    case BodyKind::ServerTime: {
      const auto t = VelHelper::MySerializer::Deserialize<GameTimeTimerUserCmd>(body);
      Global::SetServerTime(t.qwGameTime);
      Warn("This is a Time cmd.");
      return;
    }
    case BodyKind::TimeRequest: {
      UserGameTimeTimerUserCmd answer;
      answer.qwGameTime = Global::ServerTime();
      NetClientHost* h = Host();
      // The answer goes out on the host's game connection, which need not be the one that received
      // the request. Without a host or a game connection no answer is sent.
      if (NetClient* game = h ? h->GameNet() : nullptr) game->SendNoCRC(VelHelper::MySerializer::Serialize(answer));
      Warn("This is a Request Time cmd.");
      return;
    }
    case BodyKind::PingAnswer: {
      const auto p = VelHelper::MySerializer::Deserialize<stPingTimeTimerUserCmd>(body);
      const uint64_t now = Global::ServerTime();
      // With a dwTime of 1000 in the answer and a server time of 1045, the ping is 45.
      Global::TimePing = now - p.dwTime;
      Global::LastGetPingTime = now;
      if (NetClientHost* h = Host()) h->SetHeartbeat();
      return;
    }
    case BodyKind::Message:
      // The message shares the receive block the body lies in: no copy, no allocation.
      if (NetClientHost* h = Host(); h && !h->TryEnqueueMsg(core_->receiver.ShareBody(body))) {
        // The main thread is not keeping up: close rather than let the queue grow without end.
        Error("received-message queue is full; closing the connection");
        // This happens in the middle of a pass: the generation changes, so ReadDataLocked drops
        // the remaining frames, and the receiver is reset once the pass has ended.
        QuitLocked();
      }
      return;
  }
}

int32_t NetClient::ReadHead(int32_t& offset, uint32_t& flags) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  int32_t size = 0;
  if (!core_->receiver.ReadHead(offset, flags, size)) {
    Error("ReadHead: offset out of range " + std::to_string(offset));
    return 0;
  }
  return size;
}

std::vector<uint8_t> NetClient::ReadBody(int32_t& offset) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  std::vector<uint8_t> body;
  if (!core_->receiver.ReadBody(offset, body)) Error("ReadBody: offset out of range " + std::to_string(offset));
  return body;
}

int32_t NetClient::ReadHeadOld(int32_t offset, uint32_t& flags) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  int32_t size = 0;
  if (!core_->receiver.ReadHeadOld(offset, RecvCipher(), flags, size)) {
    Error("ReadHeadOld: offset out of range " + std::to_string(offset));
    return 0;
  }
  if (UseLog && LOG::UseLog()) {
    core_->receiver.CountHead();
    Info("Next Msg:[" + std::to_string(core_->receiver.getIndex()) + "]. this msg len is:　" + std::to_string(size));
  }
  return size;
}

// Returns an empty vector when the receiver refuses the span, for example because too few bytes
// are there.
std::vector<uint8_t> NetClient::ReadBodyOld(int32_t offset) {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  std::vector<uint8_t> body;
  if (!core_->receiver.ReadBodyOld(offset, RecvCipher(), body)) {
    Error("长度不足.  offset:" + std::to_string(offset) + " .dataSize:" + std::to_string(core_->receiver.dataSize()) +
          " .recvBuffSize:" + std::to_string(core_->receiver.recvBuffSize()));
  }
  return body;
}

void NetClient::SendNoCRC(std::vector<uint8_t> body) { SendPath(std::move(body), SendPath::NoCrc); }
void NetClient::Send(std::vector<uint8_t> body) { SendPath(std::move(body), SendPath::Crc); }

// The parameter type is written with its namespace because this method's own name hides the enum
// inside the class. A body over the limit is refused before it is numbered, so it leaves no gap in
// the sequence.
void NetClient::SendPath(std::vector<uint8_t> body, VelGame::SendPath path) {
  if (body.size() > kMaxBodyLength) {
    Error("body too long: " + std::to_string(body.size()) + " bytes, at most " + std::to_string(kMaxBodyLength));
    return;
  }
  // Held from numbering to queueing, so that frames go out in the order of their numbers even when
  // several threads send. With a MsgOffset of 100, the first three bodies after a reset get 100,
  // 101 and 102.
  std::unique_lock<std::recursive_mutex> l(core_->lock);
  Core& c = *core_;
  // Every body handed to a send path takes its number, also one that is then dropped.
  StampBody(body, MsgOffset() + c.sendIndex++, path);
  if (!c.socket || !c.socket->is_open() || !c.connected) {
    Error("ClientSocket is null or ClientSocket unConnected.");
    // Releases this call's hold before the host is told, as the host may react by using the
    // connection again.
    l.unlock();
    if (NetClientHost* h = Host()) h->OnOffline(false);
    return;
  }
  // The cipher is fixed when the frame is queued; a later change of the flags does not affect
  // frames already waiting.
  auto frame = std::make_shared<std::vector<uint8_t>>(MakeFrame(body, SendCipher()));
  c.writes.push_back(std::move(frame));
  if (!c.writing) c.StartWrite(c.gen);
}

// Call with the lock held. Each completion starts the next write, and an empty queue ends the
// chain by clearing writing, which lets the next SendPath start a new one.
void NetClient::Core::StartWrite(uint64_t g) {
  if (writes.empty() || !socket) {
    writing = false;
    return;
  }
  writing = true;
  auto frame = writes.front();
  auto core = owner->core_;
  // async_write completes only when the whole frame is out or an error occurs. The handler's copy
  // of frame keeps the bytes alive until then.
  asio::async_write(*socket, asio::buffer(*frame), [core, g, frame](const asio::error_code& e, size_t n) {
    std::lock_guard<std::recursive_mutex> lk(core->lock);
    NetClient* c = core->owner;
    if (!c || g != core->gen) return;
    if (!core->writes.empty() && core->writes.front() == frame) core->writes.pop_front();
    c->msgTotalBytes += n;
    if (e) {
      c->Error("消息发送回调异常:" + e.message());
      c->QuitLocked();
      return;
    }
    sendDone = true;
    c->Info("Socket Send: Success. send bytes: " + std::to_string(n));
    core->StartWrite(g);
  });
}

// Closes the socket but resets nothing else, unlike Quit: state, counters and cipher flags stay as
// they are.
void NetClient::Disconnect() {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  if (!core_->socket) return;
  asio::error_code ec;
  // The generation moves only for an established connection. A connect still in progress keeps its
  // number, so its aborted completion is still reported as a ConnectError.
  if (core_->connected) {
    core_->socket->shutdown(tcp::socket::shutdown_both, ec);
    // The receive and the write in flight end aborted: their completions are dropped, so
    // they leave the state, the buffers and the cipher flags as they are.
    ++core_->gen;
  }
  core_->socket->close(ec);
  core_->connected = false;
}

void NetClient::Quit() {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  QuitLocked();
}

// Call with the lock held. It is also reached from inside Dispatch, so it may run while a chunk is
// being cut.
void NetClient::QuitLocked() {
  Core& c = *core_;
  SetState(NetState::Null);
  IsConnecting = false;
  if (c.socket) {
    asio::error_code ec;
    if (c.connected) c.socket->shutdown(tcp::socket::shutdown_both, ec);
    // The other side may already have gone when shutdown is called, so not_connected is no news
    // and is not logged.
    if (ec && ec != asio::error::not_connected) Error(ec.message());
    c.socket->close(ec);
    if (ec) Error(ec.message());
  }
  ++c.gen;
  c.connected = false;
  c.writes.clear();
  c.writing = false;
  ClearLocked();
  // A null socket marks the client as shut down: sends report offline, and Disconnect does nothing
  // until Connect creates a new one.
  c.socket.reset();
}

// Resets counters, flags and receiver only. The socket, the queued frames and the generation are
// left alone.
void NetClient::Clear() {
  std::lock_guard<std::recursive_mutex> l(core_->lock);
  ClearLocked();
}

void NetClient::ClearLocked() {
  Core& c = *core_;
  // A reset asked for while a chunk is being cut waits for the end of that pass.
  if (c.processing) c.resetAfterPass = true;
  else c.receiver.Clear();
  // Numbering starts again from MsgOffset, which is not changed here.
  c.sendIndex = 0;
  msgTotalBytes = 0;
  IsConnecting = false;
  SetState(NetState::Null);
  // Returns the cipher choice to its starting point. The keys themselves keep their values, so a
  // key set before a reset is still used afterwards.
  bLoginRecv = false;
  bLoginSend = true;
  bGatewayInitOK = false;
}

}  // namespace VelGame

namespace {
// No connection host (the network manager installs its own).
const engine::ResetHook kResetNetClientHost(engine::ResetLayer::Services, "net.client-host", [] {
  // From here on clients find no host: received messages are dropped and connection events are not
  // posted until another host is set.
  VelGame::NetClient::SetHost(nullptr);
});
}  // namespace
