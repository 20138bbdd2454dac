// The wire layer of a server connection, free of sockets so that it can be tested alone:
// frame building (sequence number, CRC fields, head, padding, stream cipher) and the receive
// pipeline (decipher the byte stream in 8-byte units, cut it into frames across any chunk
// boundary, classify the bodies the connection handles itself).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/MsgBuffer.h"
#include "net/MyRC5.h"

namespace VelGame {

inline constexpr uint32_t PACKET_MAX_SIZE = 65535;
inline constexpr uint32_t PACKET_FLAG_ENC = 0x80000000u;
inline constexpr uint32_t PACKET_FLAG_ZIP = 0x40000000u;
inline constexpr uint32_t MAX_BUFLEN = 131072;
inline constexpr int32_t HeadSize = 4;
// The largest body whose frame count still fits the 16-bit size field.
inline constexpr size_t kMaxBodyLength = 65532;

enum class WireCipher : uint8_t { Plain = 0, RC5 = 1, XOR = 2 };

// The cipher of one direction for one frame or one received chunk.
struct CipherSel {
  WireCipher mode = WireCipher::Plain;
  VelHelper::MyRC5Key rc5{};  // used in RC5 mode
  uint32_t xorKey = 0;        // used in XOR mode

  static CipherSel Plain() { return {}; }
  // RC5 under the first 16 bytes of `key` (missing bytes are 0).
  static CipherSel Rc5(std::span<const uint8_t> key);
  static CipherSel Xor(uint32_t key);
};

// Frame length for a body of `bodyLen` bytes: 4 + body rounded up to a multiple of 8.
constexpr size_t FrameLength(size_t bodyLen) { return (bodyLen + 11) & ~size_t(7); }

// Little-endian helpers shared by the wire code.
inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// Reads of a body that is shorter than the field read the missing bytes as 0.
uint32_t BodyU32(std::span<const uint8_t> body, size_t at);
uint64_t BodyU64(std::span<const uint8_t> body, size_t at);

// Enciphers (or deciphers) every whole unit of [p, p+n) in place under `sel`.
void EncipherInPlace(uint8_t* p, size_t n, const CipherSel& sel);
void DecipherInPlace(uint8_t* p, size_t n, const CipherSel& sel);

enum class SendPath { NoCrc, Crc };

// Writes the sequence number at 2..5 (bodies longer than 6 bytes) and, on the CRC path for
// bodies of 15 bytes or more, the length at 10..13 and then the CRC-32 of the whole body at 6..9.
void StampBody(std::vector<uint8_t>& body, uint32_t sequence, SendPath path);

// Builds the frame of one body (at most kMaxBodyLength bytes): head (T - 4) | ENC, body, zero
// padding to T, enciphered as a whole. Returns an empty vector for a body that is too long.
std::vector<uint8_t> MakeFrame(std::span<const uint8_t> body, const CipherSel& sel);

// Blocks of deciphered stream bytes for one connection. The bodies cut from a block can be
// handed on without a copy (MsgInfo shares the block); a block goes back to the pool when the
// receiver and the last such body have let go of it. Thread-safe: blocks are taken on the
// socket thread and given back wherever their last body is released.
class StreamBlockPool {
 public:
  static constexpr size_t kBlockSize = 262144;
  // Spare blocks kept for reuse; more are freed.
  static constexpr size_t kSpareBlocks = 4;
  // Blocks alive at once (receiving or held by queued bodies) before bodies are copied out
  // instead of shared: a peer whose small messages sit between large dropped frames must not
  // make a slow main thread hold a whole block per message.
  static constexpr size_t kMaxLiveBlocks = 64;

  static std::shared_ptr<StreamBlockPool> Create();
  // A block of kBlockSize bytes (contents unspecified).
  std::shared_ptr<uint8_t> Take();
  size_t LiveBlocks() const { return live_.load(std::memory_order_relaxed); }

 private:
  StreamBlockPool() = default;
  void Give(uint8_t* block);
  std::weak_ptr<StreamBlockPool> self_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> spare_;
  std::atomic<size_t> live_{0};
};

// The receive pipeline of one connection. Not thread-safe: one receive is processed at a time.
//
// Received bytes are copied once, deciphered on the way, into the current stream block after
// the bytes still waiting there; frames are cut where they lie. The 0..7 bytes of an unfinished
// cipher unit wait in a small cache. Once a body of a block has been shared, the bytes before
// the write position are never written again: when the block is full, the unfinished frame
// moves to a fresh block.
class FrameReceiver {
 public:
  static constexpr size_t kRecvBuffSize = PACKET_MAX_SIZE;
  static constexpr size_t kCacheSize = MAX_BUFLEN;
  static constexpr size_t kDataSize = StreamBlockPool::kBlockSize;

  enum class Status {
    Ok,         // the chunk was taken (whole frames delivered, the rest kept)
    TooShort,   // under a cipher, fewer than 8 bytes are cached; they wait for the next chunk
    Overflow,   // the chunk does not fit the cache; it was dropped
    BadSize,    // a frame head with a size below 2: the stream lost its frame boundaries
    BadCount,   // a count outside the receive buffer (ReadData)
  };

  // Called for every whole frame in stream order: flags (high half of the head) and the body
  // with its padding. The span is valid only during the call.
  using Sink = std::function<void(uint32_t flags, std::span<const uint8_t> body)>;

  FrameReceiver();

  // The receive target of the socket.
  uint8_t* RecvBuff() { return recvBuff_.data(); }
  std::span<const uint8_t> RecvBuffView() const { return recvBuff_; }

  // Processes `n` bytes that were received into RecvBuff().
  Status ReadData(int64_t n, const CipherSel& sel, const Sink& sink);
  // Processes `n` bytes from outside (tests, benchmarks, the dev server).
  Status Feed(const uint8_t* data, size_t n, const CipherSel& sel, const Sink& sink);

  // Reset: every count 0, a fresh receive buffer.
  void Clear();

  // Script-visible readers over the deciphered stream (bounds-checked: false when the read
  // would leave the buffer).
  bool ReadHead(int32_t& offset, uint32_t& flags, int32_t& size);
  bool ReadBody(int32_t& offset, std::vector<uint8_t>& body);

  // Older reader over RecvBuff (see NetClient). `sel` is the receive cipher at the call.
  bool ReadHeadOld(int32_t offset, const CipherSel& sel, uint32_t& flags, int32_t& size);
  bool ReadBodyOld(int32_t offset, const CipherSel& sel, std::vector<uint8_t>& body);
  // The older reader counts heads only while its information log is on.
  void CountHead() { ++getIndex_; }

  int32_t cacheLength() const { return int32_t(cacheLength_); }
  int32_t dataLength() const { return int32_t(dataLength_); }
  int32_t dataSize() const { return dataSize_; }
  uint8_t buffState() const { return buffState_; }
  uint32_t flags() const { return flags_; }
  uint32_t getIndex() const { return getIndex_; }
  int32_t recvBuffSize() const { return recvBuffSize_; }
  int32_t encryption() const { return encryption_; }
  std::span<const uint8_t> DataTemp() const { return dataTemp_; }
  std::span<const uint8_t> DataBuff() const { return {block_ ? block_.get() + start_ : nullptr, dataLength_}; }

  // Inside a sink call: a message made of this body that shares the block instead of copying
  // it (a copy once the pool's live-block bound is reached).
  MsgInfo ShareBody(std::span<const uint8_t> body) {
    const uint8_t* base = block_.get();
    if (!base || body.data() < base || body.data() + body.size() > base + kDataSize ||
        pool_->LiveBlocks() > StreamBlockPool::kMaxLiveBlocks)
      return MsgInfo(body.data(), body.size());
    blockShared_ = true;
    return MsgInfo(std::shared_ptr<const void>(block_, base), body);
  }
  const StreamBlockPool& pool() const { return *pool_; }

 private:
  Status Process(const uint8_t* data, size_t n, const CipherSel& sel, const Sink& sink);
  void DropAll();
  // Room for `need` more bytes after the waiting ones; false when they cannot fit.
  bool Reserve(size_t need);
  // Moves the waiting bytes to the front of a block (the scripts' readers use block offsets).
  void Normalize();

  std::vector<uint8_t> recvBuff_;
  std::shared_ptr<StreamBlockPool> pool_;
  std::shared_ptr<uint8_t> block_;  // the current stream block (null until first needed)
  bool blockShared_ = false;        // a body of the current block was handed on
  size_t start_ = 0;                // where the waiting deciphered bytes begin in the block
  uint8_t cache_[8] = {};           // received bytes of an unfinished cipher unit
  size_t cacheLength_ = 0;
  size_t dataLength_ = 0;
  int32_t dataSize_ = 0;
  int32_t recvBuffSize_ = 0;
  int32_t encryption_ = 0;
  uint8_t buffState_ = 0;
  uint32_t flags_ = 0;
  uint32_t getIndex_ = 0;
  uint8_t dataTemp_[4] = {};
};

// What the connection does with one received body.
enum class BodyKind {
  Compressed,    // flagged 0x40000000: dropped
  Null,          // (0, 0): answered with a 6-byte null message
  DataCommand,   // (3, 1): dropped
  ServerTime,    // (2, 1): sets the server time
  TimeRequest,   // (2, 2): answered with the time on the game connection
  PingAnswer,    // (2, 4): round trip and heartbeat
  OtherTime,     // cmd 2 with another param: ignored
  Message,       // everything else: queued for the main thread
};
BodyKind ClassifyBody(uint32_t flags, std::span<const uint8_t> body);

}  // namespace VelGame
