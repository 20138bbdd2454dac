/*
 * Reads typed values from a private copy of a byte buffer, advancing one cursor. The fixed-size
 * readers get their bytes from Take, which does the bounds check, and assemble them with LoadLE
 * where there is more than one byte. ReadString reads a count first and then that many bytes, so
 * it has to restore the cursor itself when the count is bad.
 */
#include "net/codec/BinarySerializer.h"

#include <bit>
#include <limits>

#include "net/codec/ByteBuffer.h"

namespace VelHelper {

namespace {
// Assembles in the unsigned type so that the sign bit is just another bit: FE FF as int16_t
// becomes 0xFFFE, then -2.
template <typename T>
T LoadLE(const uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  // The inner cast widens the byte before the shift; without it a 64-bit value would shift a
  // promoted int by up to 56 bits, which is undefined.
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
  return static_cast<T>(u);
}
}  // namespace

BinarySerializer::BinarySerializer(std::string_view buffer, int32_t index)
    : data_(buffer.begin(), buffer.end()) {
  // Cursor and size are int32_t, so a longer buffer could not be indexed.
  if (data_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw CodecError("BinarySerializer: buffer too long");
  size_ = static_cast<int32_t>(data_.size());
  // An index equal to size_ is accepted and leaves nothing to read. This check establishes 0 <=
  // index_ <= size_, on which the subtraction in Take relies.
  if (index < 0 || index > size_)
    throw CodecError("BinarySerializer: start index " + std::to_string(index) + " outside 0.." +
                     std::to_string(size_));
  index_ = index;
}

BinarySerializer::BinarySerializer(const std::vector<uint8_t>& buffer, int32_t index)
    : BinarySerializer(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                       index) {}

const uint8_t* BinarySerializer::Take(size_t n, const char* op) {
  const size_t left = static_cast<size_t>(size_ - index_);
  // Throws before index_ moves, which is what keeps the cursor in place after a failed read.
  if (n > left)
    throw CodecError(std::string("BinarySerializer.") + op + ": read past the end at index " +
                     std::to_string(index_) + " (" + std::to_string(n) + " bytes wanted, " +
                     std::to_string(left) + " left)");
  const uint8_t* p = data_.data() + index_;
  index_ += static_cast<int32_t>(n);
  return p;
}

uint8_t BinarySerializer::ReadByte() { return *Take(1, "ReadByte"); }
int8_t BinarySerializer::ReadSbyte() { return static_cast<int8_t>(*Take(1, "ReadSbyte")); }
int16_t BinarySerializer::ReadShort() { return LoadLE<int16_t>(Take(2, "ReadShort")); }
uint16_t BinarySerializer::ReadUshort() { return LoadLE<uint16_t>(Take(2, "ReadUshort")); }
int32_t BinarySerializer::ReadInt() { return LoadLE<int32_t>(Take(4, "ReadInt")); }
uint32_t BinarySerializer::ReadUInt() { return LoadLE<uint32_t>(Take(4, "ReadUInt")); }
float BinarySerializer::ReadFloat() { return std::bit_cast<float>(LoadLE<uint32_t>(Take(4, "ReadFloat"))); }
int64_t BinarySerializer::ReadLong() { return LoadLE<int64_t>(Take(8, "ReadLong")); }
uint64_t BinarySerializer::ReadULong() { return LoadLE<uint64_t>(Take(8, "ReadULong")); }
double BinarySerializer::ReadDouble() { return std::bit_cast<double>(LoadLE<uint64_t>(Take(8, "ReadDouble"))); }

std::string BinarySerializer::ReadString() {
  const int32_t start = index_;
  const int32_t n = ReadInt();
  if (n <= 0) return "";
  if (static_cast<size_t>(n) > static_cast<size_t>(size_ - index_)) {
    // ReadInt has already moved past the count, so the cursor goes back to it: a count of 10
    // followed by 6 bytes fails with index_ at the count.
    index_ = start;
    throw CodecError("BinarySerializer.ReadString: count " + std::to_string(n) + " at index " +
                     std::to_string(start) + " runs past the end (" +
                     std::to_string(size_ - start - 4) + " bytes left)");
  }
  const uint8_t* p = Take(static_cast<size_t>(n), "ReadString");
  // Repair can change the length, so the result may not have n bytes, though the cursor moves by
  // exactly n.
  return ToValidUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
}

}  // namespace VelHelper
