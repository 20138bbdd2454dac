/*
 * Accepts login and game connections on the loopback address, deciphers and checks what clients
 * send, and keeps the bodies and violations for callers to read. Client bytes go from ReadMore
 * through Consume to CheckFrame and the body handler; answers go from SendBody through Queue to
 * WriteNext. One io thread does this work, and public calls that touch connection state are posted
 * to it. Only the results that other threads read are guarded by a mutex, with a condition
 * variable for waiting.
 */
#include "tools/devserver/DevServer.h"

#include <asio.hpp>

#include <future>

#include "client_config.h"
#include "net/MyRC5.h"

namespace devserver {

using asio::ip::tcp;
using namespace VelGame;

CipherSpec CipherSpec::LoginFirstKey() {
  return Rc5(std::vector<uint8_t>(std::begin(client_config::LOGIN_FIRST_KEY), std::end(client_config::LOGIN_FIRST_KEY)));
}

CipherSpec CipherSpec::GatewayFirstKey() {
  return Rc5(std::vector<uint8_t>(std::begin(client_config::GATEWAY_FIRST_KEY), std::end(client_config::GATEWAY_FIRST_KEY)));
}

CipherSel CipherSpec::Sel() const {
  switch (mode) {
    case WireCipher::RC5: return CipherSel::Rc5(key);
    case WireCipher::XOR: return CipherSel::Xor(xorKey);
    case WireCipher::Plain: break;
  }
  return CipherSel::Plain();
}

// ---------------------------------------------------------------- session

struct DevSession::Impl {
  explicit Impl(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  uint8_t readBuf[65536];
  std::vector<uint8_t> raw;  // client bytes not yet cut into frames (still enciphered)
  std::deque<std::shared_ptr<std::vector<uint8_t>>> writes;
  // True while an async_write is outstanding; at most one may be, or frames could interleave on
  // the socket.
  bool writing = false;
  std::vector<std::promise<void>> syncs;

  SessionConfig config;
  CipherSel recv, send;
  // Announced ciphers, taken over only when a client frame proves the switch.
  std::optional<CipherSpec> pendingRecv, pendingSend;
  std::optional<uint32_t> pendingOffset;
  uint32_t count = 0;  // bodies received since the connection started
  bool silent = false;
  bool open = true;
  std::function<void(DevSession&, const ClientBody&)> handler;
};

DevSession::DevSession(DevServer& server, Role role, SessionConfig config, void* socket)
    : server_(server), role_(role), impl_(std::make_unique<Impl>(std::move(*static_cast<tcp::socket*>(socket)))) {
  impl_->config = std::move(config);
  impl_->recv = impl_->config.recv.Sel();
  impl_->send = impl_->config.send.Sel();
}

DevSession::~DevSession() = default;

// self keeps the session alive until f has run, which is why the posted lambdas can capture a bare
// this. With a single io thread they run one at a time, so Impl needs no lock.
void DevSession::Post(std::function<void()> f) const {
  auto self = const_cast<DevSession*>(this)->shared_from_this();
  asio::post(impl_->socket.get_executor(), [self, f = std::move(f)] { f(); });
}

void DevSession::Start() { ReadMore(); }

void DevSession::ReadMore() {
  auto self = shared_from_this();
  impl_->socket.async_read_some(asio::buffer(impl_->readBuf), [self](const asio::error_code& ec, size_t n) {
    if (ec || n == 0) {
      self->DoClose();
      return;
    }
    self->impl_->raw.insert(self->impl_->raw.end(), self->impl_->readBuf, self->impl_->readBuf + n);
    self->Consume();
    if (self->impl_->open) self->ReadMore();
  });
}

namespace {

// Deciphers a copy of the first block, so the raw bytes can be tried again under another cipher. A
// frame is count + 4 bytes long and a multiple of 8, so count leaves 4 modulo 8: 20 means 24
// bytes. Needs 8 readable bytes.
bool HeadReads(const uint8_t* raw, const CipherSel& sel, uint32_t& count) {
  uint8_t block[8];
  std::memcpy(block, raw, 8);
  DecipherInPlace(block, 8, sel);
  const uint32_t head = ReadU32(block);
  count = head & 0xFFFF;
  return (head & 0xFFFF0000u) == PACKET_FLAG_ENC && count >= 4 && count % 8 == 4;
}

}  // namespace

// Cuts as many whole frames as raw holds and leaves the rest for the next read. A head that reads
// under neither the current nor the announced cipher ends the connection, since its length, and so
// the start of the next frame, is unknown.
void DevSession::Consume() {
  Impl& s = *impl_;
  size_t p = 0;
  while (s.open && s.raw.size() - p >= 8) {
    uint32_t count = 0;
    if (!HeadReads(s.raw.data() + p, s.recv, count)) {
      uint32_t c2 = 0;
      if (s.pendingRecv && HeadReads(s.raw.data() + p, s.pendingRecv->Sel(), c2)) {
        // The client has shown that it switched: from this frame on, read (and answer) under the new ciphers.
        s.recv = s.pendingRecv->Sel();
        s.pendingRecv.reset();
        if (s.pendingSend) {
          s.send = s.pendingSend->Sel();
          s.pendingSend.reset();
        }
        count = c2;
      } else {
        Violation("frame " + std::to_string(s.count) + ": head does not read under the session cipher");
        DoClose();
        return;
      }
    }
    const size_t t = size_t(count) + 4;
    // With count 20 and 16 bytes buffered the frame waits; a switch made above stays in force, so
    // the retry reads it under the new cipher.
    if (s.raw.size() - p < t) break;
    std::vector<uint8_t> frame(s.raw.begin() + long(p), s.raw.begin() + long(p + t));
    DecipherInPlace(frame.data(), t, s.recv);
    p += t;
    CheckFrame(frame.data() + 4, t - 4, t);
  }
  s.raw.erase(s.raw.begin(), s.raw.begin() + long(p));
}

// Records what is wrong but keeps the connection open and stores the body even so. Every frame
// uses up an index, faulty or not, because the expected sequence number is derived from it.
void DevSession::CheckFrame(const uint8_t* data, size_t n, size_t frameLength) {
  Impl& s = *impl_;
  const std::vector<uint8_t> padded(data, data + n);
  const std::span<const uint8_t> b(padded);
  const uint8_t cmd = b[0], param = n > 1 ? b[1] : 0;
  const uint32_t index = s.count++;
  const std::string where = "frame " + std::to_string(index) + " (" + std::to_string(cmd) + "," + std::to_string(param) + "): ";

  // Body length: CRC fields that verify give it; else the header form of the command.
  size_t len = 0;
  CrcState crc = CrcState::None;
  const uint32_t crclen = BodyU32(b, 10);
  // The checksum covers the body with its own four bytes at 6 zeroed. l must be at least 10 and at
  // most n.
  auto crcValid = [&](size_t l) {
    std::vector<uint8_t> z(padded.begin(), padded.begin() + long(l));
    WriteU32(z.data() + 6, 0);
    return CRC::DataCrc32(z) == BodyU32(b, 6);
  };
  // The CRC form is recognised by its length field at 10: it has to lie within the body and lead
  // to exactly this frame length. Even when the checksum then fails, that length is used.
  if (n >= 14 && crclen >= 15 && crclen <= n && FrameLength(crclen) == frameLength) {
    len = crclen;
    crc = crcValid(len) ? CrcState::Valid : CrcState::Invalid;
  } else if (cmd == 0 && param == 0) {
    len = 6;
  } else if (cmd == 2) {
    len = (param == 3 || param == 4) ? 14 : 6;
  } else if (s.config.crcCommands.count(cmd)) {
    // A 17-byte header whose last two bytes are the payload length, low byte first: 2C 01 gives
    // 300 and a body of 317.
    len = 17 + (size_t(n > 16 ? b[16] : 0) << 8 | (n > 15 ? b[15] : 0));
    if (crclen != 0 || BodyU32(b, 6) != 0) crc = CrcState::Invalid;
  } else {
    len = 9 + (size_t(n > 8 ? b[8] : 0) << 8 | (n > 7 ? b[7] : 0));
  }
  if (crc == CrcState::Invalid) Violation(where + "CRC fields do not match the body");
  if (crc == CrcState::None && s.config.requireCrc && s.config.crcCommands.count(cmd))
    Violation(where + "CRC fields missing");
  if (len > n || FrameLength(len) != frameLength) {
    Violation(where + "length " + std::to_string(len) + " does not fit a frame of " + std::to_string(frameLength));
    // Without this the copy of the body below would run past the end of padded.
    len = std::min(len, n);
  }
  for (size_t i = len; i < n; ++i)
    if (padded[i] != 0) {
      Violation(where + "padding is not zero");
      break;
    }
  uint32_t seq = 0;
  // Bodies of six bytes or fewer skip the check but count towards index. With offset 1000 the
  // third body of a connection must carry 1002.
  if (len > 6) {
    seq = BodyU32(b, 2);
    const uint32_t expect = s.config.msgOffset + index;
    if (seq != expect) {
      // The new offset still counts from the start of the connection, as index is not reset:
      // offset 5000 at index 3 means 5003.
      if (s.pendingOffset && seq == *s.pendingOffset + index) {
        s.config.msgOffset = *s.pendingOffset;
        s.pendingOffset.reset();
      } else {
        Violation(where + "sequence " + std::to_string(seq) + ", expected " + std::to_string(expect));
      }
    }
  }

  ClientBody body{std::vector<uint8_t>(padded.begin(), padded.begin() + long(len)), frameLength, seq, crc};
  {
    // Stored before the handler runs, so a handler that calls Bodies() finds this one in the list.
    std::lock_guard<std::mutex> lock(mutex_);
    bodies_.push_back(body);
  }
  cv_.notify_all();
  if (!s.silent && cmd == 2 && param == 4 && s.config.answerPings) SendPingAnswer(BodyU64(b, 6));
  if (s.handler) s.handler(*this, body);
}

void DevSession::Violation(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::move(text));
  }
  cv_.notify_all();
}

void DevSession::Queue(std::vector<uint8_t> wire) {
  Impl& s = *impl_;
  if (!s.open || s.silent) return;
  s.writes.push_back(std::make_shared<std::vector<uint8_t>>(std::move(wire)));
  if (!s.writing) WriteNext();
}

// Sends one frame at a time and is called again by each completion. An empty queue or a closed
// connection ends the chain and releases the Sync waiters.
void DevSession::WriteNext() {
  Impl& s = *impl_;
  if (s.writes.empty() || !s.open) {
    s.writing = false;
    for (auto& p : s.syncs) p.set_value();
    s.syncs.clear();
    return;
  }
  s.writing = true;
  auto self = shared_from_this();
  auto frame = s.writes.front();  // kept alive by the handler, whatever happens to the queue
  asio::async_write(s.socket, asio::buffer(*frame), [self, frame](const asio::error_code& ec, size_t) {
    auto& q = self->impl_->writes;
    // DoClose may have emptied the queue while the write was under way, so only this same frame is
    // removed.
    if (!q.empty() && q.front() == frame) q.pop_front();
    if (ec) {
      self->DoClose();
    }
    self->WriteNext();
  });
}

// May run several times: closing the socket aborts the pending read and write, and their handlers
// come back here. syncs is cleared each time because a promise can be set only once.
void DevSession::DoClose() {
  Impl& s = *impl_;
  if (s.open) {
    s.open = false;
    asio::error_code ec;
    s.socket.shutdown(tcp::socket::shutdown_both, ec);
    s.socket.close(ec);
  }
  s.writes.clear();
  for (auto& p : s.syncs) p.set_value();
  s.syncs.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::vector<ClientBody> DevSession::Bodies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bodies_;
}

std::vector<std::string> DevSession::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

bool DevSession::WaitForBodies(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return bodies_.size() >= n || closed_; }) && bodies_.size() >= n;
}

bool DevSession::WaitClosed(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return closed_; });
}

bool DevSession::Closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

// Nothing changes until Consume meets a frame that fails under the current cipher and reads under
// recv. Without send, the sending cipher stays as it is.
void DevSession::ExpectClientSwitch(CipherSpec recv, std::optional<CipherSpec> send) {
  Post([this, recv = std::move(recv), send = std::move(send)] {
    impl_->pendingRecv = recv;
    impl_->pendingSend = send;
  });
}

void DevSession::SetSendCipher(CipherSpec send) {
  Post([this, send = std::move(send)] { impl_->send = send.Sel(); });
}

void DevSession::ExpectOffset(uint32_t offset) {
  Post([this, offset] { impl_->pendingOffset = offset; });
}

void DevSession::SetAnswerPings(bool on) {
  Post([this, on] { impl_->config.answerPings = on; });
}

void DevSession::SetCrcCommands(std::set<uint8_t> cmds, bool require) {
  Post([this, cmds = std::move(cmds), require] {
    impl_->config.crcCommands = cmds;
    impl_->config.requireCrc = require;
  });
}

void DevSession::OnBody(std::function<void(DevSession&, const ClientBody&)> handler) {
  Post([this, handler = std::move(handler)] { impl_->handler = handler; });
}

// The frame is built plain, its head rewritten with length and flags, and only then enciphered,
// because the head is enciphered too. The cipher is the one in force when the posted step runs, so
// frames already queued keep the old one.
void DevSession::SendBody(std::vector<uint8_t> body, uint32_t flags) {
  Post([this, body = std::move(body), flags] {
    if (body.size() > kMaxBodyLength) {
      Violation("server body too long");
      return;
    }
    std::vector<uint8_t> f = MakeFrame(body, CipherSel::Plain());
    WriteU32(f.data(), uint32_t(f.size() - 4) | flags);
    EncipherInPlace(f.data(), f.size(), impl_->send);
    Queue(std::move(f));
  });
}

// Nine-byte header: type at 6, then the length in 16 bits, low byte first, so a payload of 300
// gives 2C 01. Payloads must stay under 65536 bytes. Bytes 2 to 5 stay zero.
void DevSession::SendMessage(uint8_t cmd, uint8_t param, uint8_t msgType, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> body(9 + payload.size(), 0);
  body[0] = cmd;
  body[1] = param;
  body[6] = msgType;
  body[7] = uint8_t(payload.size() & 0xFF);
  body[8] = uint8_t((payload.size() >> 8) & 0xFF);
  std::copy(payload.begin(), payload.end(), body.begin() + 9);
  SendBody(std::move(body));
}

void DevSession::SendTime(uint64_t ms, uint32_t tempId) {
  std::vector<uint8_t> b(18, 0);
  b[0] = 2;
  b[1] = 1;
  for (int i = 0; i < 8; ++i) b[size_t(6 + i)] = uint8_t(ms >> (8 * i));
  WriteU32(b.data() + 14, tempId);
  SendBody(std::move(b));
}

void DevSession::SendTimeRequest() { SendBody({2, 2, 0, 0, 0, 0}); }

void DevSession::SendNull() { SendBody(std::vector<uint8_t>(6, 0)); }

void DevSession::SendPingAnswer(uint64_t dwTime) {
  std::vector<uint8_t> b(14, 0);
  b[0] = 2;
  b[1] = 4;
  for (int i = 0; i < 8; ++i) b[size_t(6 + i)] = uint8_t(dwTime >> (8 * i));
  SendBody(std::move(b));
}

void DevSession::SendRaw(std::vector<uint8_t> bytes, bool encipher) {
  Post([this, bytes = std::move(bytes), encipher]() mutable {
    if (encipher) EncipherInPlace(bytes.data(), bytes.size(), impl_->send);
    Queue(std::move(bytes));
  });
}

void DevSession::SetSilent(bool on) {
  Post([this, on] { impl_->silent = on; });
}

void DevSession::Close() {
  Post([this] { DoClose(); });
}

// Returns once earlier posts have run and the write queue is empty, or after kWait, without
// telling which. Called on the io thread, from a body handler for instance, it would block the
// very work it waits for.
void DevSession::Sync() const {
  auto promise = std::make_shared<std::promise<void>>();
  auto done = promise->get_future();
  Post([this, promise] {
    if (!impl_->writing || !impl_->open) {
      promise->set_value();
    } else {
      impl_->syncs.push_back(std::move(*promise));
    }
  });
  done.wait_for(kWait);
}

// ---------------------------------------------------------------- server

struct DevServer::Impl {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<tcp::acceptor> login, game;
  std::function<void(Role)> accept;
  std::thread thread;
};

DevServer::DevServer() : impl_(std::make_unique<Impl>()) {
  loginConfig_.recv = CipherSpec::LoginFirstKey();
  loginConfig_.send = CipherSpec::LoginFirstKey();
  gameConfig_.recv = CipherSpec::GatewayFirstKey();
  gameConfig_.send = CipherSpec::Plain();
}

DevServer::~DevServer() { Stop(); }

// Applies to connections accepted from now on; existing sessions hold their own copy.
void DevServer::SetConfig(Role role, SessionConfig config) {
  std::lock_guard<std::mutex> lock(mutex_);
  (role == Role::Login ? loginConfig_ : gameConfig_) = std::move(config);
}

SessionConfig DevServer::Config(Role role) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return role == Role::Login ? loginConfig_ : gameConfig_;
}

// While running, another call changes nothing and returns true. Port 0 lets the system choose, and
// local_endpoint tells which port it was.
bool DevServer::Start(uint16_t loginPort, uint16_t gamePort) {
  if (impl_->thread.joinable()) return true;
  asio::error_code ec;
  const auto loopback = asio::ip::make_address("127.0.0.1");
  auto open = [&](std::optional<tcp::acceptor>& acc, uint16_t port, uint16_t& bound) {
    acc.emplace(impl_->io);
    acc->open(tcp::v4(), ec);
    if (!ec) acc->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acc->bind(tcp::endpoint(loopback, port), ec);
    if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) bound = acc->local_endpoint(ec).port();
    return !ec;
  };
  if (!open(impl_->login, loginPort, loginPort_) || !open(impl_->game, gamePort, gamePort_)) return false;
  impl_->accept = [this](Role role) {
    auto& acc = role == Role::Login ? *impl_->login : *impl_->game;
    acc.async_accept([this, role](const asio::error_code& e, tcp::socket sock) {
      if (e) return;  // the acceptor was closed
      asio::error_code ignore;
      sock.set_option(tcp::no_delay(true), ignore);
      auto session = std::make_shared<DevSession>(*this, role, Config(role), &sock);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        (role == Role::Login ? login_ : game_).push_back(session);
      }
      cv_.notify_all();
      session->Start();
      impl_->accept(role);
    });
  };
  impl_->accept(Role::Login);
  impl_->accept(Role::Game);
  impl_->work.emplace(impl_->io.get_executor());
  impl_->thread = std::thread([this] { impl_->io.run(); });
  return true;
}

// Sockets are closed on the io thread, where the other socket work runs. Sessions stay in the
// lists, so bodies and violations can still be read afterwards. Must not be called on the io
// thread, which it joins.
void DevServer::Stop() {
  if (!impl_->thread.joinable()) return;
  asio::post(impl_->io, [this] {
    asio::error_code ec;
    if (impl_->login) impl_->login->close(ec);
    if (impl_->game) impl_->game->close(ec);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& s : login_) s->DoClose();
    for (auto& s : game_) s->DoClose();
  });
  impl_->work.reset();
  impl_->thread.join();
  // Let the aborted completions run so that no handler keeps a session alive.
  impl_->io.restart();
  impl_->io.run();
  std::lock_guard<std::mutex> lock(mutex_);
  // Frees what the handlers captured; one holding its own session would otherwise keep it alive
  // for good.
  for (auto& s : login_) s->impl_->handler = nullptr;
  for (auto& s : game_) s->impl_->handler = nullptr;
}

// index counts all sessions accepted so far, closed ones included, since entries are not removed.
std::shared_ptr<DevSession> DevServer::WaitForSession(Role role, size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto& list = role == Role::Login ? login_ : game_;
  if (!cv_.wait_for(lock, timeout, [&] { return list.size() > index; })) return nullptr;
  return list[index];
}

size_t DevServer::SessionCount(Role role) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (role == Role::Login ? login_ : game_).size();
}

}  // namespace devserver
