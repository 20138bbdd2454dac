// The receive pipeline of a server connection: a chunked byte stream, deciphered in the mode
// the input chooses, cut into frames, then each body handled as the connection does (system
// messages read by the serializer, the rest split by the body-header reader); then the
// scripts' stream readers at chosen offsets.
//
// Input: mode byte (0 plain, 1 RC5, 2 XOR), 16 key bytes, chunk count k, k chunk lengths
// (u16), then the stream. Chunks are received into the socket buffer and read as the socket
// completion does; the rest of the stream is the last chunk.
#include <algorithm>

#include "FuzzInput.h"
#include "net/MsgBuffer.h"
#include "net/NetWire.h"
#include "net/SystemMessages.h"

using namespace VelGame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte() % 3;
  const auto key = in.Take(16);
  CipherSel sel = mode == 1 ? CipherSel::Rc5(key) : mode == 2 ? CipherSel::Xor(fuzz::Input(key.data(), key.size()).U32())
                                                              : CipherSel::Plain();
  const size_t k = in.Byte() % 16;
  std::vector<size_t> lengths;
  for (size_t i = 0; i < k; ++i) lengths.push_back(in.U16());
  const auto stream = in.Rest();

  FrameReceiver r;
  std::vector<MsgInfo> queued;  // what the main thread would receive
  const FrameReceiver::Sink sink = [&](uint32_t flags, std::span<const uint8_t> body) {
    switch (ClassifyBody(flags, body)) {
      case BodyKind::ServerTime: (void)VelHelper::MySerializer::Deserialize<GameTimeTimerUserCmd>(body); break;
      case BodyKind::PingAnswer: (void)VelHelper::MySerializer::Deserialize<stPingTimeTimerUserCmd>(body); break;
      case BodyKind::Message:
        if (queued.size() < 64) queued.push_back(r.ShareBody(body));
        break;
      default: break;
    }
  };
  size_t at = 0;
  const auto feed = [&](size_t n) {
    n = std::min(n, FrameReceiver::kRecvBuffSize);
    if (n > 0) std::copy_n(stream.data() + at, n, r.RecvBuff());
    // A lost frame boundary closes the connection; a new one starts from a clear receiver.
    if (r.ReadData(int64_t(n), sel, sink) == FrameReceiver::Status::BadSize) r.Clear();
    at += n;
  };
  for (size_t len : lengths) feed(std::min(len, stream.size() - at));
  while (at < stream.size()) feed(stream.size() - at);
  for (const MsgInfo& m : queued) (void)PBMsg::Split(m.body);

  // The scripts' readers over the deciphered stream and over the socket buffer.
  fuzz::Input offsets(key.data(), key.size());
  int32_t offset = int32_t(offsets.U32() % (FrameReceiver::kDataSize + 16)) - 8;
  uint32_t flags = 0;
  int32_t bodySize = 0;
  std::vector<uint8_t> body;
  if (r.ReadHead(offset, flags, bodySize)) (void)r.ReadBody(offset, body);
  int32_t old = int32_t(offsets.U32() % (FrameReceiver::kRecvBuffSize + 16)) - 8;
  if (r.ReadHeadOld(old, sel, flags, bodySize)) (void)r.ReadBodyOld(old + 8, sel, body);
  return 0;
}
