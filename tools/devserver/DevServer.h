// Development login and game server speaking the client's framed protocol on 127.0.0.1.
//
// Each accepted connection is a DevSession with its own per-direction cipher (plain, RC5 under
// a 16-byte key, XOR under a 32-bit key). Every client frame is checked (head flags, padding,
// gap-free sequence numbers from the offset, length and CRC fields) and recorded; violations
// are collected for tests. Cipher and offset switches are armed in advance and take effect
// only between frames, once the client's frames show that it switched.
//
// One io thread runs every socket; the public methods may be called from any thread.
// Sessions belong to their server: drop every session pointer before the server goes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/NetWire.h"

namespace devserver {

enum class Role { Login = 1, Game = 2 };

// A cipher of one direction.
struct CipherSpec {
  VelGame::WireCipher mode = VelGame::WireCipher::Plain;
  std::vector<uint8_t> key;  // RC5: first 16 bytes, missing bytes 0
  uint32_t xorKey = 0;

  static CipherSpec Plain() { return {}; }
  static CipherSpec Rc5(std::vector<uint8_t> k) { return {VelGame::WireCipher::RC5, std::move(k), 0}; }
  static CipherSpec Xor(uint32_t k) { return {VelGame::WireCipher::XOR, {}, k}; }
  // The built-in first keys of the build settings.
  static CipherSpec LoginFirstKey();
  static CipherSpec GatewayFirstKey();
  VelGame::CipherSel Sel() const;
};

enum class CrcState { None, Valid, Invalid };

// One client frame as the server read it.
struct ClientBody {
  std::vector<uint8_t> body;  // the body without its padding
  size_t frameLength = 0;
  uint32_t sequence = 0;      // bytes 2..5 (0 for bodies of 6 bytes or fewer)
  CrcState crc = CrcState::None;
  uint8_t cmd() const { return body.size() > 0 ? body[0] : 0; }
  uint8_t param() const { return body.size() > 1 ? body[1] : 0; }
};

struct SessionConfig {
  CipherSpec recv;             // cipher of the client's frames
  CipherSpec send;             // cipher of the server's frames
  uint32_t msgOffset = 0;      // the client's sequence numbers start here
  std::set<uint8_t> crcCommands;  // bodies of these commands use the 17-byte header form
  bool requireCrc = false;     // a body of a CRC command without valid CRC fields is a violation
  bool answerPings = true;     // echo (2, 4) with the client's time
};

class DevServer;

class DevSession : public std::enable_shared_from_this<DevSession> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWait{5000};

  Role role() const { return role_; }

  // --- what the client sent ---
  std::vector<ClientBody> Bodies() const;
  std::vector<std::string> Violations() const;
  // Waits (bounded) until at least n bodies were received; false on time-out or close.
  bool WaitForBodies(size_t n, std::chrono::milliseconds timeout = kWait) const;
  // Waits until the client closed the connection (or the server did).
  bool WaitClosed(std::chrono::milliseconds timeout = kWait) const;
  bool Closed() const;

  // --- cipher, offset and behaviour switches (applied on the io thread, between frames) ---
  // The client's frames switch to `recv` (and the server's frames to `send`, when given) at
  // the first client frame that only reads under `recv`.
  void ExpectClientSwitch(CipherSpec recv, std::optional<CipherSpec> send = std::nullopt);
  // Switches the server's own frames now (between two frames).
  void SetSendCipher(CipherSpec send);
  // The client will move its sequence numbers to `offset` + count; accepted at the first frame
  // that carries it.
  void ExpectOffset(uint32_t offset);
  void SetAnswerPings(bool on);
  void SetCrcCommands(std::set<uint8_t> cmds, bool require);
  // Called on the io thread for every checked body (the login/game logic of a demo).
  void OnBody(std::function<void(DevSession&, const ClientBody&)> handler);

  // --- what the server sends (each call queues whole frames) ---
  void SendBody(std::vector<uint8_t> body, uint32_t flags = VelGame::PACKET_FLAG_ENC);
  // A 9-byte-header message with a payload (sequence 0).
  void SendMessage(uint8_t cmd, uint8_t param, uint8_t msgType, const std::vector<uint8_t>& payload);
  void SendTime(uint64_t gameTimeMs, uint32_t tempId = 0);
  void SendTimeRequest();
  void SendNull();
  void SendPingAnswer(uint64_t dwTime);
  // Bytes as they stand (malformed frames), not enciphered unless `encipher`.
  void SendRaw(std::vector<uint8_t> bytes, bool encipher = false);
  // Stops sending and answering; the socket stays open and frames are still read.
  void SetSilent(bool on);
  void Close();
  // Waits until every queued action so far has run on the io thread and been written.
  void Sync() const;

  DevSession(DevServer& server, Role role, SessionConfig config, void* socket);
  ~DevSession();

 private:
  friend class DevServer;
  struct Impl;
  void Start();
  void ReadMore();
  void Consume();
  void CheckFrame(const uint8_t* body, size_t n, size_t frameLength);
  void Queue(std::vector<uint8_t> wireBytes);
  void WriteNext();
  void Violation(std::string text);
  void Post(std::function<void()> f) const;
  void DoClose();

  DevServer& server_;
  Role role_;
  std::unique_ptr<Impl> impl_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<ClientBody> bodies_;
  std::vector<std::string> violations_;
  bool closed_ = false;
};

class DevServer {
 public:
  DevServer();
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Listens on 127.0.0.1 (port 0: an ephemeral port) for both roles; starts the io thread.
  bool Start(uint16_t loginPort = 0, uint16_t gamePort = 0);
  void Stop();
  uint16_t LoginPort() const { return loginPort_; }
  uint16_t GamePort() const { return gamePort_; }

  // The configuration of sessions accepted from now on.
  void SetConfig(Role role, SessionConfig config);
  SessionConfig Config(Role role) const;

  // The n-th session accepted for the role (0 = first), waiting for it (bounded).
  std::shared_ptr<DevSession> WaitForSession(Role role, size_t index = 0,
                                             std::chrono::milliseconds timeout = DevSession::kWait);
  size_t SessionCount(Role role) const;

 private:
  friend class DevSession;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t loginPort_ = 0;
  uint16_t gamePort_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  SessionConfig loginConfig_;
  SessionConfig gameConfig_;
  std::vector<std::shared_ptr<DevSession>> login_;
  std::vector<std::shared_ptr<DevSession>> game_;
};

}  // namespace devserver
