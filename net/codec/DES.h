// DES: the program's own 64-bit block cipher with a payload scrambler, for the scripts (not the
// Data Encryption Standard). Its substitution table, round keys, fill byte, key-stream step and
// congruential constants are build settings shared with the servers and tools that speak it.
//
// EncryptDES result (little-endian): bytes 0..3 checksum XOR key, bytes 4..7 key (these 8 bytes
// enciphered by the block function), then the payload padded with fill bytes to a multiple of 4
// and XOR-ed word by word with the key stream key, key + step, key + 2 step, ...
// Errors (bad sizes, short data) raise CodecError.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "net/codec/CodecError.h"

namespace VelHelper {

class DES {
 public:
  DES() = default;

  // Replaces data with the layout above and key with the key used: the congruential successor
  // of a nonzero key, else a fresh one. size 0 means the data's length; the data's length and
  // the size rounded up to 4 must fit the format's 16-bit size.
  static void EncryptDES(std::vector<uint8_t>& data, uint32_t& key, uint16_t size);
  static void EncryptDES(std::vector<uint8_t>& data, uint32_t& key) { EncryptDES(data, key, 0); }
  // Replaces data with its block-enciphered form (length rounded up to 8; blocks at or beyond
  // the size rounded up to 8 stay zero). key is neither read nor changed.
  static void SecondEncryptDES(std::vector<uint8_t>& data, uint32_t& key, uint16_t size);
  static void SecondEncryptDES(std::vector<uint8_t>& data, uint32_t& key) { SecondEncryptDES(data, key, 0); }
  // Deciphers bytes 0..7 in place; the rest is untouched.
  static void DecryptDES(std::vector<uint8_t>& data);

  // Reader side of EncryptDES (tools, servers, tests): deciphers a copy of the header, takes
  // the key, undoes the key stream and checks the checksum. On success fills payload with the
  // n padded payload bytes (fill bytes included: the format does not mark them) and key.
  static bool RecoverPayload(std::span<const uint8_t> enciphered, std::vector<uint8_t>& payload,
                             uint32_t& key);

  // The block function over 8 bytes under a 17-word key set.
  static void mydes(uint8_t* block, const std::array<uint32_t, 17>& k);
  static uint32_t lookup(uint32_t word);

  static const std::array<uint32_t, 17>& encryptKey();
  // The encryption set in reverse order, under which mydes inverts itself.
  static const std::array<uint32_t, 17>& decryptKey();
  static uint8_t FillByte();
  static uint32_t KeyStep();
  // A fresh key from a millisecond tick count and a draw r in 1..99.
  static uint32_t MakeKey(uint32_t tick, uint32_t r);
  // Replaces the millisecond tick source of fresh keys (tests); nullptr restores the clock.
  static void SetTickSource(uint32_t (*tick)());
};

}  // namespace VelHelper
