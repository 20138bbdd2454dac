/*
 * Turns message bodies into enciphered frames and cuts a received byte stream back into bodies.
 * Outgoing, StampBody must run before MakeFrame, which enciphers the head and body together.
 * Incoming, ReadData or Feed passes a chunk to Process, which deciphers it into a pooled block
 * behind any unfinished frame and calls the sink for each complete body; ClassifyBody then tells
 * what kind it is. FrameReceiver keeps undeciphered leftovers in cache_ and deciphered ones in
 * block_, and has no lock of its own, so its caller must serialize the calls.
 */
#include "net/NetWire.h"

#include <algorithm>
#include <cstring>

namespace VelGame {

CipherSel CipherSel::Rc5(std::span<const uint8_t> key) {
  CipherSel s;
  s.mode = WireCipher::RC5;
  s.rc5 = VelHelper::MyRC5::RC5_32_set_key(key);
  return s;
}

CipherSel CipherSel::Xor(uint32_t key) {
  CipherSel s;
  s.mode = WireCipher::XOR;
  s.xorKey = key;
  return s;
}

// Reads little-endian, and bytes past the end count as 0: if only 0x34 and 0x12 remain at `at`,
// the result is 0x1234.
uint32_t BodyU32(std::span<const uint8_t> body, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < body.size()) v |= uint32_t(body[at + i]) << (8 * i);
  return v;
}

uint64_t BodyU64(std::span<const uint8_t> body, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    if (at + i < body.size()) v |= uint64_t(body[at + i]) << (8 * i);
  return v;
}

void EncipherInPlace(uint8_t* p, size_t n, const CipherSel& sel) {
  switch (sel.mode) {
    case WireCipher::RC5: VelHelper::MyRC5::EncryptBlocks(p, n, sel.rc5); break;
    case WireCipher::XOR: VelHelper::MyRC5::XorWords(p, n, sel.xorKey); break;
    case WireCipher::Plain: break;
  }
}

void DecipherInPlace(uint8_t* p, size_t n, const CipherSel& sel) {
  switch (sel.mode) {
    case WireCipher::RC5: VelHelper::MyRC5::DecryptBlocks(p, n, sel.rc5); break;
    case WireCipher::XOR: VelHelper::MyRC5::XorWords(p, n, sel.xorKey); break;
    case WireCipher::Plain: break;
  }
}

void StampBody(std::vector<uint8_t>& body, uint32_t sequence, SendPath path) {
  if (body.size() > 6) WriteU32(body.data() + 2, sequence);
  if (path == SendPath::Crc && body.size() >= 15) {
    WriteU32(body.data() + 10, uint32_t(body.size()));
    // The CRC goes in last because it covers the sequence number and the length written above. Its
    // own field, bytes 6..9, is summed with whatever it held before this write.
    WriteU32(body.data() + 6, CRC::DataCrc32(body.data(), body.size()));
  }
}

std::vector<uint8_t> MakeFrame(std::span<const uint8_t> body, const CipherSel& sel) {
  if (body.size() > kMaxBodyLength) return {};
  const size_t t = FrameLength(body.size());
  std::vector<uint8_t> frame(t, 0);
  // The length counts everything after the 4-byte head, including zero bytes that FrameLength
  // adds: a t of 24 gives 20. The head is written before enciphering, so it is enciphered too.
  WriteU32(frame.data(), uint32_t(t - 4) | PACKET_FLAG_ENC);
  if (!body.empty()) std::memcpy(frame.data() + 4, body.data(), body.size());
  EncipherInPlace(frame.data(), t, sel);
  return frame;
}

std::shared_ptr<StreamBlockPool> StreamBlockPool::Create() {
  std::shared_ptr<StreamBlockPool> p(new StreamBlockPool());
  // Take copies self_ into the deleter of each block, which must lock it first; blocks still in
  // use therefore do not keep the pool alive.
  p->self_ = p;
  return p;
}

std::shared_ptr<uint8_t> StreamBlockPool::Take() {
  std::unique_ptr<uint8_t[]> block;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // Neither a new nor a reused block is zeroed; Normalize clears the fresh block it takes for this
  // reason.
  if (!block) block.reset(new uint8_t[kBlockSize]);
  live_.fetch_add(1, std::memory_order_relaxed);
  // The block outlives the receiver when queued bodies still hold it; it then returns to the
  // pool as long as the pool is still there, else it is freed.
  return std::shared_ptr<uint8_t>(block.release(), [pool = self_](uint8_t* b) {
    if (auto p = pool.lock()) p->Give(b);
    else delete[] b;
  });
}

void StreamBlockPool::Give(uint8_t* block) {
  // Declared before the lock guard, so a block that finds the spare list full is freed after the
  // mutex is released.
  std::unique_ptr<uint8_t[]> owned(block);
  live_.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> l(mutex_);
  if (spare_.size() < kSpareBlocks) spare_.push_back(std::move(owned));
}

FrameReceiver::FrameReceiver() : recvBuff_(kRecvBuffSize, 0), pool_(StreamBlockPool::Create()) {}

// Unlike DropAll, this also restarts the frame count getIndex_ and wipes the receive buffer.
void FrameReceiver::Clear() {
  DropAll();
  cacheLength_ = 0;
  recvBuffSize_ = 0;
  getIndex_ = 0;
  recvBuff_.assign(kRecvBuffSize, 0);
}

void FrameReceiver::DropAll() {
  cacheLength_ = 0;
  dataLength_ = 0;
  buffState_ = 0;
  dataSize_ = 0;
  start_ = 0;
  if (blockShared_) {  // its bytes may still be read through queued bodies
    block_.reset();
    blockShared_ = false;
  }
}

// Makes room for `need` bytes behind the unread ones, which lie at start_ for dataLength_ bytes.
// False means they could not fit even in an empty block, and nothing has changed.
bool FrameReceiver::Reserve(size_t need) {
  if (dataLength_ + need > kDataSize) return false;
  // This holds for a shared block as well: new bytes land behind the ones that queued bodies read.
  // Moving bytes down, as below, would overwrite those bodies.
  if (block_ && start_ + dataLength_ + need <= kDataSize) return true;
  if (block_ && !blockShared_) {
    if (dataLength_ > 0 && start_ > 0) std::memmove(block_.get(), block_.get() + start_, dataLength_);
    start_ = 0;
    return true;
  }
  // A fresh block: only the unfinished frame moves.
  std::shared_ptr<uint8_t> fresh = pool_->Take();
  if (dataLength_ > 0) std::memcpy(fresh.get(), block_.get() + start_, dataLength_);
  block_ = std::move(fresh);
  blockShared_ = false;
  start_ = 0;
  return true;
}

// Brings the unread bytes to offset 0, because ReadHead and ReadBody take offsets from the start
// of the block.
void FrameReceiver::Normalize() {
  if (block_ && start_ == 0) return;
  if (!block_ || blockShared_) {
    std::shared_ptr<uint8_t> fresh = pool_->Take();
    std::memset(fresh.get(), 0, kDataSize);
    if (dataLength_ > 0) std::memcpy(fresh.get(), block_.get() + start_, dataLength_);
    block_ = std::move(fresh);
    blockShared_ = false;
  } else if (dataLength_ > 0) {
    std::memmove(block_.get(), block_.get() + start_, dataLength_);
  }
  start_ = 0;
}

FrameReceiver::Status FrameReceiver::ReadData(int64_t n, const CipherSel& sel, const Sink& sink) {
  if (n < 0 || size_t(n) > recvBuff_.size()) return Status::BadCount;
  return Feed(recvBuff_.data(), size_t(n), sel, sink);
}

FrameReceiver::Status FrameReceiver::Feed(const uint8_t* data, size_t n, const CipherSel& sel, const Sink& sink) {
  // Nothing has been consumed at this point, so the buffered state is unchanged.
  if (cacheLength_ + n > kCacheSize) return Status::Overflow;
  // A cipher needs whole 8-byte units, so fewer bytes wait for the next chunk. Plain bytes
  // are taken at once: holding them back would stall the end of a frame until the peer sends
  // something else.
  const size_t total = cacheLength_ + n;
  if (total < 8 && (sel.mode != WireCipher::Plain || total == 0)) {
    if (n > 0) std::memcpy(cache_ + cacheLength_, data, n);
    cacheLength_ = total;
    return Status::TooShort;
  }
  return Process(data, n, sel, sink);
}

namespace {
// Copies n bytes to dst, deciphering them on the way (whole units only, as in place).
void DecipherCopy(const uint8_t* src, uint8_t* dst, size_t n, const CipherSel& sel) {
  if (sel.mode == WireCipher::XOR) {
    VelHelper::MyRC5::XorWordsTo(src, dst, n, sel.xorKey);
    return;
  }
  if (n > 0) std::memcpy(dst, src, n);
  DecipherInPlace(dst, n, sel);
}
}  // namespace

FrameReceiver::Status FrameReceiver::Process(const uint8_t* data, size_t n, const CipherSel& sel, const Sink& sink) {
  // Decipher whole 8-byte units counted from the start of the stream; 0..7 bytes wait.
  const size_t total = cacheLength_ + n;
  // With 3 bytes waiting and 10 new, total is 13 and a is 8: the first unit takes the 3 and 5 of
  // the new ones, used is 5, and the last 5 bytes wait in cache_.
  const size_t a = sel.mode == WireCipher::Plain ? total : total & ~size_t(7);
  if (!Reserve(a)) {  // cannot happen with frames of 16-bit size; kept as a guard
    DropAll();
    return Status::Overflow;
  }
  uint8_t* dst = block_.get() + start_ + dataLength_;
  // The waiting bytes and the new ones make one stream: the first unit may straddle them.
  const size_t c = cacheLength_;
  if (sel.mode == WireCipher::Plain) {
    if (c > 0) std::memcpy(dst, cache_, c);
    if (n > 0) std::memcpy(dst + c, data, n);
  } else if (c > 0) {  // here a >= 8 and n >= 8 - c
    uint8_t unit[8];
    std::memcpy(unit, cache_, c);
    std::memcpy(unit + c, data, 8 - c);
    DecipherInPlace(unit, 8, sel);
    std::memcpy(dst, unit, 8);
    DecipherCopy(data + (8 - c), dst + 8, a - 8, sel);
  } else {
    DecipherCopy(data, dst, a, sel);
  }
  const size_t used = a - c;  // bytes of `data` now in the stream
  cacheLength_ = n - used;
  if (cacheLength_ > 0) std::memcpy(cache_, data + used, cacheLength_);
  dataLength_ += a;

  const uint8_t* base = block_.get() + start_;
  size_t p = 0;
  while (p < dataLength_) {
    if (buffState_ == 0) {
      if (dataLength_ - p < 4) break;
      const uint32_t head = ReadU32(base + p);
      dataSize_ = int32_t(head & 0xFFFF);
      flags_ = head & 0xFFFF0000u;
      p += 4;
      // The head counts as consumed even if its body is incomplete; dataSize_, flags_ and this
      // state carry it over to the next call. With 30 bytes buffered and a first size of 20, p
      // goes to 4, 24 and then 28, leaving 2 bytes for the second body.
      buffState_ = 1;
      ++getIndex_;
    }
    if (dataSize_ < 2) {
      // The frame boundaries are lost: nothing buffered can be trusted any more.
      DropAll();
      return Status::BadSize;
    }
    if (dataLength_ - p < size_t(dataSize_)) break;
    const std::span<const uint8_t> body(base + p, size_t(dataSize_));
    p += size_t(dataSize_);
    buffState_ = 0;
    if (sink) sink(flags_, body);
  }
  dataLength_ -= p;
  // Rewinding to 0 is allowed only when the block is not shared, or the next chunk would overwrite
  // bodies still being read from it.
  start_ = dataLength_ == 0 && !blockShared_ ? 0 : start_ + p;
  return Status::Ok;
}

bool FrameReceiver::ReadHead(int32_t& offset, uint32_t& flags, int32_t& size) {
  if (offset < 0 || size_t(offset) + 4 > kDataSize) return false;
  Normalize();
  const uint32_t head = ReadU32(block_.get() + offset);
  size = int32_t(head & 0xFFFF);
  flags = head & 0xFFFF0000u;
  dataSize_ = size;
  flags_ = flags;
  offset += 4;
  buffState_ = 1;
  ++getIndex_;
  return true;
}

bool FrameReceiver::ReadBody(int32_t& offset, std::vector<uint8_t>& body) {
  // dataSize_ comes from the last head read, so ReadHead has to come first.
  if (offset < 0 || dataSize_ < 0 || size_t(offset) + size_t(dataSize_) > kDataSize) return false;
  Normalize();
  body.assign(block_.get() + offset, block_.get() + offset + dataSize_);
  offset += dataSize_;
  buffState_ = 0;
  return true;
}

bool FrameReceiver::ReadHeadOld(int32_t offset, const CipherSel& sel, uint32_t& flags, int32_t& size) {
  if (offset < 0 || size_t(offset) + 8 > recvBuff_.size()) return false;
  uint8_t block[8];
  // Works on a copy, so recvBuff_ stays enciphered. One cipher unit holds the 4-byte head and the
  // first 4 body bytes, which are kept in dataTemp_.
  std::memcpy(block, recvBuff_.data() + offset, 8);
  encryption_ = 0;
  if (sel.mode == WireCipher::RC5) {
    encryption_ = 1;
    VelHelper::MyRC5::DecryptBlocks(block, 8, sel.rc5);
  } else if (sel.mode == WireCipher::XOR) {
    encryption_ = 2;
    VelHelper::MyRC5::XorWords(block, 8, sel.xorKey);
  }
  const uint32_t head = ReadU32(block);
  size = int32_t(head & 0xFFFF);
  flags = head & 0xFFFF0000u;
  buffState_ = 1;
  std::memcpy(dataTemp_, block + 4, 4);
  return true;
}

bool FrameReceiver::ReadBodyOld(int32_t offset, const CipherSel& sel, std::vector<uint8_t>& body) {
  const int64_t k = int64_t(dataSize_) - 4;
  if (offset < 0 || int64_t(recvBuffSize_) < k + offset) return false;
  body.clear();
  if (k <= 0) return true;
  // Rounds k up to whole 8-byte units for the cipher: a dataSize_ of 21 gives k = 17 and a span of
  // 24. The resize below cuts the result back to k.
  const size_t span = (size_t(dataSize_) + 3) & ~size_t(7);
  const size_t end = std::min(recvBuff_.size(), size_t(offset) + std::max(span, size_t(k)));
  std::vector<uint8_t> work(recvBuff_.begin() + offset, recvBuff_.begin() + end);
  if (encryption_ == 1 || encryption_ == 2) {
    const size_t n = std::min(span, work.size());
    CipherSel s = sel;
    // The cipher kind is the one ReadHeadOld recorded, while the keys come from the sel passed
    // now.
    s.mode = encryption_ == 1 ? WireCipher::RC5 : WireCipher::XOR;
    DecipherInPlace(work.data(), n, s);
  }
  work.resize(std::min(work.size(), size_t(k)));
  body = std::move(work);
  return true;
}

BodyKind ClassifyBody(uint32_t flags, std::span<const uint8_t> body) {
  // Tested first, because the leading bytes of a compressed body are not a command.
  if (flags & PACKET_FLAG_ZIP) return BodyKind::Compressed;
  // Missing bytes count as 0, so an empty body is Null. {2, 3} gives OtherTime, while {3, 2} falls
  // through to Message.
  const uint8_t cmd = body.size() > 0 ? body[0] : 0;
  const uint8_t param = body.size() > 1 ? body[1] : 0;
  if (cmd == 0 && param == 0) return BodyKind::Null;
  if (cmd == 3 && param == 1) return BodyKind::DataCommand;
  if (cmd == 2) {
    switch (param) {
      case 1: return BodyKind::ServerTime;
      case 2: return BodyKind::TimeRequest;
      case 4: return BodyKind::PingAnswer;
      default: return BodyKind::OtherTime;
    }
  }
  return BodyKind::Message;
}

}  // namespace VelGame
