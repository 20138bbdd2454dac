// Framing, sequence and CRC fields, and the receive pipeline across chunk boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "net/MsgBuffer.h"
#include "net/NetWire.h"

using namespace VelGame;
using Bytes = std::vector<uint8_t>;

namespace {

// Sixteen different byte values, so a key byte that is skipped or swapped can change the cipher's
// result.
const Bytes kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The order is relied on: SharedBodiesStayIntactAndBlocksAreReused picks its cipher by index, 0
// for plain, 1 for RC5 and 2 for XOR. A new cipher belongs at the end.
std::vector<CipherSel> AllCiphers() { return {CipherSel::Plain(), CipherSel::Rc5(kKey), CipherSel::Xor(0xA5C3E10Fu)}; }

// A frame with chosen head flags (the client never sends ZIP; servers may).
Bytes FrameWithFlags(const Bytes& body, uint32_t flags, const CipherSel& sel) {
  // The frame is built plain first, because the head can only be overwritten while it is readable.
  // Enciphering comes last and covers head and body together, as it does in a frame from
  // MakeFrame.
  Bytes f = MakeFrame(body, CipherSel::Plain());
  WriteU32(f.data(), uint32_t(f.size() - 4) | flags);
  EncipherInPlace(f.data(), f.size(), sel);
  return f;
}

// One delivered frame. The body includes its zero padding, so expected values have to be padded
// before they are compared.
struct Got {
  uint32_t flags;
  Bytes body;
  bool operator==(const Got&) const = default;
};

struct Collector {
  std::vector<Got> got;
  FrameReceiver::Sink sink() {
    // The span points into the receiver's own memory, which later chunks may reuse, so the bytes
    // are copied here. The sink captures this, so the Collector must outlive each Feed that uses
    // it.
    return [this](uint32_t flags, std::span<const uint8_t> body) { got.push_back({flags, Bytes(body.begin(), body.end())}); };
  }
};

TEST(WireFrame, FrameSizesAndHead) {
  // The frame is the four-byte head plus the body, rounded up to a multiple of 8. A body of 12
  // gives 16 exactly, while 13 gives 17 and so 24.
  struct Case { size_t body; size_t frame; };
  const Case cases[] = {{0, 8}, {1, 8}, {4, 8}, {5, 16}, {12, 16}, {13, 24}, {17, 24}, {21, 32}, {65532, 65536}};
  for (auto c : cases) {
    SCOPED_TRACE(c.body);
    Bytes body(c.body, 0xAB);
    const Bytes f = MakeFrame(body, CipherSel::Plain());
    ASSERT_EQ(f.size(), c.frame);
    // The size in the head counts the padding but not the head itself: a body of 5 makes a frame
    // of 16 and a head of 12 | ENC.
    EXPECT_EQ(ReadU32(f.data()), uint32_t(c.frame - 4) | PACKET_FLAG_ENC);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), f.begin() + 4));
    EXPECT_TRUE(std::all_of(f.begin() + 4 + long(c.body), f.end(), [](uint8_t b) { return b == 0; }));
  }
  // One byte more than the largest body: 65533 + 4 rounds up to 65544, and the size 65540 no
  // longer fits in 16 bits. The result is an empty vector, not a cut frame.
  EXPECT_TRUE(MakeFrame(Bytes(65533, 1), CipherSel::Plain()).empty());
  // The empty body: head 4 | ENC then four zero bytes.
  EXPECT_EQ(MakeFrame({}, CipherSel::Plain()), (Bytes{4, 0, 0, 0x80, 0, 0, 0, 0}));
}

TEST(WireFrame, WholeFrameVectors) {
  // Five bytes make a 16-byte frame with the head 12 | ENC, or 0C 00 00 80. XOR with the key bytes
  // 44 33 22 11 gives 48 33 22 91, and the zero padding at the end shows the bare key.
  const Bytes body = {7, 9, 1, 2, 3};
  // XOR: both words of each 8-byte unit XOR the key.
  EXPECT_EQ(MakeFrame(body, CipherSel::Xor(0x11223344u)),
            (Bytes{0x48, 0x33, 0x22, 0x91, 0x43, 0x3A, 0x23, 0x13, 0x47, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}));
  // RC5 under the all-zero key: the empty-body frame, block by block, against the cipher alone.
  const Bytes rc5 = MakeFrame({}, CipherSel::Rc5({}));
  Bytes expect = {4, 0, 0, 0x80, 0, 0, 0, 0};
  ASSERT_TRUE(VelHelper::MyRC5::RC5_32_encrypt(expect, 0, VelHelper::MyRC5::RC5_32_set_key(Bytes(16, 0))));
  EXPECT_EQ(rc5, expect);
  // Guards the check above: if the cipher changed nothing, both sides would still be the plain
  // frame and would compare equal.
  EXPECT_NE(rc5, (Bytes{4, 0, 0, 0x80, 0, 0, 0, 0}));
}

TEST(WireFrame, SequenceAndCrcFields) {
  // Both limits are strict. The number fills bytes 2 to 5 but needs a body longer than 6, and the
  // CRC and length fill bytes 6 to 13 but need one longer than 14. The rows sit on either side of
  // each limit.
  struct Case { size_t len; SendPath path; bool seq; bool crc; };
  const Case cases[] = {
      {6, SendPath::NoCrc, false, false}, {7, SendPath::NoCrc, true, false}, {17, SendPath::NoCrc, true, false},
      {6, SendPath::Crc, false, false},   {14, SendPath::Crc, true, false},  {15, SendPath::Crc, true, true},
      {17, SendPath::Crc, true, true},    {40, SendPath::Crc, true, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.len);
    Bytes body(c.len, 0);
    // The bytes that hold the stamped fields start as zero, so a field that StampBody leaves alone
    // reads as 0 below. From byte 14 on each byte differs, which gives the CRC real content.
    for (size_t i = 0; i < c.len; ++i) body[i] = uint8_t(i < 14 ? 0 : i);
    body[0] = 5;
    if (c.len > 1) body[1] = 6;
    StampBody(body, 1000, c.path);
    EXPECT_EQ(BodyU32(body, 2), c.seq ? 1000u : 0u);
    if (c.crc) {
      EXPECT_EQ(BodyU32(body, 10), uint32_t(c.len));
      // The CRC covers the whole body with the number and length already stamped and only its own
      // four bytes taken as zero. Stamping in another order would give a different value.
      Bytes zeroed = body;
      WriteU32(zeroed.data() + 6, 0);
      EXPECT_EQ(BodyU32(body, 6), CRC::DataCrc32(zeroed));
    } else if (c.len >= 14) {
      // Reading the field at 10 needs 14 bytes, so shorter bodies are left out of this branch.
      EXPECT_EQ(BodyU32(body, 6), 0u);
      EXPECT_EQ(BodyU32(body, 10), 0u);
    }
  }
}

TEST(WireFrame, HeaderFormsAndSplit) {
  const Bytes pay = {0xA, 0xB, 0xC};
  // The short header has 9 bytes: command, parameter, four bytes for the number, type and a
  // two-byte length. GetBytes leaves the number at zero; StampBody is what fills it in.
  EXPECT_EQ(MsgBuffer::GetBytes(5, 6, 7, pay, false), (Bytes{5, 6, 0, 0, 0, 0, 7, 3, 0, 0xA, 0xB, 0xC}));
  const Bytes crc = MsgBuffer::GetBytes(5, 6, 7, pay, true);
  // The long form puts eight more bytes, for CRC and length, after the number. The type moves from
  // byte 6 to byte 14 and the payload from byte 9 to byte 17.
  EXPECT_EQ(crc, (Bytes{5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 3, 0, 0xA, 0xB, 0xC}));
  EXPECT_EQ(MsgBuffer::GetBytes(1, 2, 3, Bytes(300, 1), false)[8], 1);  // 300 = 0x012C

  // Here payload tells whether a buffer is present at all, and error is set only when the declared
  // length runs past the body. A missing payload alone is not an error.
  struct Case { Bytes body; uint8_t type; bool payload; Bytes expect; bool error; };
  // The payload starts at byte 9, so a declared length of 10 needs 19 bytes. The body of 13 is
  // refused without a partial payload, while the one of 20 passes and its last byte is left out as
  // padding.
  const Case cases[] = {
      {{9, 8, 0, 0, 0, 0, 4, 0}, 4, false, {}, false},                         // 8 bytes: no payload
      {{9, 8, 0, 0, 0, 0, 4, 0, 0}, 4, false, {}, false},                      // length 0
      {{9, 8, 0, 0, 0, 0, 4, 2, 0, 1, 2, 0, 0, 0, 0}, 4, true, {1, 2}, false},  // padding ignored
      {{9, 8, 0, 0, 0, 0, 4, 10, 0, 1, 2, 3, 4}, 4, false, {}, true},          // 13 bytes, length 10
      {{9, 8, 0, 0, 0, 0, 4, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}, 4, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, false},
      {{9}, 0, false, {}, false},
  };
  for (const auto& c : cases) {
    const PBMsg m = PBMsg::Split(c.body);
    EXPECT_EQ(m.MsgType, c.type);
    EXPECT_EQ(m.buffer.has_value(), c.payload);
    if (c.payload) {
      EXPECT_EQ(*m.buffer, c.expect);
    }
    EXPECT_EQ(m.lengthError, c.error);
  }
  const MsgInfo info(Bytes{4, 5, 6});
  EXPECT_EQ(info.Cmd, 4);
  EXPECT_EQ(info.Param, 5);
  // With fewer than two bytes Cmd stays 0, even though the single byte present is 4.
  EXPECT_EQ(MsgInfo(Bytes{4}).Cmd, 0);
}

// A stream of several frames: a message, a ZIP-flagged one, a (3, 1), a null, a long one.
struct Stream {
  // The enciphered bytes as a peer would send them, next to the frames a receiver must deliver
  // from them, in the same order.
  Bytes wire;
  std::vector<Got> frames;
};

Stream MakeStream(const CipherSel& sel) {
  Stream s;
  const std::vector<std::pair<Bytes, uint32_t>> items = {
      {MsgBuffer::GetBytes(10, 1, 2, Bytes{1, 2, 3, 4, 5}, false), PACKET_FLAG_ENC},
      {MsgBuffer::GetBytes(11, 2, 2, Bytes{9, 9}, false), PACKET_FLAG_ENC | PACKET_FLAG_ZIP},
      {Bytes{3, 1, 0, 0, 0, 0, 0}, PACKET_FLAG_ENC},
      {Bytes(6, 0), PACKET_FLAG_ENC},
      {MsgBuffer::GetBytes(12, 3, 1, Bytes(300, 0x5A), false), PACKET_FLAG_ENC},
  };
  for (const auto& [body, flags] : items) {
    const Bytes f = FrameWithFlags(body, flags, sel);
    // The receiver can't tell padding from body, so it delivers both. The first item has 14 bytes,
    // its frame 24, and the expected body is therefore 20 bytes long.
    Bytes padded = body;
    padded.resize(f.size() - 4, 0);
    s.frames.push_back({flags, padded});
    s.wire.insert(s.wire.end(), f.begin(), f.end());
  }
  return s;
}

TEST(WireFrame, StreamSplitAtEveryOffsetUnderEachCipher) {
  for (const CipherSel& sel : AllCiphers()) {
    SCOPED_TRACE(int(sel.mode));
    const Stream s = MakeStream(sel);
    // Both ends are included, so one of the two Feed calls gets zero bytes at the first and the
    // last cut. Each cut starts with a new receiver, so no state carries over.
    for (size_t cut = 0; cut <= s.wire.size(); ++cut) {
      FrameReceiver r;
      Collector c;
      r.Feed(s.wire.data(), cut, sel, c.sink());
      r.Feed(s.wire.data() + cut, s.wire.size() - cut, sel, c.sink());
      ASSERT_EQ(c.got, s.frames) << "cut at " << cut;
      // Nothing may stay behind, neither deciphered bytes waiting for the rest of a frame nor raw
      // bytes waiting for the rest of a cipher unit.
      EXPECT_EQ(r.dataLength(), 0);
      EXPECT_EQ(r.cacheLength(), 0);
      EXPECT_EQ(r.getIndex(), s.frames.size());
    }
    FrameReceiver r;
    Collector c;
    for (size_t i = 0; i < s.wire.size(); ++i) {
      const auto st = r.Feed(s.wire.data() + i, 1, sel, c.sink());
      // Byte by byte, most calls can't finish anything, so other statuses are accepted. BadSize
      // would mean that a head was judged before all of it had arrived.
      EXPECT_NE(st, FrameReceiver::Status::BadSize);
    }
    EXPECT_EQ(c.got, s.frames);
  }
}

// Messages share the receive block their body lies in. Bytes that a kept message reads are never
// written again, however many frames follow (across block changes and cipher units split over
// chunks); given back, blocks are reused; past the live-block bound, bodies are copied instead.
TEST(WireFrame, SharedBodiesStayIntactAndBlocksAreReused) {
  // The field cipher is an index into AllCiphers. The rows mix chunks larger and smaller than a
  // frame, down to single bytes, with bodies up to the largest allowed.
  struct Case { int cipher; size_t chunk; size_t bodyLen; };
  const Case cases[] = {{0, 65535, 700}, {1, 4093, 300}, {2, 1, 29}, {1, 65535, kMaxBodyLength}, {2, 777, 5000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cipher " << c.cipher << ", chunks of " << c.chunk << ", bodies of " << c.bodyLen);
    const CipherSel sel = AllCiphers()[size_t(c.cipher)];
    Bytes wire;
    std::vector<Bytes> bodies;
    // Enough bodies to fill about three blocks, and never fewer than 8, so the receiver has to
    // change blocks while earlier messages are still held.
    const size_t frames = std::max<size_t>(8, 3 * StreamBlockPool::kBlockSize / c.bodyLen);
    for (size_t i = 0; i < frames; ++i) {
      Bytes body(c.bodyLen);
      // The factor 31 shifts the pattern from frame to frame, so bytes written over by a
      // neighbouring frame show up as a mismatch.
      for (size_t k = 0; k < body.size(); ++k) body[k] = uint8_t(i * 31 + k);
      body[0] = uint8_t(10 + i % 100);  // a message, never a system body
      const Bytes f = MakeFrame(body, sel);
      body.resize(f.size() - 4, 0);
      bodies.push_back(body);
      wire.insert(wire.end(), f.begin(), f.end());
    }
    FrameReceiver r;
    std::vector<MsgInfo> kept;
    // ShareBody is called inside the sink, while the span still lies in the current receive block.
    // The MsgInfo it returns is what keeps that block from being reused.
    auto sink = [&](uint32_t, std::span<const uint8_t> body) { kept.push_back(r.ShareBody(body)); };
    for (size_t off = 0; off < wire.size(); off += c.chunk)
      ASSERT_NE(r.Feed(wire.data() + off, std::min(c.chunk, wire.size() - off), sel, sink), FrameReceiver::Status::Overflow);
    ASSERT_EQ(kept.size(), bodies.size());
    // Compared only after the last chunk, so a later write into a block that is still shared would
    // be seen here.
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(Bytes(kept[i].body.begin(), kept[i].body.end()), bodies[i]) << i;
    EXPECT_GE(r.pool().LiveBlocks(), 2u);
    kept.clear();  // the main thread has delivered them
    // With no message holding them, the filled blocks are free again; at most one block may still
    // count as live.
    EXPECT_LE(r.pool().LiveBlocks(), 1u);
    // A second pass reuses the blocks given back and delivers the same bodies.
    for (size_t off = 0; off < wire.size(); off += c.chunk) r.Feed(wire.data() + off, std::min(c.chunk, wire.size() - off), sel, sink);
    ASSERT_EQ(kept.size(), bodies.size());
    EXPECT_EQ(Bytes(kept.back().body.begin(), kept.back().body.end()), bodies.back());
  }
  // Held bodies keep at most the bound of blocks alive; the rest are copies, whole all the same.
  FrameReceiver r;
  std::vector<MsgInfo> kept;
  const Bytes body(kMaxBodyLength, 0x42);
  const Bytes f = MakeFrame(body, CipherSel::Plain());
  // The second factor is more frames than one block can hold, and it is taken for eight blocks
  // beyond the bound. The later bodies must therefore arrive after the bound is reached.
  const size_t frames = (StreamBlockPool::kMaxLiveBlocks + 8) * (StreamBlockPool::kBlockSize / f.size() + 1);
  for (size_t i = 0; i < frames; ++i)
    r.Feed(f.data(), f.size(), CipherSel::Plain(), [&](uint32_t, std::span<const uint8_t> b) { kept.push_back(r.ShareBody(b)); });
  EXPECT_LE(r.pool().LiveBlocks(), StreamBlockPool::kMaxLiveBlocks + 2);
  ASSERT_EQ(kept.size(), frames);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), kept.back().body.begin()));
  // The first body was taken before the bound was reached and the last one after it, so the two
  // checks cover a shared body and a copied one.
  EXPECT_TRUE(std::equal(body.begin(), body.end(), kept.front().body.begin()));
}

TEST(WireFrame, ClassifiesBodies) {
  const Stream s = MakeStream(CipherSel::Plain());
  std::vector<BodyKind> kinds;
  for (const auto& g : s.frames) kinds.push_back(ClassifyBody(g.flags, g.body));
  // The order follows the items in MakeStream. The ZIP flag decides before the command does: the
  // second body starts with 11, which would otherwise be a plain message.
  EXPECT_EQ(kinds, (std::vector<BodyKind>{BodyKind::Message, BodyKind::Compressed, BodyKind::DataCommand,
                                          BodyKind::Null, BodyKind::Message}));
  // All four share the command 2 and differ only in the second byte. A value with no kind of its
  // own, such as 7, falls to OtherTime, here also without the ENC flag.
  const Bytes b21 = {2, 1}, b22 = {2, 2}, b24 = {2, 4}, b27 = {2, 7};
  EXPECT_EQ(ClassifyBody(PACKET_FLAG_ENC, b21), BodyKind::ServerTime);
  EXPECT_EQ(ClassifyBody(PACKET_FLAG_ENC, b22), BodyKind::TimeRequest);
  EXPECT_EQ(ClassifyBody(PACKET_FLAG_ENC, b24), BodyKind::PingAnswer);
  EXPECT_EQ(ClassifyBody(0, b27), BodyKind::OtherTime);
}

TEST(WireFrame, CipherSwitchAtChunkBoundaries) {
  // The first frames arrive under RC5, the rest under XOR; the chunk boundary falls inside an
  // 8-byte unit of the XOR part, so 0..7 bytes wait and are deciphered with the next chunk's cipher.
  const CipherSel rc5 = CipherSel::Rc5(kKey), xr = CipherSel::Xor(0x01020304u);
  const Stream a = MakeStream(rc5), b = MakeStream(xr);
  for (size_t extra : {0u, 3u, 7u}) {
    SCOPED_TRACE(extra);
    FrameReceiver r;
    Collector c;
    Bytes first = a.wire;
    first.insert(first.end(), b.wire.begin(), b.wire.begin() + long(extra));
    // Every frame is a multiple of 8 bytes long, so the RC5 part ends on a unit boundary and
    // exactly the extra XOR bytes are left waiting.
    EXPECT_EQ(r.Feed(first.data(), first.size(), rc5, c.sink()), FrameReceiver::Status::Ok);
    EXPECT_EQ(r.cacheLength(), int(extra));
    r.Feed(b.wire.data() + extra, b.wire.size() - extra, xr, c.sink());
    std::vector<Got> expect = a.frames;
    expect.insert(expect.end(), b.frames.begin(), b.frames.end());
    EXPECT_EQ(c.got, expect);
  }
}

TEST(WireFrame, ShortChunksWaitUnderACipher) {
  for (const CipherSel& sel : {CipherSel::Rc5(kKey), CipherSel::Xor(77)}) {
    FrameReceiver r;
    Collector c;
    // Two body bytes make a frame of 8, which is a single cipher unit. Five bytes of it can't be
    // deciphered, so they wait raw in the cache until the other three arrive.
    const Bytes f = MakeFrame(Bytes{1, 2}, sel);
    EXPECT_EQ(r.Feed(f.data(), 5, sel, c.sink()), FrameReceiver::Status::TooShort);
    EXPECT_EQ(r.cacheLength(), 5);
    EXPECT_EQ(r.dataLength(), 0);
    EXPECT_EQ(r.Feed(f.data() + 5, 3, sel, c.sink()), FrameReceiver::Status::Ok);
    ASSERT_EQ(c.got.size(), 1u);
  }
  // Plain bytes are cut at once, so the tail of a frame is not held back.
  FrameReceiver r;
  Collector c;
  const Bytes f = MakeFrame(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, CipherSel::Plain());
  // The frame has 16 bytes and arrives as 10 and 6.
  EXPECT_EQ(r.Feed(f.data(), 10, CipherSel::Plain(), c.sink()), FrameReceiver::Status::Ok);
  EXPECT_EQ(r.Feed(f.data() + 10, f.size() - 10, CipherSel::Plain(), c.sink()), FrameReceiver::Status::Ok);
  EXPECT_EQ(c.got.size(), 1u);
}

TEST(WireFrame, SizeBelowTwoDropsTheBufferedStream) {
  // The smallest valid size is 2, so 0 and 1 are the two values that must be refused.
  for (uint32_t size : {0u, 1u}) {
    FrameReceiver r;
    Collector c;
    const Bytes good = MakeFrame(Bytes{20, 1, 0, 0, 0, 0, 0}, CipherSel::Plain());
    Bytes wire = good;
    Bytes bad(16, 0);
    WriteU32(bad.data(), size | PACKET_FLAG_ENC);
    wire.insert(wire.end(), bad.begin(), bad.end());
    // A good frame follows the bad head on purpose. Once a size is wrong the next frame's start is
    // unknown, so this one has to be dropped as well.
    wire.insert(wire.end(), good.begin(), good.end());
    EXPECT_EQ(r.Feed(wire.data(), wire.size(), CipherSel::Plain(), c.sink()), FrameReceiver::Status::BadSize);
    EXPECT_EQ(c.got.size(), 1u);  // the frame before the bad head, once
    EXPECT_EQ(r.dataLength(), 0);
    EXPECT_EQ(r.cacheLength(), 0);
    EXPECT_EQ(r.buffState(), 0);
    // Nothing of the old stream comes back with the next chunk.
    r.Feed(good.data(), good.size(), CipherSel::Plain(), c.sink());
    // Two and not three: the chunk after the error is read from a new head, and the good frame
    // behind the bad one stays lost.
    EXPECT_EQ(c.got.size(), 2u);
  }
}

TEST(WireFrame, BoundedBuffers) {
  FrameReceiver r;
  Collector c;
  Bytes big(FrameReceiver::kCacheSize + 1, 0);
  // A chunk that can't fit is refused as a whole; no part of it is kept in the cache.
  EXPECT_EQ(r.Feed(big.data(), big.size(), CipherSel::Plain(), c.sink()), FrameReceiver::Status::Overflow);
  EXPECT_EQ(r.cacheLength(), 0);
  // ReadData takes only a count, for bytes the caller has already put in RecvBuff. Negative counts
  // and those above 65535 are refused.
  EXPECT_EQ(r.ReadData(-1, CipherSel::Plain(), c.sink()), FrameReceiver::Status::BadCount);
  EXPECT_EQ(r.ReadData(65536, CipherSel::Plain(), c.sink()), FrameReceiver::Status::BadCount);
  // The largest frame in chunks of the receive size, twice over, with its head consumed first.
  const Bytes f = MakeFrame(Bytes(kMaxBodyLength, 3), CipherSel::Plain());
  Bytes wire = f;
  wire.insert(wire.end(), f.begin(), f.end());
  for (size_t off = 0; off < wire.size(); off += FrameReceiver::kRecvBuffSize) {
    const size_t n = std::min(wire.size() - off, FrameReceiver::kRecvBuffSize);
    std::copy_n(wire.begin() + long(off), n, r.RecvBuff());
    EXPECT_NE(r.ReadData(int64_t(n), CipherSel::Plain(), c.sink()), FrameReceiver::Status::Overflow);
  }
  EXPECT_EQ(c.got.size(), 2u);
  int32_t off = -4;
  uint32_t flags = 0;
  int32_t size = 0;
  Bytes body;
  EXPECT_FALSE(r.ReadHead(off, flags, size));
  // A head takes four bytes and only two are left at this offset, so it is refused just like the
  // negative one.
  off = int32_t(FrameReceiver::kDataSize) - 2;
  EXPECT_FALSE(r.ReadHead(off, flags, size));
  off = 0;
  EXPECT_TRUE(r.ReadHead(off, flags, size));
  EXPECT_EQ(off, 4);
  off = int32_t(FrameReceiver::kDataSize);
  EXPECT_FALSE(r.ReadBody(off, body));
}

TEST(WireFrame, OlderReader) {
  for (const CipherSel& sel : AllCiphers()) {
    FrameReceiver r;
    const Bytes f = MakeFrame(Bytes{2, 4, 9, 9, 9, 9}, sel);
    // The old reader works directly on the receive buffer at a given offset, so the frame is
    // placed there at 8 without going through ReadData.
    std::copy(f.begin(), f.end(), r.RecvBuff() + 8);
    uint32_t flags = 0;
    int32_t size = 0;
    ASSERT_TRUE(r.ReadHeadOld(8, sel, flags, size));
    EXPECT_EQ(size, 12);
    EXPECT_EQ(flags, PACKET_FLAG_ENC);
    EXPECT_EQ(r.encryption(), int(sel.mode));
    // One 8-byte unit is deciphered to get the head, which also yields the first four body bytes.
    // They are kept in DataTemp: 2, 4, 9, 9.
    EXPECT_EQ(Bytes(r.DataTemp().begin(), r.DataTemp().end()), (Bytes{2, 4, 9, 9}));
    // The unit at 65530 would run up to 65538, so the offset is refused.
    EXPECT_FALSE(r.ReadHeadOld(65530, sel, flags, size));
    // Nothing but the reset sets the available count, so a body is never there.
    Bytes body;
    int32_t o = 0;
    ASSERT_TRUE(r.ReadHead(o, flags, size));
    EXPECT_FALSE(r.ReadBodyOld(16, sel, body));
  }
}

}  // namespace
