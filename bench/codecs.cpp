// Throughput of the script codecs: LZW decoding and ByteBuffer writes and reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "net/codec/ByteBuffer.h"
#include "net/codec/LZW.h"
#include "net/codec/LZWEncoder.h"

namespace {

// The fixed seed makes every run produce the same bytes, so timings can be compared. The result
// has exactly n bytes, with the last word cut short if needed.
std::vector<uint8_t> SampleText(size_t n) {
  // Words from a small vocabulary: compresses like script and table text does.
  static const char* words[] = {"monster ", "player ", "attack ", "skill ", "item ", "gold ",
                                "level ", "quest ", "map ", "npc ", "drop ", "exp "};
  std::vector<uint8_t> out;
  uint32_t x = 12345;
  while (out.size() < n) {
    // Unsigned arithmetic wraps by definition. The word is picked from the upper half because the
    // low bits of such a generator repeat quickly; the 12 must equal the number of words.
    x = x * 1103515245u + 12345u;
    for (const char* p = words[(x >> 16) % 12]; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  return out;
}

void BM_LzwDecode(benchmark::State& state) {
  const auto plain = SampleText(static_cast<size_t>(state.range(0)));
  // Packed once outside the timed loop, so only decoding is measured.
  const auto packed = VelHelper::LZWEncoder::Encode(plain, {true, 0, true});
  auto& lzw = VelHelper::LZW::Instance();
  for (auto _ : state) {
    auto out = lzw.Decoder(packed, static_cast<uint32_t>(packed.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts decoded bytes, not packed ones.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
  state.counters["ratio"] = static_cast<double>(plain.size()) / static_cast<double>(packed.size());
}
BENCHMARK(BM_LzwDecode)->Arg(4 << 10)->Arg(64 << 10)->Arg(120 << 10);

// One message-sized record: the mix of fields a script payload carries.
void WriteRecord(VelHelper::ByteBuffer& b, int32_t i) {
  // The casts keep the low bits: record 300 writes the byte 44.
  b.WriteByte(static_cast<uint8_t>(i));
  b.WriteShort(static_cast<uint16_t>(i));
  b.WriteInt(i);
  b.WriteLong(i * 1000LL);
  b.WriteFloat(static_cast<float>(i) * 0.5f);
  b.WriteDouble(i * 0.25);
  b.WriteString("player name");
}
// Must match WriteRecord field by field, with the string as 4 bytes plus 11 characters. That is 42
// bytes a record, so 16 records count as 672.
constexpr int64_t kRecordBytes = 1 + 2 + 4 + 8 + 4 + 8 + 4 + 11;

void BM_ByteBufferWrite(benchmark::State& state) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // A fresh buffer each pass, so its growth is part of the measured cost.
    VelHelper::ByteBuffer b;
    for (int32_t i = 0; i < records; ++i) WriteRecord(b, i);
    auto bytes = b.ToBytes();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}
BENCHMARK(BM_ByteBufferWrite)->Arg(16)->Arg(1024);

void BM_ByteBufferRead(benchmark::State& state) {
  const int32_t records = static_cast<int32_t>(state.range(0));
  VelHelper::ByteBuffer w;
  for (int32_t i = 0; i < records; ++i) WriteRecord(w, i);
  const auto bytes = w.ToBytes();
  for (auto _ : state) {
    // A new reader each pass starts again at the first record.
    VelHelper::ByteBuffer r(bytes);
    int64_t sum = 0;
    for (int32_t i = 0; i < records; ++i) {
      sum += r.ReadByte() + r.ReadShort() + r.ReadInt() + r.ReadLong();
      sum += static_cast<int64_t>(r.ReadFloat() + r.ReadDouble());
      sum += static_cast<int64_t>(r.ReadString().size());
    }
    // The sum depends on every value read, which keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * records * kRecordBytes);
}
BENCHMARK(BM_ByteBufferRead)->Arg(16)->Arg(1024);

}  // namespace
