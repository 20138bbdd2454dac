// NetClient: one TCP connection to the login or the game server.
//
// Connect, receive and send run asynchronously; their completions run on a small pool of
// threads shared by every connection. Outgoing bodies are numbered, CRC-stamped (on the CRC
// path), framed and enciphered under the connection's lock and queued; one write is in flight
// at a time, so sequence numbers reach the wire in the order they were given. Received bytes
// are deciphered and cut into frames (FrameReceiver) under the same lock; null, time and ping
// bodies are handled on the socket thread, every other body goes to the host's queue.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/MsgBuffer.h"
#include "net/NetWire.h"

namespace VelGame {

enum class NetState : int32_t { Null = 0, UnConnected = 1, Connected = 2, TimeOut = 3, Error = 4 };

class NetClient;

// What a connection needs of the network manager. Every call may come from a socket thread.
class NetClientHost {
 public:
  virtual ~NetClientHost() = default;
  virtual void EnqueueMsg(MsgInfo msg) = 0;
  // The connection's road for received bodies: false when the host refused the message (its
  // queue is full); the connection then closes itself.
  virtual bool TryEnqueueMsg(MsgInfo msg) {
    EnqueueMsg(std::move(msg));
    return true;
  }
  virtual void AddEvent(EventInfo event) = 0;
  // The manager carries a notice raised off the main thread over to the main thread.
  virtual void OnOffline(bool forceShow) = 0;
  virtual void SetHeartbeat() = 0;
  // The game connection (time answers go there); may be null.
  virtual NetClient* GameNet() = 0;
};

class NetClient : public std::enable_shared_from_this<NetClient> {
 public:
  static constexpr uint32_t PACKET_MAX_SIZE = VelGame::PACKET_MAX_SIZE;
  static constexpr uint32_t PACKET_FLAG_ENC = VelGame::PACKET_FLAG_ENC;
  static constexpr uint32_t PACKET_FLAG_ZIP = VelGame::PACKET_FLAG_ZIP;
  static constexpr uint32_t MAX_BUFLEN = VelGame::MAX_BUFLEN;
  static constexpr int32_t HeadSize = VelGame::HeadSize;

  // The host every connection reports to (the network manager installs itself); null: none.
  static void SetHost(NetClientHost* host);
  static NetClientHost* Host();
  // Set by every successful send completion and never reset.
  static inline std::atomic<bool> sendDone{false};

  explicit NetClient(uint8_t type);
  ~NetClient();
  NetClient(const NetClient&) = delete;
  NetClient& operator=(const NetClient&) = delete;

  // Script-visible operations.
  void SetGatewayInitOK(uint32_t key, uint32_t offset);
  void SetHasLogin(bool on) { bLoginSend = on; }
  void Clear();
  bool IsConnect() const;
  void Connect(const std::string& ip, int32_t port);
  void Connect();
  void Disconnect();
  void Quit();
  // Processes `count` newly received bytes of RecvBuff (the receive completion calls it).
  void ReadData(int32_t count);
  int32_t ReadHead(int32_t& offset, uint32_t& flags);
  std::vector<uint8_t> ReadBody(int32_t& offset);
  int32_t ReadHeadOld(int32_t offset, uint32_t& flags);
  // Empty when the span is not available (always, as nothing fills the older reader's count).
  std::vector<uint8_t> ReadBodyOld(int32_t offset);
  // The plain path (sequence number only) and the CRC path. A body over 65532 bytes is refused.
  void SendNoCRC(std::vector<uint8_t> body);
  void Send(std::vector<uint8_t> body);
  void SetUseLoginServerFirstKey();
  void SetUseGatewayServerFirstKey();

  uint32_t MsgOffset() const { return msgOffset_.load(); }
  void SetMsgOffset(uint32_t v) { msgOffset_.store(v); }
  NetState State() const { return state_.load(); }
  void SetState(NetState s) { state_.store(s); }

  // Fields (the script-visible ones are marked).
  const uint8_t clientType;
  std::atomic<uint64_t> msgTotalBytes{0};  // script-visible
  std::atomic<bool> bLoginRecv{false};     // script-visible
  std::atomic<bool> bLoginSend{true};
  std::atomic<bool> bGatewayInitOK{false};
  std::atomic<bool> UseLog{false};
  std::atomic<uint32_t> xorKey{0};
  std::string Ip = "127.0.0.1";            // script-visible
  int32_t Port = 12345;                    // script-visible
  int32_t timeOut = 5000;
  std::atomic<bool> IsConnecting{false};   // script-visible

  // Read-only views for tests and the bindings.
  uint32_t getIndex() const;
  uint32_t sendIndex() const;
  std::string StrSocket() const;
  std::string ServerInfo() const;          // "address:port" of the last resolved endpoint, "" for none
  FrameReceiver::Status LastReceiveStatus() const;
  // Copy of the key list (never logged).
  std::vector<uint8_t> loginkey() const;
  // Runs fn holding this connection's lock (the lock of sends and of ping handling).
  template <typename F>
  void WithLock(F&& fn) const {
    std::lock_guard<std::recursive_mutex> l(Lock());
    fn();
  }

 private:
  struct Core;
  friend struct Core;
  void SendPath(std::vector<uint8_t> body, VelGame::SendPath path);
  void Dispatch(uint32_t flags, std::span<const uint8_t> body);
  CipherSel SendCipher() const;
  CipherSel RecvCipher() const;
  void Info(const std::string& text) const;
  void Warn(const std::string& text) const;
  void Error(const std::string& text) const;
  void QuitLocked();
  void ClearLocked();
  void ReadDataLocked(size_t count);
  std::recursive_mutex& Lock() const;

  std::atomic<uint32_t> msgOffset_{0};
  std::atomic<NetState> state_{NetState::Null};
  std::shared_ptr<Core> core_;
};

}  // namespace VelGame
