// RC5-32 block cipher (32-bit words, ECB on 8-byte blocks), the 32-bit XOR word cipher and the
// CRC-32 of the server connections. Words and key bytes are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VelHelper {

// Expanded RC5 key: 2 * (rounds + 1) words are used, at most 34 (16 rounds).
struct MyRC5Key {
  int32_t rounds = 12;
  uint32_t data[34] = {};
};

class MyRC5 {
 public:
  MyRC5() = default;

  // 16-byte key, 12 rounds. Missing bytes (a shorter span) count as 0; extra bytes are ignored.
  static MyRC5Key RC5_32_set_key(std::span<const uint8_t> data);
  // `len` key bytes of `data` (clamped to the bytes present and to 255); rounds other than
  // 8, 12 or 16 become 16.
  static MyRC5Key RC5_32_set_key(std::span<const uint8_t> data, int32_t len, int32_t rounds);

  // One 8-byte block at `index`, in place. Returns false (and changes nothing) when the block
  // does not lie inside `data`.
  static bool RC5_32_encrypt(std::vector<uint8_t>& data, int32_t index, const MyRC5Key& key);
  static bool RC5_32_decrypt(std::vector<uint8_t>& data, int32_t index, const MyRC5Key& key);

  // The XOR word cipher over the first `len` bytes (clamped to the data's size; a negative
  // length does nothing). Each whole little-endian word is XOR-ed with the key; 1 to 3
  // trailing bytes stay as they are. Both directions are the same operation.
  static void XOR4_encrypt(std::vector<uint8_t>& data, int32_t len, uint32_t key);
  static void XOR4_decrypt(std::vector<uint8_t>& data, int32_t len, uint32_t key);

  // Raw forms used by the connection's hot paths: every whole 8-byte block of [p, p+n).
  static void EncryptBlocks(uint8_t* p, size_t n, const MyRC5Key& key);
  // Deciphers eight blocks at a time in vector registers when the processor has AVX2 (the
  // blocks of ECB are independent), one at a time otherwise.
  static void DecryptBlocks(uint8_t* p, size_t n, const MyRC5Key& key);
  // The one-block-at-a-time decipher: the fallback, and the reference the wide path is checked
  // against.
  static void DecryptBlocksScalar(uint8_t* p, size_t n, const MyRC5Key& key);
  // True when DecryptBlocks takes the wide path on this processor.
  static bool WideDecryptAvailable();
  static void XorWords(uint8_t* p, size_t n, uint32_t key);
  // The same from src into dst (the receive path deciphers while it copies).
  static void XorWordsTo(const uint8_t* src, uint8_t* dst, size_t n, uint32_t key);
};

}  // namespace VelHelper

namespace VelGame {

// The standard CRC-32 of the connection's CRC fields (the script codecs' own checksum is a
// different class in the global namespace).
class CRC {
 public:
  // Standard CRC-32 (reflected 0xEDB88320, init 0xFFFFFFFF, final complement); 0 for no bytes.
  static uint32_t DataCrc32(const uint8_t* data, size_t len);
  static uint32_t DataCrc32(std::span<const uint8_t> data) { return DataCrc32(data.data(), data.size()); }
};

}  // namespace VelGame
