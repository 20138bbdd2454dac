// ByteBuffer: a growable byte writer or a reader over given bytes, for script payloads.
// Integers are little-endian; floats and doubles are written and read byte-reversed
// (big-endian). Texts and byte arrays carry an i32 little-endian count in front.
// A buffer is made either for writing or for reading, never both; misuse, reads past the
// end and bad counts raise CodecError.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/codec/CodecError.h"

namespace VelHelper {

class ByteBuffer {
 public:
  // Write mode over an empty stream.
  ByteBuffer();
  // Read mode over a copy of data.
  explicit ByteBuffer(std::vector<uint8_t> data);
  // Read mode over data; a null data gives write mode.
  explicit ByteBuffer(const std::vector<uint8_t>* data);

  bool IsWriteMode() const { return open_ && writing_; }
  bool IsReadMode() const { return open_ && !writing_; }
  bool IsClosed() const { return !open_; }

  void WriteByte(uint8_t v);
  void WriteShort(uint16_t v);
  void WriteInt(int32_t v);
  void WriteUInt(uint32_t v);
  void WriteLong(int64_t v);
  void WriteFloat(float v);
  void WriteDouble(double v);
  // i32 count of the text's UTF-8 bytes, then the bytes (invalid UTF-8 is replaced by U+FFFD first).
  void WriteString(std::string_view text);
  void WriteBytes(const std::vector<uint8_t>& bytes);
  void WriteBytes(std::string_view bytes);
  // The whole byte array of a script byte buffer, with its count.
  void WriteBuffer(std::string_view buffer) { WriteBytes(buffer); }

  uint8_t ReadByte();
  uint16_t ReadShort();
  int32_t ReadInt();
  uint32_t ReadUInt();
  int64_t ReadLong();
  float ReadFloat();
  double ReadDouble();
  // i32 count n, then n bytes decoded as UTF-8 (invalid bytes read as U+FFFD).
  std::string ReadString();
  std::vector<uint8_t> ReadBytes();
  // ReadBytes as a script byte buffer (a byte string).
  std::string ReadBuffer();

  // All bytes written so far (write mode only).
  std::vector<uint8_t> ToBytes();
  std::string ToLuaBytes();
  void Flush();
  // Closes and drops the stream; every later operation raises CodecError.
  void Close();

  // Read position and total length (read mode), for tests and callers that check what is left.
  size_t Position() const { return pos_; }
  size_t Length() const { return data_.size(); }

 private:
  void RequireWrite(const char* op) const;
  const uint8_t* Take(size_t n, const char* op);
  size_t TakeCount(const char* op);
  void Append(const void* p, size_t n);

  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool writing_ = true;
  bool open_ = true;
};

// Bytes as valid UTF-8: unchanged when they are valid, else with each invalid sequence
// replaced by U+FFFD (what decoding to text and encoding back yields).
std::string ToValidUtf8(std::string_view bytes);

}  // namespace VelHelper
