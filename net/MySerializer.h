// The attribute-ordered byte serializer of the fixed system messages.
//
// A message class lists its serialized fields in a static template DescribeFields<Self> (its
// base's first, then its own, each with a MemberAttribute) and names its class level
// kClassLevel (1 for a class without a serialized base). MySerializer walks the fields in key order and writes or reads their
// little-endian encodings.
#pragma once
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace VelHelper {

// A growable byte stream with a read/write position. After Close only ToArray still works.
// Streams that scripts hold are shared (a reader made over one reads the same stream).
class MemoryStream : public std::enable_shared_from_this<MemoryStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : buf_(std::move(bytes)) {}

  void Write(const uint8_t* data, size_t n);
  void WriteByte(uint8_t b) { Write(&b, 1); }
  // Reads up to n bytes; returns how many were there.
  size_t Read(uint8_t* out, size_t n);
  size_t Position() const { return pos_; }
  void SetPosition(size_t p) { pos_ = p; }
  size_t Length() const { return buf_.size(); }
  size_t Remaining() const { return pos_ < buf_.size() ? buf_.size() - pos_ : 0; }
  std::vector<uint8_t> ToArray() const { return buf_; }
  void Close() { closed_ = true; }
  bool IsClosed() const { return closed_; }

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  bool closed_ = false;
};

// Raised for non-rising member orders (and, for dynamically typed callers, unsupported types).
class SerializerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SerializeReader {
 public:
  explicit SerializeReader(std::shared_ptr<MemoryStream> stream) : strm(std::move(stream)) {}

  void Clear();
  bool ReadBool();
  int8_t ReadSbyte();
  uint8_t ReadByte();
  // `count` single bytes, at most as many as remain (a negative count reads none).
  std::vector<uint8_t> ReadBytes(int32_t count);
  std::vector<int8_t> ReadSBytes(int32_t count);
  int16_t ReadInt16();
  uint16_t ReadUInt16();
  char16_t ReadChar();
  int32_t ReadInt32();
  uint32_t ReadUInt32();
  float ReadFloat();
  double ReadDouble();
  int64_t ReadInt64();
  uint64_t ReadUInt64();
  // The rest of the stream, or exactly `length` bytes (fewer when the stream ends), decoded
  // as UTF-8 and cut at the first NUL.
  std::string ReadString();
  std::string ReadString(int32_t length);
  std::shared_ptr<MemoryStream> Strm() const { return strm; }
  size_t Remaining() const { return strm ? strm->Remaining() : 0; }

  std::shared_ptr<MemoryStream> strm;

 private:
  // Reads n (at most 8) bytes into buf0; missing bytes are 0.
  const uint8_t* Fill(size_t n);
  uint8_t buf0[8] = {};
};

class SerializeWriter {
 public:
  explicit SerializeWriter(std::shared_ptr<MemoryStream> stream) : strm(std::move(stream)) {}

  void Write(bool v) { Put(uint8_t(v ? 1 : 0)); }
  void Write(uint8_t v) { Put(v); }
  void Write(int8_t v) { Put(v); }
  void Write(int16_t v) { Put(v); }
  void Write(uint16_t v) { Put(v); }
  void Write(char16_t v) { Put(uint16_t(v)); }
  void Write(int32_t v) { Put(v); }
  void Write(uint32_t v) { Put(v); }
  void Write(float v) { Put(v); }
  void Write(double v) { Put(v); }
  void Write(int64_t v) { Put(v); }
  void Write(uint64_t v) { Put(v); }
  void Write(std::span<const uint8_t> bytes) {
    if (strm && !bytes.empty()) strm->Write(bytes.data(), bytes.size());
  }
  // UTF-8 bytes, no count.
  void Write(const std::string& text) { Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())); }
  // Exactly `length` bytes: the text cut to length or followed by zero bytes.
  void Write(const std::string& text, int32_t length);
  std::vector<uint8_t> bytes() const { return strm ? strm->ToArray() : std::vector<uint8_t>{}; }
  void Clear();

  std::shared_ptr<MemoryStream> strm;

 private:
  template <typename T>
  void Put(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    if (strm) strm->Write(b, sizeof(T));
  }
};

struct MemberAttribute {
  explicit MemberAttribute(int32_t o) : order(o) {}
  MemberAttribute(int32_t o, int32_t length) : order(o), Length(length) {}
  // Marks the field as the element count of the named array field (the name is not kept).
  MemberAttribute(int32_t o, const char* /*arrayField*/) : order(o), IsArrayLength(true) {}
  int32_t order = 0;
  int32_t Length = 0;
  bool IsArrayLength = false;
};

// Per-call state of one top-level serialize or deserialize.
struct SerializeContext {
  int32_t arrayLen = 0;
  bool setArrayLen = false;
};

// One declared field: where it is declared and how to write and read it.
struct FieldDecl {
  std::string name;
  MemberAttribute attr{0};
  int32_t level = 1;  // class level of the declaring class (1 = no serialized base)
  std::function<void(const void* obj, SerializeWriter&, const MemberAttribute&)> write;
  std::function<void(void* obj, SerializeReader&, SerializeContext&, const MemberAttribute&)> read;
};
using FieldDecls = std::vector<FieldDecl>;

struct MInfo {
  int32_t Length = 0;
  const FieldDecl* info = nullptr;
  int32_t order = 0;
  bool isArrayLen = false;
};

struct ReflectionCache {
  static constexpr int32_t FieldBindingFlags = 52;
  static constexpr int32_t maxFields = 200;
  static constexpr int32_t maxFather = 30;
  FieldDecls decls;
  std::vector<MInfo> FieldList;
  // Sort key: the order itself for the serialized class's own fields, else shifted so that
  // fields of more distant bases come first.
  static int32_t GetOrderOffset(int32_t order, int32_t declLevel, int32_t classLevel) {
    return declLevel == classLevel ? order : order - 6000 + maxFields * declLevel;
  }
};

// Process-wide cache of field lists by class, filled on first use.
class MyClasses {
 public:
  template <typename T>
  static const ReflectionCache& TryGet() {
    std::lock_guard<std::mutex> lock(Mutex());
    auto& map = Map();
    auto it = map.find(std::type_index(typeid(T)));
    if (it == map.end()) {
      auto cache = std::make_unique<ReflectionCache>();
      T::template DescribeFields<T>(cache->decls);
      Build(*cache, T::kClassLevel);
      it = map.emplace(std::type_index(typeid(T)), std::move(cache)).first;
    }
    return *it->second;
  }

 private:
  static void Build(ReflectionCache& cache, int32_t classLevel);
  static std::mutex& Mutex();
  static std::map<std::type_index, std::unique_ptr<ReflectionCache>>& Map();
};

namespace serializer_detail {

template <typename T> struct IsOptVector : std::false_type {};
template <typename E> struct IsOptVector<std::optional<std::vector<E>>> : std::true_type { using Elem = E; };
template <typename T>
concept Message = requires(FieldDecls& d) { T::template DescribeFields<T>(d); T::kClassLevel; };
template <typename T>
concept Primitive = std::is_same_v<T, bool> || std::is_same_v<T, char16_t> || std::is_integral_v<T> || std::is_floating_point_v<T>;

void LogArrayOverflow(int32_t count);

template <typename T> void WriteValue(SerializeWriter& w, const T& v, const MemberAttribute& a);
template <typename T> void ReadValue(SerializeReader& r, SerializeContext& ctx, T& v, const MemberAttribute& a);

template <typename T>
void WriteMessage(SerializeWriter& w, const T& obj) {
  const ReflectionCache& c = MyClasses::TryGet<T>();
  int64_t prev = INT64_MIN;
  for (size_t i = 0; i < c.FieldList.size(); ++i) {
    const MInfo& f = c.FieldList[i];
    if (f.order <= prev) throw SerializerError("not found this order member: " + std::to_string(i));
    prev = f.order;
    f.info->write(&obj, w, f.info->attr);
  }
}

template <typename T>
void ReadMessage(SerializeReader& r, SerializeContext& ctx, T& obj) {
  const ReflectionCache& c = MyClasses::TryGet<T>();
  int64_t prev = INT64_MIN;
  for (size_t i = 0; i < c.FieldList.size(); ++i) {
    const MInfo& f = c.FieldList[i];
    if (f.order <= prev)
      throw SerializerError("Not found this order member: " + std::to_string(i) + "," + std::to_string(f.order) + "," +
                            std::to_string(prev == INT64_MIN ? 0 : prev));
    prev = f.order;
    ctx.setArrayLen = f.isArrayLen;
    f.info->read(&obj, r, ctx, f.info->attr);
  }
}

template <typename T>
void WriteValue(SerializeWriter& w, const T& v, const MemberAttribute& a) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (a.Length > 0) w.Write(v, a.Length); else w.Write(v);
  } else if constexpr (IsOptVector<T>::value) {
    if (v) for (const auto& e : *v) WriteValue(w, e, MemberAttribute(0));
  } else if constexpr (Message<T>) {
    WriteMessage(w, v);
  } else {
    static_assert(Primitive<T>, "NotSupported this type");
    w.Write(v);
  }
}

template <typename T>
T ReadPrimitive(SerializeReader& r) {
  if constexpr (std::is_same_v<T, bool>) return r.ReadBool();
  else if constexpr (std::is_same_v<T, uint8_t>) return r.ReadByte();
  else if constexpr (std::is_same_v<T, int8_t>) return r.ReadSbyte();
  else if constexpr (std::is_same_v<T, int16_t>) return r.ReadInt16();
  else if constexpr (std::is_same_v<T, uint16_t>) return r.ReadUInt16();
  else if constexpr (std::is_same_v<T, char16_t>) return r.ReadChar();
  else if constexpr (std::is_same_v<T, int32_t>) return r.ReadInt32();
  else if constexpr (std::is_same_v<T, uint32_t>) return r.ReadUInt32();
  else if constexpr (std::is_same_v<T, float>) return r.ReadFloat();
  else if constexpr (std::is_same_v<T, double>) return r.ReadDouble();
  else if constexpr (std::is_same_v<T, int64_t>) return r.ReadInt64();
  else if constexpr (std::is_same_v<T, uint64_t>) return r.ReadUInt64();
  else static_assert(sizeof(T) == 0, "NotSupported this type");
}

template <typename E>
constexpr size_t MinElementSize() {
  if constexpr (Primitive<E>) return std::is_same_v<E, bool> ? 1 : sizeof(E);
  else return 0;
}

template <typename T>
void ReadValue(SerializeReader& r, SerializeContext& ctx, T& v, const MemberAttribute& a) {
  if constexpr (std::is_same_v<T, std::string>) {
    v = a.Length > 0 ? r.ReadString(a.Length) : r.ReadString();
  } else if constexpr (IsOptVector<T>::value) {
    using E = typename IsOptVector<T>::Elem;
    const int32_t count = a.Length > 0 ? a.Length : ctx.arrayLen;
    if (count <= 0) return;
    // Counts come from the wire: an array longer than the bytes left is refused.
    constexpr size_t es = MinElementSize<E>();
    if (es > 0 && uint64_t(count) * es > r.Remaining()) {
      LogArrayOverflow(count);
      v.reset();
      return;
    }
    std::vector<E> out;
    out.reserve(es > 0 ? size_t(count) : std::min<size_t>(size_t(count), r.Remaining()));
    for (int32_t i = 0; i < count; ++i) {
      E e{};
      ReadValue(r, ctx, e, MemberAttribute(0));
      out.push_back(std::move(e));
      if constexpr (es == 0) {
        if (r.Remaining() == 0 && i + 1 < count) break;  // nested messages: stop at the end of the data
      }
    }
    v = std::move(out);
  } else if constexpr (Message<T>) {
    ReadMessage(r, ctx, v);
  } else {
    v = ReadPrimitive<T>(r);
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>) {
      if (ctx.setArrayLen) {
        ctx.setArrayLen = false;
        ctx.arrayLen = int32_t(v);
      }
    }
  }
}

}  // namespace serializer_detail

// Declares one serialized field, declared by class Decl, of the serialized class Self.
template <typename Self, typename Decl, typename T>
FieldDecl MakeField(const char* name, T Decl::*member, MemberAttribute attr) {
  static_assert(std::is_base_of_v<Decl, Self>);
  FieldDecl d;
  d.name = name;
  d.attr = attr;
  d.level = Decl::kClassLevel;
  T Self::*m = member;
  d.write = [m](const void* obj, SerializeWriter& w, const MemberAttribute& a) {
    serializer_detail::WriteValue(w, static_cast<const Self*>(obj)->*m, a);
  };
  d.read = [m](void* obj, SerializeReader& r, SerializeContext& ctx, const MemberAttribute& a) {
    serializer_detail::ReadValue(r, ctx, static_cast<Self*>(obj)->*m, a);
  };
  return d;
}

class MySerializer {
 public:
  MySerializer() = default;

  template <typename T>
  static std::vector<uint8_t> Serialize(const T& obj) {
    auto s = std::make_shared<MemoryStream>();
    SerializeWriter w(s);
    serializer_detail::WriteValue(w, obj, MemberAttribute(0));
    return s->ToArray();
  }
  // The stream that received the bytes, already closed.
  template <typename T>
  static std::shared_ptr<MemoryStream> SerializeStream(const T& obj) {
    auto s = std::make_shared<MemoryStream>(Serialize(obj));
    s->Close();
    return s;
  }
  template <typename T>
  static T Deserialize(std::span<const uint8_t> bytes) {
    auto s = std::make_shared<MemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return Deserialize<T>(s);
  }
  // `size` bytes from `offset`, both kept inside the data.
  template <typename T>
  static T Deserialize(std::span<const uint8_t> bytes, int64_t offset, int64_t size) {
    const size_t off = size_t(std::clamp<int64_t>(offset, 0, int64_t(bytes.size())));
    const size_t n = size_t(std::clamp<int64_t>(size, 0, int64_t(bytes.size() - off)));
    return Deserialize<T>(bytes.subspan(off, n));
  }
  template <typename T>
  static T Deserialize(const std::shared_ptr<MemoryStream>& stream) {
    SerializeReader r(stream);
    SerializeContext ctx;
    T obj{};
    serializer_detail::ReadValue(r, ctx, obj, MemberAttribute(0));
    return obj;
  }

  static void SerializeString(SerializeWriter& w, const std::string& text, int32_t length = 0) {
    if (length > 0) w.Write(text, length); else w.Write(text);
  }
  static std::string DeserializeString(SerializeReader& r, int32_t length = 0) {
    return length > 0 ? r.ReadString(length) : r.ReadString();
  }
};

}  // namespace VelHelper
