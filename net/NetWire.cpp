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
    WriteU32(body.data() + 6, CRC::DataCrc32(body.data(), body.size()));
  }
}

std::vector<uint8_t> MakeFrame(std::span<const uint8_t> body, const CipherSel& sel) {
  if (body.size() > kMaxBodyLength) return {};
  const size_t t = FrameLength(body.size());
  std::vector<uint8_t> frame(t, 0);
  WriteU32(frame.data(), uint32_t(t - 4) | PACKET_FLAG_ENC);
  if (!body.empty()) std::memcpy(frame.data() + 4, body.data(), body.size());
  EncipherInPlace(frame.data(), t, sel);
  return frame;
}

FrameReceiver::FrameReceiver()
    : recvBuff_(kRecvBuffSize, 0), cache_(kCacheSize, 0), dataBuff_(kDataSize, 0) {}

void FrameReceiver::Clear() {
  cacheLength_ = 0;
  dataLength_ = 0;
  dataSize_ = 0;
  recvBuffSize_ = 0;
  getIndex_ = 0;
  buffState_ = 0;
  recvBuff_.assign(kRecvBuffSize, 0);
}

void FrameReceiver::DropAll() {
  cacheLength_ = 0;
  dataLength_ = 0;
  buffState_ = 0;
  dataSize_ = 0;
}

FrameReceiver::Status FrameReceiver::ReadData(int64_t n, const CipherSel& sel, const Sink& sink) {
  if (n < 0 || size_t(n) > recvBuff_.size()) return Status::BadCount;
  return Feed(recvBuff_.data(), size_t(n), sel, sink);
}

FrameReceiver::Status FrameReceiver::Feed(const uint8_t* data, size_t n, const CipherSel& sel, const Sink& sink) {
  if (cacheLength_ + n > kCacheSize) return Status::Overflow;
  if (n > 0) std::memcpy(cache_.data() + cacheLength_, data, n);
  cacheLength_ += n;
  // A cipher needs whole 8-byte units, so fewer bytes wait for the next chunk. Plain bytes
  // are taken at once: holding them back would stall the end of a frame until the peer sends
  // something else.
  if (cacheLength_ < 8 && (sel.mode != WireCipher::Plain || cacheLength_ == 0)) return Status::TooShort;
  return Process(sel, sink);
}

FrameReceiver::Status FrameReceiver::Process(const CipherSel& sel, const Sink& sink) {
  // Decipher whole 8-byte units counted from the start of the stream; 0..7 bytes wait.
  size_t a = cacheLength_ & ~size_t(7);
  if (sel.mode == WireCipher::Plain) a = cacheLength_;
  if (dataLength_ + a > kDataSize) {  // cannot happen with frames of 16-bit size; kept as a guard
    DropAll();
    return Status::Overflow;
  }
  DecipherInPlace(cache_.data(), a, sel);
  std::memcpy(dataBuff_.data() + dataLength_, cache_.data(), a);
  dataLength_ += a;
  const size_t rest = cacheLength_ - a;
  if (rest > 0) std::memmove(cache_.data(), cache_.data() + a, rest);
  cacheLength_ = rest;

  size_t p = 0;
  while (p < dataLength_) {
    if (buffState_ == 0) {
      if (dataLength_ - p < 4) break;
      const uint32_t head = ReadU32(dataBuff_.data() + p);
      dataSize_ = int32_t(head & 0xFFFF);
      flags_ = head & 0xFFFF0000u;
      p += 4;
      buffState_ = 1;
      ++getIndex_;
    }
    if (dataSize_ < 2) {
      // The frame boundaries are lost: nothing buffered can be trusted any more.
      DropAll();
      return Status::BadSize;
    }
    if (dataLength_ - p < size_t(dataSize_)) break;
    const std::span<const uint8_t> body(dataBuff_.data() + p, size_t(dataSize_));
    p += size_t(dataSize_);
    buffState_ = 0;
    if (sink) sink(flags_, body);
  }
  const size_t left = dataLength_ - p;
  if (left > 0 && p > 0) std::memmove(dataBuff_.data(), dataBuff_.data() + p, left);
  dataLength_ = left;
  return Status::Ok;
}

bool FrameReceiver::ReadHead(int32_t& offset, uint32_t& flags, int32_t& size) {
  if (offset < 0 || size_t(offset) + 4 > dataBuff_.size()) return false;
  const uint32_t head = ReadU32(dataBuff_.data() + offset);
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
  if (offset < 0 || dataSize_ < 0 || size_t(offset) + size_t(dataSize_) > dataBuff_.size()) return false;
  body.assign(dataBuff_.begin() + offset, dataBuff_.begin() + offset + dataSize_);
  offset += dataSize_;
  buffState_ = 0;
  return true;
}

bool FrameReceiver::ReadHeadOld(int32_t offset, const CipherSel& sel, uint32_t& flags, int32_t& size) {
  if (offset < 0 || size_t(offset) + 8 > recvBuff_.size()) return false;
  uint8_t block[8];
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
  const size_t span = (size_t(dataSize_) + 3) & ~size_t(7);
  const size_t end = std::min(recvBuff_.size(), size_t(offset) + std::max(span, size_t(k)));
  std::vector<uint8_t> work(recvBuff_.begin() + offset, recvBuff_.begin() + end);
  if (encryption_ == 1 || encryption_ == 2) {
    const size_t n = std::min(span, work.size());
    CipherSel s = sel;
    s.mode = encryption_ == 1 ? WireCipher::RC5 : WireCipher::XOR;
    DecipherInPlace(work.data(), n, s);
  }
  work.resize(std::min(work.size(), size_t(k)));
  body = std::move(work);
  return true;
}

BodyKind ClassifyBody(uint32_t flags, std::span<const uint8_t> body) {
  if (flags & PACKET_FLAG_ZIP) return BodyKind::Compressed;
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
