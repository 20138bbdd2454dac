/*
 * Enciphers and deciphers 8-byte blocks with RC5, XORs data word by word, and computes a CRC-32. A
 * key is first expanded into a MyRC5Key, which the block functions only read, so one schedule
 * serves many calls. Bulk deciphering enters through DecryptBlocks, which picks vector or scalar
 * code at run time; both must give the same bytes.
 */
#include "net/MyRC5.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace VelHelper {
namespace {

constexpr uint32_t kP32 = 0xB7E15163u;
constexpr uint32_t kQ32 = 0x9E3779B9u;

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The rounds a key can drive: its schedule holds words for at most 16. The field is
// script-visible and writable, so a larger (or negative) count must not read past the schedule.
inline int UsableRounds(const MyRC5Key& key) { return std::clamp(key.rounds, 0, 16); }

// The halves are updated in turn, the second from the first's new value. Only the low five bits of
// a half set the rotation, so the count stays in 0..31.
inline void EncryptBlock(uint8_t* b, const MyRC5Key& key) {
  const uint32_t* s = key.data;
  uint32_t a = Load32(b) + s[0];
  uint32_t c = Load32(b + 4) + s[1];
  const int rounds = UsableRounds(key);
  for (int i = 1; i <= rounds; ++i) {
    a = std::rotl(a ^ c, int(c & 31)) + s[2 * i];
    c = std::rotl(c ^ a, int(a & 31)) + s[2 * i + 1];
  }
  Store32(b, a);
  Store32(b + 4, c);
}

// Undoes EncryptBlock in reverse: last round first, second half before the first, and s[0] and
// s[1] taken off at the end. A change of order in one function needs its mirror in the other.
inline void DecryptBlock(uint8_t* b, const MyRC5Key& key) {
  const uint32_t* s = key.data;
  uint32_t a = Load32(b);
  uint32_t c = Load32(b + 4);
  for (int i = UsableRounds(key); i >= 1; --i) {
    c = std::rotr(c - s[2 * i + 1], int(a & 31)) ^ a;
    a = std::rotr(a - s[2 * i], int(c & 31)) ^ c;
  }
  Store32(b, a - s[0]);
  Store32(b + 4, c - s[1]);
}

bool BlockInside(const std::vector<uint8_t>& data, int32_t index) {
  // The sign test must come first: size_t(-1) + 8 wraps round to 7 and could pass the size test.
  return index >= 0 && size_t(index) + 8 <= data.size();
}

}  // namespace

MyRC5Key MyRC5::RC5_32_set_key(std::span<const uint8_t> data) {
  uint8_t k[16] = {};
  if (!data.empty()) std::memcpy(k, data.data(), std::min<size_t>(16, data.size()));
  return RC5_32_set_key(std::span<const uint8_t>(k, 16), 16, 12);
}

MyRC5Key MyRC5::RC5_32_set_key(std::span<const uint8_t> data, int32_t len, int32_t rounds) {
  MyRC5Key key;
  if (rounds != 8 && rounds != 12 && rounds != 16) rounds = 16;
  key.rounds = rounds;
  const size_t n = size_t(std::clamp<int64_t>(len, 0, std::min<int64_t>(255, int64_t(data.size()))));
  // Room for the longest key allowed: 255 bytes make (255 + 3) / 4 = 64 words.
  uint32_t l[64] = {};
  for (size_t i = 0; i < n; ++i) l[i / 4] |= uint32_t(data[i]) << (8 * (i % 4));
  // At least one word, even for an empty key, because j is taken modulo c below.
  const size_t c = std::max<size_t>(1, (n + 3) / 4);
  const size_t t = size_t(2 * (rounds + 1));
  key.data[0] = kP32;
  for (size_t i = 1; i < t; ++i) key.data[i] = key.data[i - 1] + kQ32;
  uint32_t a = 0, b = 0;
  size_t i = 0, j = 0;
  // Three passes over the longer array. For 12 rounds and a 16-byte key, t is 26 and c is 4, so 78
  // steps mix each schedule word three times.
  const size_t steps = 3 * std::max(t, c);
  for (size_t k = 0; k < steps; ++k) {
    a = key.data[i] = std::rotl(key.data[i] + a + b, 3);
    b = l[j] = std::rotl(l[j] + a + b, int((a + b) & 31));
    i = (i + 1) % t;
    j = (j + 1) % c;
  }
  return key;
}

bool MyRC5::RC5_32_encrypt(std::vector<uint8_t>& data, int32_t index, const MyRC5Key& key) {
  if (!BlockInside(data, index)) return false;
  EncryptBlock(data.data() + index, key);
  return true;
}

bool MyRC5::RC5_32_decrypt(std::vector<uint8_t>& data, int32_t index, const MyRC5Key& key) {
  if (!BlockInside(data, index)) return false;
  DecryptBlock(data.data() + index, key);
  return true;
}

void MyRC5::XOR4_encrypt(std::vector<uint8_t>& data, int32_t len, uint32_t key) {
  if (len <= 0) return;
  XorWords(data.data(), std::min(size_t(len), data.size()), key);
}

void MyRC5::XOR4_decrypt(std::vector<uint8_t>& data, int32_t len, uint32_t key) { XOR4_encrypt(data, len, key); }

void MyRC5::EncryptBlocks(uint8_t* p, size_t n, const MyRC5Key& key) {
  // A tail shorter than a block is left alone: n = 20 enciphers offsets 0 and 8 and leaves 4
  // bytes.
  for (size_t off = 0; off + 8 <= n; off += 8) EncryptBlock(p + off, key);
}

void MyRC5::DecryptBlocksScalar(uint8_t* p, size_t n, const MyRC5Key& key) {
  for (size_t off = 0; off + 8 <= n; off += 8) DecryptBlock(p + off, key);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Eight blocks per vector pair: the two words of each block are split into one register of
// first words and one of second words, deciphered lane by lane, then interleaved back.
__attribute__((target("avx2"))) inline __m256i RotrV(__m256i x, __m256i r) {
  // Counts must lie in 0..31, which the callers ensure with a mask.
  const __m256i left = _mm256_sub_epi32(_mm256_set1_epi32(32), r);
  return _mm256_or_si256(_mm256_srlv_epi32(x, r), _mm256_sllv_epi32(x, left));  // a shift by 32 gives 0
}

__attribute__((target("avx2"))) inline void Split(const uint8_t* p, __m256i& a, __m256i& c) {
  const __m256 v0 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const __m256 v1 = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  // The shuffle works inside 128-bit halves, so the lanes hold blocks 0, 1, 4, 5, 2, 3, 6, 7. Both
  // registers share that order, and the unpacking in Join restores the original one.
  a = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)));
  c = _mm256_castps_si256(_mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
}

__attribute__((target("avx2"))) inline void Join(uint8_t* p, __m256i a, __m256i c) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_unpacklo_epi32(a, c));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_unpackhi_epi32(a, c));
}

// Sixteen blocks (two independent groups of eight, so the two dependency chains overlap), then
// eight, then the scalar code for what is left. Little-endian words, as the scalar code reads them.
__attribute__((target("avx2"))) void DecryptBlocksAvx2(uint8_t* p, size_t n, const MyRC5Key& key) {
  const uint32_t* s = key.data;
  const int rounds = UsableRounds(key);
  const __m256i mask = _mm256_set1_epi32(31);
  size_t off = 0;
  for (; off + 128 <= n; off += 128) {
    __m256i a0, c0, a1, c1;
    Split(p + off, a0, c0);
    Split(p + off + 64, a1, c1);
    for (int i = rounds; i >= 1; --i) {
      const __m256i k1 = _mm256_set1_epi32(int(s[2 * i + 1]));
      const __m256i k0 = _mm256_set1_epi32(int(s[2 * i]));
      // Each c must be finished before its a is touched, since a's rotation and XOR take the new
      // c.
      c0 = _mm256_xor_si256(RotrV(_mm256_sub_epi32(c0, k1), _mm256_and_si256(a0, mask)), a0);
      c1 = _mm256_xor_si256(RotrV(_mm256_sub_epi32(c1, k1), _mm256_and_si256(a1, mask)), a1);
      a0 = _mm256_xor_si256(RotrV(_mm256_sub_epi32(a0, k0), _mm256_and_si256(c0, mask)), c0);
      a1 = _mm256_xor_si256(RotrV(_mm256_sub_epi32(a1, k0), _mm256_and_si256(c1, mask)), c1);
    }
    const __m256i s0 = _mm256_set1_epi32(int(s[0])), s1 = _mm256_set1_epi32(int(s[1]));
    Join(p + off, _mm256_sub_epi32(a0, s0), _mm256_sub_epi32(c0, s1));
    Join(p + off + 64, _mm256_sub_epi32(a1, s0), _mm256_sub_epi32(c1, s1));
  }
  for (; off + 64 <= n; off += 64) {
    __m256i a, c;
    Split(p + off, a, c);
    for (int i = rounds; i >= 1; --i) {
      c = _mm256_xor_si256(RotrV(_mm256_sub_epi32(c, _mm256_set1_epi32(int(s[2 * i + 1]))), _mm256_and_si256(a, mask)), a);
      a = _mm256_xor_si256(RotrV(_mm256_sub_epi32(a, _mm256_set1_epi32(int(s[2 * i]))), _mm256_and_si256(c, mask)), c);
    }
    Join(p + off, _mm256_sub_epi32(a, _mm256_set1_epi32(int(s[0]))), _mm256_sub_epi32(c, _mm256_set1_epi32(int(s[1]))));
  }
  // Fewer than 64 bytes remain here.
  MyRC5::DecryptBlocksScalar(p + off, n - off, key);
}

bool HasAvx2() {
  // Asked once and kept. The AVX2 functions may run only when this is true; other processors
  // cannot execute their instructions.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

bool MyRC5::WideDecryptAvailable() { return HasAvx2(); }

void MyRC5::DecryptBlocks(uint8_t* p, size_t n, const MyRC5Key& key) {
  if (n >= 64 && HasAvx2()) DecryptBlocksAvx2(p, n, key);
  else DecryptBlocksScalar(p, n, key);
}
#else
bool MyRC5::WideDecryptAvailable() { return false; }
void MyRC5::DecryptBlocks(uint8_t* p, size_t n, const MyRC5Key& key) { DecryptBlocksScalar(p, n, key); }
#endif

void MyRC5::XorWords(uint8_t* p, size_t n, uint32_t key) { XorWordsTo(p, p, n, key); }

void MyRC5::XorWordsTo(const uint8_t* src, uint8_t* dst, size_t n, uint32_t key) {
  size_t off = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two copies of the key side by side let one 64-bit XOR cover two words.
    const uint64_t k2 = uint64_t(key) | uint64_t(key) << 32;
    for (; off + 8 <= n; off += 8) {
      uint64_t w;
      std::memcpy(&w, src + off, 8);
      w ^= k2;
      std::memcpy(dst + off, &w, 8);
    }
  }
  // Handles a last single word on little-endian machines and every whole word on others, where
  // Load32 and Store32 keep the byte order.
  for (; off + 4 <= n; off += 4) Store32(dst + off, Load32(src + off) ^ key);
  if (src != dst && off < n) std::memcpy(dst + off, src + off, n - off);  // 1 to 3 bytes stay as they are
}

}  // namespace VelHelper

namespace VelGame {

uint32_t CRC::DataCrc32(const uint8_t* data, size_t len) {
  if (len == 0) return 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  while (len > 0) {
    // zlib takes the length as a uInt, so long data goes in pieces of at most 1 GiB with the
    // running value carried over: 2.5 GiB takes three calls.
    const uInt chunk = uInt(std::min<size_t>(len, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    len -= chunk;
  }
  return uint32_t(crc);
}

}  // namespace VelGame
