/*
 * Implements a byte buffer that either appends typed values or reads them back, plus the UTF-8
 * repair used for text. Writers pass RequireWrite and add to the end of data_; readers go through
 * Take, which checks the mode and the bounds and advances pos_. Integers are little-endian while
 * floats and doubles are stored with their bytes reversed, so both sides must keep the same
 * reversal. Strings and byte blocks carry an i32 byte count in front, which TakeCount validates
 * before the payload is taken. Close ends both uses.
 */
#include "net/codec/ByteBuffer.h"

#include <bit>
#include <cstring>
#include <limits>

namespace VelHelper {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `bad` set to the length of the
// maximal invalid subpart to replace by one U+FFFD.
size_t Utf8SequenceAt(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  // Covers bytes that cannot start a sequence, such as a stray 0x80. Callers look at bad only when
  // the result is 0.
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED
    // and values above U+10FFFF after F4.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) { bad = k; return 0; }
    const uint8_t t = b(i + k);
    const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // k is the number of bytes accepted so far, lead included. For E2 82 41 the check fails at k =
    // 2, so E2 82 becomes one replacement and 41 is examined again as a new start.
    if (t < l || t > h) { bad = k; return 0; }
  }
  return need + 1;
}

}  // namespace

namespace {
// Length of the valid UTF-8 prefix of bytes.
size_t ValidPrefix(std::string_view bytes) {
  size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = Utf8SequenceAt(bytes, i, bad);
    if (n == 0) break;
    i += n;
  }
  return i;
}
}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
  size_t i = ValidPrefix(bytes);
  size_t bad = 0;
  if (i == bytes.size()) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const size_t n = Utf8SequenceAt(bytes, i, bad);
    if (n == 0) {
      // These three bytes are U+FFFD. A single FF byte therefore grows to three, and as bad is at
      // least 1 the loop always advances.
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

ByteBuffer::ByteBuffer() = default;

ByteBuffer::ByteBuffer(std::vector<uint8_t> data) : data_(std::move(data)), writing_(false) {}

// A null pointer leaves the buffer as default-constructed, whereas a pointer to an empty vector
// still switches it to read mode.
ByteBuffer::ByteBuffer(const std::vector<uint8_t>* data) {
  if (data) {
    data_ = *data;
    writing_ = false;
  }
}

void ByteBuffer::RequireWrite(const char* op) const {
  // Tested before the mode so that a closed buffer is reported as closed whichever mode it had.
  if (!open_) throw CodecError(std::string("ByteBuffer.") + op + ": the buffer is closed");
  if (!writing_) throw CodecError(std::string("ByteBuffer.") + op + ": the buffer is in read mode");
}

// p must not point into data_, since insert may reallocate the storage it copies from.
void ByteBuffer::Append(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  data_.insert(data_.end(), b, b + n);
}

const uint8_t* ByteBuffer::Take(size_t n, const char* op) {
  if (!open_) throw CodecError(std::string("ByteBuffer.") + op + ": the buffer is closed");
  if (writing_) throw CodecError(std::string("ByteBuffer.") + op + ": the buffer is in write mode");
  // Comparing with the bytes left, rather than adding n to pos_, cannot overflow because pos_
  // never exceeds the size. The returned pointer holds only while data_ is unchanged.
  if (n > data_.size() - pos_)
    throw CodecError(std::string("ByteBuffer.") + op + ": read past the end (" + std::to_string(n) +
                     " bytes wanted, " + std::to_string(data_.size() - pos_) + " left)");
  const uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

// Consumes just the count; the caller takes the payload next, and that Take cannot run short
// because the count was checked here.
size_t ByteBuffer::TakeCount(const char* op) {
  const size_t start = pos_;
  const int32_t n = ReadInt();
  if (n < 0 || static_cast<size_t>(n) > data_.size() - pos_) {
    pos_ = start;  // leave the cursor on the bad count
    throw CodecError(std::string("ByteBuffer.") + op + ": bad count " + std::to_string(n) + " (" +
                     std::to_string(data_.size() - pos_ - 4) + " bytes left)");
  }
  return static_cast<size_t>(n);
}

namespace {
// Shifts the unsigned form, so negative values are written as two's complement: int32_t -2 gives
// FE FF FF FF.
template <typename T>
void StoreLE(uint8_t* out, T v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}
template <typename T>
T LoadLE(const uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
  return static_cast<T>(u);
}
}  // namespace

void ByteBuffer::WriteByte(uint8_t v) {
  RequireWrite("WriteByte");
  data_.push_back(v);
}
void ByteBuffer::WriteShort(uint16_t v) {
  RequireWrite("WriteShort");
  uint8_t b[2];
  StoreLE(b, v);
  Append(b, 2);
}
void ByteBuffer::WriteInt(int32_t v) {
  RequireWrite("WriteInt");
  uint8_t b[4];
  StoreLE(b, v);
  Append(b, 4);
}
void ByteBuffer::WriteUInt(uint32_t v) {
  RequireWrite("WriteUInt");
  uint8_t b[4];
  StoreLE(b, v);
  Append(b, 4);
}
void ByteBuffer::WriteLong(int64_t v) {
  RequireWrite("WriteLong");
  uint8_t b[8];
  StoreLE(b, v);
  Append(b, 8);
}
void ByteBuffer::WriteFloat(float v) {
  RequireWrite("WriteFloat");
  uint8_t b[4];
  StoreLE(b, std::bit_cast<uint32_t>(v));
  // Reverses to most significant byte first: 1.0f is 0x3F800000, stored by StoreLE as 00 00 80 3F
  // and appended as 3F 80 00 00.
  const uint8_t r[4] = {b[3], b[2], b[1], b[0]};
  Append(r, 4);
}
void ByteBuffer::WriteDouble(double v) {
  RequireWrite("WriteDouble");
  uint8_t b[8];
  StoreLE(b, std::bit_cast<uint64_t>(v));
  uint8_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = b[7 - i];
  Append(r, 8);
}

namespace {
// Runs before WriteInt appends anything, so a payload that is too long leaves the buffer
// unchanged.
int32_t CountOf(size_t n, const char* op) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw CodecError(std::string("ByteBuffer.") + op + ": too long for an i32 count");
  return static_cast<int32_t>(n);
}
}  // namespace

void ByteBuffer::WriteString(std::string_view text) {
  RequireWrite("WriteString");
  // Valid text is appended directly, without building a repaired copy.
  if (ValidPrefix(text) == text.size()) {
    WriteInt(CountOf(text.size(), "WriteString"));
    Append(text.data(), text.size());
    return;
  }
  const std::string valid = ToValidUtf8(text);
  // The count is in bytes and must be taken after the repair: a lone FF is written as count 3
  // followed by EF BF BD.
  WriteInt(CountOf(valid.size(), "WriteString"));
  Append(valid.data(), valid.size());
}
void ByteBuffer::WriteBytes(const std::vector<uint8_t>& bytes) {
  WriteBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Bytes go out as given, without UTF-8 repair, so arbitrary binary data survives.
void ByteBuffer::WriteBytes(std::string_view bytes) {
  RequireWrite("WriteBytes");
  WriteInt(CountOf(bytes.size(), "WriteBytes"));
  Append(bytes.data(), bytes.size());
}

uint8_t ByteBuffer::ReadByte() { return *Take(1, "ReadByte"); }
uint16_t ByteBuffer::ReadShort() { return LoadLE<uint16_t>(Take(2, "ReadShort")); }
int32_t ByteBuffer::ReadInt() { return LoadLE<int32_t>(Take(4, "ReadInt")); }
uint32_t ByteBuffer::ReadUInt() { return LoadLE<uint32_t>(Take(4, "ReadUInt")); }
int64_t ByteBuffer::ReadLong() { return LoadLE<int64_t>(Take(8, "ReadLong")); }
float ByteBuffer::ReadFloat() {
  const uint8_t* p = Take(4, "ReadFloat");
  // Undoes the reversal of WriteFloat before LoadLE reads the bits.
  const uint8_t r[4] = {p[3], p[2], p[1], p[0]};
  return std::bit_cast<float>(LoadLE<uint32_t>(r));
}
double ByteBuffer::ReadDouble() {
  const uint8_t* p = Take(8, "ReadDouble");
  uint8_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = p[7 - i];
  return std::bit_cast<double>(LoadLE<uint64_t>(r));
}
// A zero count gives an empty string, but a negative one raises CodecError, unlike in
// BinarySerializer::ReadString.
std::string ByteBuffer::ReadString() {
  const size_t n = TakeCount("ReadString");
  const uint8_t* p = Take(n, "ReadString");
  return ToValidUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}
std::vector<uint8_t> ByteBuffer::ReadBytes() {
  const size_t n = TakeCount("ReadBytes");
  const uint8_t* p = Take(n, "ReadBytes");
  return std::vector<uint8_t>(p, p + n);
}
// Returns the raw bytes in a std::string, which may hold zeros or invalid UTF-8, where ReadString
// would replace invalid parts.
std::string ByteBuffer::ReadBuffer() {
  const size_t n = TakeCount("ReadBuffer");
  const uint8_t* p = Take(n, "ReadBuffer");
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Returns a copy and leaves the buffer open, so writing can go on afterwards. In read mode it
// throws.
std::vector<uint8_t> ByteBuffer::ToBytes() {
  RequireWrite("ToBytes");
  return data_;
}
std::string ByteBuffer::ToLuaBytes() {
  RequireWrite("ToLuaBytes");
  return std::string(data_.begin(), data_.end());
}
// Nothing is held back by the writers, so only the state check remains.
void ByteBuffer::Flush() { RequireWrite("Flush"); }

// Later reads and writes fail on open_. Pointers obtained from Take must not be used after this,
// since the contents are dropped.
void ByteBuffer::Close() {
  open_ = false;
  data_.clear();
  data_.shrink_to_fit();
  pos_ = 0;
}

}  // namespace VelHelper
