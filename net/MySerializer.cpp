/*
 * Moves bytes between a positioned memory stream and typed values, and prepares the sorted field
 * lists that the serializer templates walk. Reader and writer share their stream through a
 * pointer, so position and closing are seen by every holder. Reading past the end does not fail:
 * numbers are filled up with zero bytes, while byte arrays and texts come back shorter.
 */
#include "net/MySerializer.h"

#include <algorithm>

#include "core/LOG.h"

namespace VelHelper {

void MemoryStream::Write(const uint8_t* data, size_t n) {
  if (closed_ || n == 0) return;
  // The position may have been set past the end; the gap becomes zeros. Writing at 10 in a 4-byte
  // stream clears bytes 4 to 9.
  if (pos_ > buf_.size()) buf_.resize(pos_, 0);
  const size_t end = pos_ + n;
  if (end > buf_.size()) buf_.resize(end);
  std::memcpy(buf_.data() + pos_, data, n);
  pos_ = end;
}

size_t MemoryStream::Read(uint8_t* out, size_t n) {
  if (closed_) return 0;
  const size_t k = std::min(n, Remaining());
  if (k > 0) std::memcpy(out, buf_.data() + pos_, k);
  pos_ += k;
  return k;
}

namespace {

// UTF-8 decoding: invalid sequences become U+FFFD; the text ends at its first NUL.
std::string DecodeText(const std::vector<uint8_t>& raw) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const uint8_t b = raw[i];
    if (b == 0) break;
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= raw.size();
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      if ((raw[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (raw[i + k] & 0x3F);
    }
    if (ok) {
      // Indexed by sequence length, the smallest value that needs it. C0 80 decodes to 0, below
      // 0x80, so it is refused; since only one byte is then skipped, it yields two replacement
      // characters.
      const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(raw.data() + i), len);
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

}  // namespace

void SerializeReader::Clear() {
  if (strm) strm->Close();
  strm.reset();
}

const uint8_t* SerializeReader::Fill(size_t n) {
  // Cleared first so that a short read leaves zeros: a lone byte 05 read as an int32 gives 5. The
  // next call overwrites the returned bytes.
  std::memset(buf0, 0, sizeof buf0);
  if (strm) strm->Read(buf0, std::min<size_t>(n, 8));
  if constexpr (std::endian::native == std::endian::big) std::reverse(buf0, buf0 + n);
  return buf0;
}

template <typename T>
static T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

bool SerializeReader::ReadBool() { return Fill(1)[0] == 1; }
int8_t SerializeReader::ReadSbyte() { return int8_t(Fill(1)[0]); }
uint8_t SerializeReader::ReadByte() { return Fill(1)[0]; }
int16_t SerializeReader::ReadInt16() { return Load<int16_t>(Fill(2)); }
uint16_t SerializeReader::ReadUInt16() { return Load<uint16_t>(Fill(2)); }
char16_t SerializeReader::ReadChar() { return char16_t(Load<uint16_t>(Fill(2))); }
int32_t SerializeReader::ReadInt32() { return Load<int32_t>(Fill(4)); }
uint32_t SerializeReader::ReadUInt32() { return Load<uint32_t>(Fill(4)); }
float SerializeReader::ReadFloat() { return Load<float>(Fill(4)); }
double SerializeReader::ReadDouble() { return Load<double>(Fill(8)); }
int64_t SerializeReader::ReadInt64() { return Load<int64_t>(Fill(8)); }
uint64_t SerializeReader::ReadUInt64() { return Load<uint64_t>(Fill(8)); }

std::vector<uint8_t> SerializeReader::ReadBytes(int32_t count) {
  if (count <= 0 || !strm) return {};
  // Limiting the size before allocating keeps a huge count from reserving memory for bytes that
  // are not there.
  std::vector<uint8_t> out(std::min<size_t>(size_t(count), strm->Remaining()));
  strm->Read(out.data(), out.size());
  return out;
}

std::vector<int8_t> SerializeReader::ReadSBytes(int32_t count) {
  const auto b = ReadBytes(count);
  return std::vector<int8_t>(b.begin(), b.end());
}

std::string SerializeReader::ReadString() {
  if (!strm) return {};
  return DecodeText(ReadBytes(int32_t(std::min<size_t>(strm->Remaining(), INT32_MAX))));
}

// The stream advances over the full length even when the text ends at an earlier NUL, so the next
// field starts in the right place.
std::string SerializeReader::ReadString(int32_t length) { return DecodeText(ReadBytes(length)); }

void SerializeWriter::Write(const std::string& text, int32_t length) {
  if (length <= 0) return;
  std::vector<uint8_t> out(size_t(length), 0);
  std::memcpy(out.data(), text.data(), std::min(text.size(), out.size()));
  Write(std::span<const uint8_t>(out));
}

void SerializeWriter::Clear() {
  if (strm) strm->Close();
  strm.reset();
}

void MyClasses::Build(ReflectionCache& cache, int32_t classLevel) {
  cache.FieldList.clear();
  for (const FieldDecl& d : cache.decls) {
    MInfo m;
    m.Length = d.attr.Length;
    // Points into cache.decls, which must therefore not change once the list is built.
    m.info = &d;
    // In a class of level 2, a level 1 field of order 3 gets 3 - 6000 + 200 = -5797 and so
    // precedes the class's own order 1.
    m.order = ReflectionCache::GetOrderOffset(d.attr.order, d.level, classLevel);
    m.isArrayLen = d.attr.IsArrayLength;
    cache.FieldList.push_back(m);
  }
  std::stable_sort(cache.FieldList.begin(), cache.FieldList.end(),
                   [](const MInfo& a, const MInfo& b) { return a.order < b.order; });
}

std::mutex& MyClasses::Mutex() {
  static std::mutex m;
  return m;
}

// Entries are held by pointer and not removed here, so a cache keeps its address as the map grows.
// Access needs Mutex() held, as TryGet does.
std::map<std::type_index, std::unique_ptr<ReflectionCache>>& MyClasses::Map() {
  static std::map<std::type_index, std::unique_ptr<ReflectionCache>> m;
  return m;
}

namespace serializer_detail {

void LogArrayOverflow(int32_t count) {
  if (LOG::UseError()) LOG::LogError("数组溢出: " + std::to_string(count));
}

}  // namespace serializer_detail

}  // namespace VelHelper
