// Throughput of the connection's codec paths, beside a plain memory copy of the same bytes.
//   receive: decipher the stream, cut frames, queue each body as a message (ratio to memcpy)
//   send:    number, CRC fields, frame, encipher (the RC5 key schedule is made per frame, as
//            the connection does)
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "net/MsgBuffer.h"
#include "net/NetWire.h"
#include "side_by_side.h"

using namespace VelGame;

namespace {

const std::vector<uint8_t> kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
constexpr size_t kPayload = 256;
constexpr size_t kFrames = 4096;

CipherSel Sel(int mode) {
  switch (mode) {
    case 1: return CipherSel::Rc5(kKey);
    case 2: return CipherSel::Xor(0x9E3779B9u);
    default: return CipherSel::Plain();
  }
}

const char* Name(int mode) { return mode == 1 ? "RC5" : mode == 2 ? "XOR" : "plain"; }

std::vector<uint8_t> Body(size_t i) {
  std::vector<uint8_t> payload(kPayload, uint8_t(i));
  return MsgBuffer::GetBytes(uint8_t(10 + i % 50), 1, 2, payload, true);
}

std::vector<uint8_t> Stream(int mode) {
  std::vector<uint8_t> wire;
  for (size_t i = 0; i < kFrames; ++i) {
    auto b = Body(i);
    StampBody(b, uint32_t(i), SendPath::Crc);
    auto f = MakeFrame(b, Sel(mode));
    wire.insert(wire.end(), f.begin(), f.end());
  }
  return wire;
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> src = Stream(0);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

// The connection's receive road in the steady state: one long-lived receiver, the wire fed in
// receive-sized chunks, every body queued as the connection queues it (sharing its block), the
// queue emptied after each pass as the main thread empties it. Counter `x_memcpy`: a memory copy
// of the same bytes divided by this (medians of 15, measured side by side); goals 0.4 plain,
// 0.3 XOR; RC5 is reported in GB/s beside its scalar decipher.
void BM_Receive(benchmark::State& state) {
  const int mode = int(state.range(0));
  state.SetLabel(Name(mode));
  const std::vector<uint8_t> wire = Stream(mode);
  FrameReceiver r;
  std::vector<MsgInfo> queue;
  queue.reserve(kFrames);
  const CipherSel sel = Sel(mode);  // made once per chunk in the connection; once here
  auto pass = [&] {
    for (size_t off = 0; off < wire.size(); off += FrameReceiver::kRecvBuffSize) {
      const size_t n = std::min(FrameReceiver::kRecvBuffSize, wire.size() - off);
      r.Feed(wire.data() + off, n, sel, [&](uint32_t, std::span<const uint8_t> body) {
        queue.push_back(r.ShareBody(body));
      });
    }
    const bool whole = queue.size() == kFrames;
    benchmark::DoNotOptimize(queue.back().body.data());
    queue.clear();
    return whole;
  };
  for (auto _ : state)
    if (!pass()) state.SkipWithError("frames lost");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));

  std::vector<uint8_t> dst(wire.size());
  const auto [copy, receive] = bench::MedianPair(
      [&] {
        std::memcpy(dst.data(), wire.data(), wire.size());
        benchmark::ClobberMemory();
      },
      pass, 15, 5);
  state.counters["x_memcpy"] = copy / receive;
  state.counters["GBps"] = double(wire.size()) / receive / 1e9;
  if (mode == 1) {
    std::vector<uint8_t> work = wire;
    const auto key = Sel(1).rc5;
    const auto [scalar, wide] =
        bench::MedianPair([&] { VelHelper::MyRC5::DecryptBlocksScalar(work.data(), work.size(), key); },
                          [&] { VelHelper::MyRC5::DecryptBlocks(work.data(), work.size(), key); });
    state.counters["decipher_GBps"] = double(wire.size()) / wide / 1e9;
    state.counters["scalar_decipher_GBps"] = double(wire.size()) / scalar / 1e9;
  }
}

void BM_Send(benchmark::State& state) {
  const int mode = int(state.range(0));
  state.SetLabel(Name(mode));
  std::vector<std::vector<uint8_t>> bodies;
  for (size_t i = 0; i < kFrames; ++i) bodies.push_back(Body(i));
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    uint32_t seq = 1000;
    for (const auto& src : bodies) {
      std::vector<uint8_t> b = src;
      StampBody(b, seq++, SendPath::Crc);
      const auto f = MakeFrame(b, Sel(mode));
      bytes += f.size();
      benchmark::DoNotOptimize(f.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Receive)->Arg(1)->Arg(2)->Arg(0);
BENCHMARK(BM_Send)->Arg(1)->Arg(2)->Arg(0);
