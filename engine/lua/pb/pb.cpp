// Script protobuf module.
//
// Message definitions come from serialized FileDescriptorSets and are resolved
// by a libprotobuf DescriptorPool. Encoding and decoding do not go through
// libprotobuf's dynamic messages: a small wire codec walks Lua tables and the
// bytes directly, driven by per-type field tables compiled from the
// descriptors on first use.
//
// Every failure (unknown type, wrong value type, malformed bytes) comes back as
// nil or false plus a message; nothing here raises a Lua error except running
// out of memory. Lua tables are read with raw access only, so no metamethod
// can run (or raise) in the middle of an encode.
//
// Sections, in order:
//   state     per-type field tables, the descriptor pool and the module state
//             that the Lua functions hold
//   numbers   64-bit integers as Lua numbers or decimal texts; field type names
//             and wire types
//   defaults  default values of fields
//   encoder   Lua tables to wire bytes
//   decoder   wire bytes to Lua tables
//   Lua API   load, clear, encode, decode, types, type, fields, field, enum,
//             defaults, option; the state's lifetime; luaopen_pb

#include "engine/lua/pb/pb.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace gpb = google::protobuf;

// ---------------------------------------------------------------- state

using FD = gpb::FieldDescriptor;

// The top-level message is depth 0 and the checks test depth > kMaxDepth, so depth 100 still
// passes and depth 101 fails. Encoder::message, Decoder::fields and Decoder::skip recurse on the
// C++ stack, and this limit bounds that recursion. It also turns a Lua table that contains itself
// into an ordinary error instead of endless recursion.
constexpr int kMaxDepth = 100;            // nesting limit for encode and decode
constexpr uint32_t kDenseFieldLimit = 256;  // field numbers below this use an array index
// Registry key under which push_state keeps the userdata box, so that opening the module again in
// the same Lua state finds the existing State.
constexpr const char* kStateKey = "engine.lua.pb.state";

// These values are the low three bits of every tag on the wire, so they are fixed by the protobuf
// format and cannot be renumbered.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

struct MsgInfo;

// Flattened copy of what the codec needs from a FieldDescriptor, so the encode and decode loops
// don't query the descriptor for each value. The fd, enm and sub pointers are borrowed: the first
// two belong to the pool, sub to State::infos. They die together in State::reset.
struct FieldInfo {
  const FD* fd = nullptr;
  std::string name;
  uint32_t number = 0;
  int type = 0;  // FD::Type
  bool repeated = false;
  // Steers the encoder only. The decoder accepts the packed and the unpacked form of a repeated
  // field whatever this says.
  bool packed = false;
  bool is_map = false;
  // When true, a set field is written even if it holds zero. When false, the encoder drops zero
  // values unless encode_default_values is on.
  bool explicit_presence = false;
  // Stays -1 for a proto3 "optional" field, whose synthetic oneof is not a real one, so such a
  // field still takes part in default filling.
  int oneof = -1;  // index into MsgInfo::oneofs, real oneofs only
  // Set for message, group and map fields and null for the rest. It may point back to the MsgInfo
  // that holds this field when a type is recursive.
  MsgInfo* sub = nullptr;
  const gpb::EnumDescriptor* enm = nullptr;
};

// Field table of one message type. Once State::info has filled it, the fields vector must not grow
// or be reordered: dense, sparse and oneofs store positions in it, and find hands out pointers
// into it.
struct MsgInfo {
  const gpb::Descriptor* d = nullptr;
  std::vector<FieldInfo> fields;  // in field-number order
  // Sized to the largest field number below kDenseFieldLimit plus one. With fields 1 and 3 it
  // holds {0, 1, 0, 2}: number 3 gives 2, hence fields[1].
  std::vector<int> dense;         // number -> index + 1 (0 = none)
  // Unlike dense, this stores the plain index without the + 1, because a missing key already means
  // "no such field".
  std::unordered_map<uint32_t, int> sparse;
  std::vector<std::vector<int>> oneofs;

  // A small number beyond dense.size() falls through to the sparse map, which holds no numbers
  // below kDenseFieldLimit, so it comes back as null like any unknown number.
  const FieldInfo* find(uint32_t number) const {
    if (number < dense.size()) {
      int i = dense[number];
      return i ? &fields[i - 1] : nullptr;
    }
    auto it = sparse.find(number);
    return it == sparse.end() ? nullptr : &fields[it->second];
  }
  // Linear search by name, used by pb.field. The codec itself looks fields up by number or walks
  // the whole list.
  const FieldInfo* find(const std::string& name) const {
    for (const auto& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// Gathers what BuildFileCollectingErrors reports into one line joined with "; ", which
// build_pending passes on to the script as the message of a failed pb.load.
class CollectErrors : public gpb::DescriptorPool::ErrorCollector {
 public:
  std::string text;
  void AddError(const std::string& filename, const std::string& element_name, const gpb::Message*,
                ErrorLocation, const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += filename + ": " + element_name + ": " + message;
  }
};

// Number is a preference, not a guarantee: integers whose magnitude exceeds 2^53 are pushed as
// decimal text in both modes, since a Lua number could not hold each of them exactly.
enum class Int64Mode { Number, String };

// Everything the module remembers for one Lua state. The pool owns the descriptors, infos caches
// tables that point into it, and files keeps the source bytes from which the pool can be rebuilt.
// Options and hidden names survive a rebuild because reset doesn't touch them.
struct State {
  std::unique_ptr<gpb::DescriptorPool> pool = std::make_unique<gpb::DescriptorPool>();
  // Every file handed to load, serialized, in arrival order (replaced in place).
  std::vector<std::pair<std::string, std::string>> files;
  // Values are held by unique_ptr so that a MsgInfo keeps its address when the map rehashes.
  // FieldInfo::sub and the recursion in info depend on that.
  std::unordered_map<const gpb::Descriptor*, std::unique_ptr<MsgInfo>> infos;
  // Full names without a leading dot. Hiding acts on lookup by name: the descriptor stays in the
  // pool, and other messages that have fields of this type still encode and decode them.
  std::unordered_set<std::string> cleared;  // types hidden by pb.clear(type)
  // While this is above zero, load and clear refuse to run, because replacing the pool would free
  // the descriptors and field tables the running codec is using.
  int busy = 0;                             // >0 while an encode or decode runs
  std::string buffer;                       // reused encode buffer

  bool enum_as_name = true;
  Int64Mode int64_mode = Int64Mode::Number;
  // Affects decoding: absent scalar fields outside oneofs receive their default.
  bool use_default_values = false;
  // Affects encoding: zero values of fields without explicit presence are written rather than left
  // out.
  bool encode_default_values = false;

  // Drops the cached tables together with the pool, since each MsgInfo points to descriptors the
  // old pool owns. The stored files stay, so a following build_pending can recreate the types.
  void reset() {
    infos.clear();
    pool = std::make_unique<gpb::DescriptorPool>();
  }

  MsgInfo* info(const gpb::Descriptor* d);
  const gpb::Descriptor* find_message(const char* name) const;
  const gpb::EnumDescriptor* find_enum(const char* name) const;
  std::string build_pending();
};

// The pool knows types as "pkg.Msg", while scripts may write ".pkg.Msg", the form pb.types and
// pb.type return. The result points into the caller's string and lives no longer than it does.
const char* strip_dot(const char* name) { return name[0] == '.' ? name + 1 : name; }

// Returns the cached field table for a type or compiles it, along with the tables of every message
// type reachable through its fields. The result stays valid until State::reset.
MsgInfo* State::info(const gpb::Descriptor* d) {
  auto it = infos.find(d);
  if (it != infos.end()) return it->second.get();
  auto owned = std::make_unique<MsgInfo>();
  MsgInfo* mi = owned.get();
  infos.emplace(d, std::move(owned));  // inserted before the fields so that cycles end
  mi->d = d;
  // Counts real oneofs only, matching the index taken from real_containing_oneof below. Synthetic
  // oneofs come after the real ones in a descriptor, so the indexes line up.
  mi->oneofs.resize(d->real_oneof_decl_count());
  std::vector<const FD*> fds;
  for (int i = 0; i < d->field_count(); ++i) fds.push_back(d->field(i));
  // Descriptors list fields in declaration order. Sorting by number makes the encoder emit them in
  // ascending number order and gives pb.fields the same order.
  std::sort(fds.begin(), fds.end(), [](const FD* a, const FD* b) { return a->number() < b->number(); });
  mi->fields.reserve(fds.size());
  for (const FD* fd : fds) {
    FieldInfo f;
    f.fd = fd;
    f.name = fd->name();
    f.number = static_cast<uint32_t>(fd->number());
    f.type = fd->type();
    f.repeated = fd->is_repeated();
    f.packed = fd->is_packed();
    f.is_map = fd->is_map();
    f.explicit_presence = fd->has_presence();
    if (const gpb::OneofDescriptor* o = fd->real_containing_oneof()) f.oneof = o->index();
    if (fd->type() == FD::TYPE_ENUM) f.enm = fd->enum_type();
    mi->fields.push_back(std::move(f));
  }
  // Runs after sorting and filling, since the indexes recorded here are final positions in fields.
  for (size_t i = 0; i < mi->fields.size(); ++i) {
    FieldInfo& f = mi->fields[i];
    if (f.number < kDenseFieldLimit) {
      if (mi->dense.size() <= f.number) mi->dense.resize(f.number + 1, 0);
      mi->dense[f.number] = static_cast<int>(i) + 1;
    } else {
      mi->sparse[f.number] = static_cast<int>(i);
    }
    if (f.oneof >= 0) mi->oneofs[f.oneof].push_back(static_cast<int>(i));
  }
  // Sub-tables are resolved last, when this table is otherwise complete. For a type such as Node {
  // Node next = 1; } the recursive call finds the entry already in infos and returns it at once.
  for (auto& f : mi->fields)
    if (f.type == FD::TYPE_MESSAGE || f.type == FD::TYPE_GROUP) f.sub = info(f.fd->message_type());
  return mi;
}

// Looks a type up by name, with or without a leading dot, and treats names hidden by pb.clear as
// unknown. The result belongs to the pool.
const gpb::Descriptor* State::find_message(const char* name) const {
  std::string n = strip_dot(name);
  if (cleared.count(n)) return nullptr;
  return pool->FindMessageTypeByName(n);
}

const gpb::EnumDescriptor* State::find_enum(const char* name) const {
  std::string n = strip_dot(name);
  if (cleared.count(n)) return nullptr;
  return pool->FindEnumTypeByName(n);
}

// Removes a message and everything nested in it from the hidden set. pb.load calls it for each
// top-level message of a loaded file, so types hidden one by one reappear together.
void unclear_types(State& st, const gpb::Descriptor* d) {
  st.cleared.erase(d->full_name());
  for (int i = 0; i < d->nested_type_count(); ++i) unclear_types(st, d->nested_type(i));
  for (int i = 0; i < d->enum_type_count(); ++i) st.cleared.erase(d->enum_type(i)->full_name());
}

// Builds every stored file whose imports are all present, until nothing more
// can be built. Files whose imports never arrive stay waiting; a file that
// fails for any other reason is dropped and its error returned.
std::string State::build_pending() {
  std::string errors;
  bool progress = true;
  // Repeats passes because a file may arrive before its imports. With files {a, b} where a imports
  // b, the first pass skips a and builds b, the second builds a, and the third builds nothing and
  // ends the loop.
  while (progress) {
    progress = false;
    for (size_t i = 0; i < files.size(); ++i) {
      if (pool->FindFileByName(files[i].first)) continue;
      gpb::FileDescriptorProto proto;
      if (!proto.ParseFromString(files[i].second)) continue;  // checked at load
      bool ready = true;
      for (const auto& dep : proto.dependency())
        if (!pool->FindFileByName(dep)) ready = false;
      if (!ready) continue;
      CollectErrors ec;
      // Imports were checked first because a missing one would make this call fail, and a failure
      // here drops the file instead of leaving it waiting.
      const gpb::FileDescriptor* fd = pool->BuildFileCollectingErrors(proto, &ec);
      if (!fd) {
        if (!errors.empty()) errors += "; ";
        errors += ec.text.empty() ? files[i].first + ": cannot build" : ec.text;
        files.erase(files.begin() + static_cast<long>(i));
        // Undoes the loop's ++i so that the element moved into this slot is looked at too. At i ==
        // 0 the unsigned value wraps around and ++i brings it back to 0.
        --i;
        continue;
      }
      progress = true;
    }
  }
  return errors;
}

// The functions hold the state's box as upvalue, so it stays valid memory
// even while the Lua state closes; the box reads null once the state is gone.
State* state_of(lua_State* L) {
  State** box = static_cast<State**>(lua_touserdata(L, lua_upvalueindex(1)));
  return box ? *box : nullptr;
}

// Common failure return: false or nil, then the message. The result 2 is the count of Lua return
// values, so callers can write "return push_fail(...)". Actions such as load, clear and option use
// false; queries, encode and decode use nil.
int push_fail(lua_State* L, bool as_false, const std::string& msg) {
  if (as_false)
    lua_pushboolean(L, 0);
  else
    lua_pushnil(L);
  lua_pushlstring(L, msg.data(), msg.size());
  return 2;
}

// Counts rather than flags, because an encode or decode may start inside another one: Lua can run
// a __gc finalizer during an allocation, and that finalizer may call this module.
struct BusyGuard {
  State& st;
  explicit BusyGuard(State& s) : st(s) { ++st.busy; }
  ~BusyGuard() { --st.busy; }
};

// ---------------------------------------------------------------- numbers

void push_u64_text(lua_State* L, uint64_t v, bool negative) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, negative ? "-%llu" : "%llu", static_cast<unsigned long long>(v));
  lua_pushlstring(L, buf, static_cast<size_t>(n));
}

void push_int64(lua_State* L, const State& st, int64_t v) {
  // Negating in unsigned arithmetic avoids signed overflow for INT64_MIN: 0 - 2^63 taken modulo
  // 2^64 is 2^63.
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // 2^53 is the limit up to which a double represents every integer. 9007199254740992 is pushed as
  // a number, 9007199254740993 as the text "9007199254740993".
  if (st.int64_mode == Int64Mode::Number && mag <= (uint64_t{1} << 53))
    lua_pushnumber(L, static_cast<double>(v));
  else
    push_u64_text(L, mag, v < 0);
}

void push_uint64(lua_State* L, const State& st, uint64_t v) {
  if (st.int64_mode == Int64Mode::Number && v <= (uint64_t{1} << 53))
    lua_pushnumber(L, static_cast<double>(v));
  else
    push_u64_text(L, v, false);
}

// Parses "123", "-123", "+7", "0x1F", "-0x10" (an optional leading '#' is
// ignored) into the two's-complement bits of a 64-bit value.
bool parse_int_text(const char* s, size_t len, uint64_t* out) {
  size_t i = 0;
  if (i < len && s[i] == '#') ++i;
  bool neg = false;
  if (i < len && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  unsigned base = 10;
  // Requires the two prefix characters to be present, and the test after this block then rejects a
  // bare "0x" for having no digits.
  if (i + 1 < len && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= len) return false;
  uint64_t v = 0;
  for (; i < len; ++i) {
    unsigned c = static_cast<unsigned char>(s[i]);
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Tests before multiplying so that v never wraps. For v = 1844674407370955161 in base 10, the
    // digit 5 passes and gives 2^64 - 1, while the digit 6 makes the right side ...160 and fails.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  // A negative text may go down to -2^63, while a positive one may go up to 2^64 - 1. "-5" becomes
  // 0xFFFFFFFFFFFFFFFB.
  if (neg) {
    if (v > (uint64_t{1} << 63)) return false;
    v = 0 - v;
  }
  *out = v;
  return true;
}

// Reads an integer value (a number, truncated toward zero, or a decimal or hex
// string) as 64 bits. Numbers outside [-2^63, 2^64) and non-finite numbers fail.
bool get_int_bits(lua_State* L, int idx, uint64_t* out) {
  int t = lua_type(L, idx);
  if (t == LUA_TNUMBER) {
    // Truncation comes first, so -1.9 is read as -1 and 3.7 as 3. NaN and infinities pass through
    // trunc unchanged and are caught by the next test.
    double d = std::trunc(lua_tonumber(L, idx));
    if (!std::isfinite(d)) return false;
    // Casting a double outside the target type's range is undefined in C++, hence the two ranges:
    // signed below 2^63, and unsigned from there up to 2^64. Both bounds are exact doubles.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      *out = static_cast<uint64_t>(static_cast<int64_t>(d));
      return true;
    }
    if (d >= 0 && d < 18446744073709551616.0) {
      *out = static_cast<uint64_t>(d);
      return true;
    }
    return false;
  }
  // Strings go through parse_int_text and not Lua's own conversion, which would round large values
  // to a double. As a result "1e3" and "12.5" are rejected.
  if (t == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return parse_int_text(s, len, out);
  }
  return false;
}

const char* type_name_of(int type) {
  switch (type) {
    case FD::TYPE_DOUBLE: return "double";
    case FD::TYPE_FLOAT: return "float";
    case FD::TYPE_INT64: return "int64";
    case FD::TYPE_UINT64: return "uint64";
    case FD::TYPE_INT32: return "int32";
    case FD::TYPE_FIXED64: return "fixed64";
    case FD::TYPE_FIXED32: return "fixed32";
    case FD::TYPE_BOOL: return "bool";
    case FD::TYPE_STRING: return "string";
    case FD::TYPE_GROUP: return "group";
    case FD::TYPE_MESSAGE: return "message";
    case FD::TYPE_BYTES: return "bytes";
    case FD::TYPE_UINT32: return "uint32";
    case FD::TYPE_ENUM: return "enum";
    case FD::TYPE_SFIXED32: return "sfixed32";
    case FD::TYPE_SFIXED64: return "sfixed64";
    case FD::TYPE_SINT32: return "sint32";
    case FD::TYPE_SINT64: return "sint64";
  }
  return "unknown";
}

// Gives the wire type of a single, unpacked value of the field type. Types not listed, such as the
// plain and zigzag integers, bool and enum, travel as varints.
uint32_t wire_type_of(int type) {
  switch (type) {
    case FD::TYPE_DOUBLE:
    case FD::TYPE_FIXED64:
    case FD::TYPE_SFIXED64: return kFixed64;
    case FD::TYPE_FLOAT:
    case FD::TYPE_FIXED32:
    case FD::TYPE_SFIXED32: return kFixed32;
    case FD::TYPE_STRING:
    case FD::TYPE_BYTES:
    case FD::TYPE_MESSAGE: return kLen;
    case FD::TYPE_GROUP: return kStartGroup;
    default: return kVarint;
  }
}

// Tells whether several values may share one length-delimited block, which holds for the varint
// and fixed-width types. Length-delimited values and groups always carry their own tags.
bool packable(int type) { return wire_type_of(type) != kLen && type != FD::TYPE_GROUP; }

// ---------------------------------------------------------------- defaults

// Pushes the default of a singular non-message field.
void push_default(lua_State* L, const State& st, const FD* fd) {
  switch (fd->cpp_type()) {
    case FD::CPPTYPE_INT32: lua_pushnumber(L, fd->default_value_int32()); break;
    case FD::CPPTYPE_UINT32: lua_pushnumber(L, fd->default_value_uint32()); break;
    case FD::CPPTYPE_INT64: push_int64(L, st, fd->default_value_int64()); break;
    case FD::CPPTYPE_UINT64: push_uint64(L, st, fd->default_value_uint64()); break;
    case FD::CPPTYPE_DOUBLE: lua_pushnumber(L, fd->default_value_double()); break;
    case FD::CPPTYPE_FLOAT: lua_pushnumber(L, fd->default_value_float()); break;
    case FD::CPPTYPE_BOOL: lua_pushboolean(L, fd->default_value_bool()); break;
    case FD::CPPTYPE_STRING: {
      const std::string& s = fd->default_value_string();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case FD::CPPTYPE_ENUM: {
      const gpb::EnumValueDescriptor* v = fd->default_value_enum();
      if (!v)
        lua_pushnumber(L, 0);
      else if (st.enum_as_name)
        lua_pushlstring(L, v->name().data(), v->name().size());
      else
        lua_pushnumber(L, v->number());
      break;
    }
    default: lua_pushnil(L); break;
  }
}

bool has_scalar_default(const FieldInfo& f) {
  return !f.repeated && f.type != FD::TYPE_MESSAGE && f.type != FD::TYPE_GROUP;
}

// ---------------------------------------------------------------- encoder

struct Encoder {
  lua_State* L;
  State& st;
  std::string& out;
  std::string err;

  bool fail(const FieldInfo* f, const std::string& what) {
    err = f ? "field '" + f->name + "': " + what : what;
    return false;
  }

  // Writes seven bits at a time, lowest first, with the high bit set on every byte but the last.
  // 300 becomes 0xAC 0x02. A 64-bit value needs at most ten bytes.
  void varint(uint64_t v) {
    char b[10];
    int n = 0;
    while (v >= 0x80) {
      b[n++] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    b[n++] = static_cast<char>(v);
    out.append(b, static_cast<size_t>(n));
  }
  // The field number sits above the three wire-type bits: field 2 with kLen gives (2 << 3) | 2 =
  // 0x12. Widening to 64 bits keeps the shift from losing high bits.
  void tag(uint32_t number, uint32_t wt) { varint((static_cast<uint64_t>(number) << 3) | wt); }
  // Shifting byte by byte produces the little-endian order of the wire format on any host; fixed64
  // does the same.
  void fixed32(uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
  }
  void fixed64(uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
  }

  // Reserves one byte for a length at the returned position.
  size_t begin_len() {
    out.push_back('\0');
    return out.size();
  }
  // Fills in the length once the content is known. Up to 127 bytes it fits the reserved byte. For
  // 300 bytes the length takes two, so the content moves up by one and 0xAC 0x02 lands at start -
  // 1. Enclosing messages stay correct because their start positions lie before the insertion and
  // their lengths are measured later.
  void end_len(size_t start) {
    size_t len = out.size() - start;
    char b[10];
    int n = 0;
    uint64_t v = len;
    while (v >= 0x80) {
      b[n++] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    b[n++] = static_cast<char>(v);
    if (n > 1) out.insert(start, static_cast<size_t>(n - 1), '\0');
    std::memcpy(&out[start - 1], b, static_cast<size_t>(n));
  }

  // Writes one value (without tag) of a non-message type. *is_default tells
  // whether it equals the type's zero value (proto3 fields skip those).
  bool value(const FieldInfo& f, int idx, bool* is_default) {
    int lt = lua_type(L, idx);
    switch (f.type) {
      case FD::TYPE_DOUBLE:
      case FD::TYPE_FLOAT: {
        if (lt != LUA_TNUMBER) return fail(&f, std::string("number expected, got ") + lua_typename(L, lt));
        double d = lua_tonumber(L, idx);
        if (f.type == FD::TYPE_DOUBLE) {
          // The comparison with zero is made on the bits, so -0.0, whose sign bit is set, is not
          // taken for the default and gets written. The float branch below follows the same rule.
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          fixed64(bits);
          *is_default = bits == 0;
        } else {
          // Out of float range becomes an infinity (a plain cast would be undefined).
          float fl = std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()) && std::isfinite(d)
                         ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1))
                         : static_cast<float>(d);
          uint32_t bits;
          std::memcpy(&bits, &fl, 4);
          fixed32(bits);
          *is_default = bits == 0;
        }
        return true;
      }
      case FD::TYPE_BOOL: {
        // Numbers are accepted as booleans by comparison with zero, so 0 is false here although
        // Lua itself treats 0 as true.
        bool b;
        if (lt == LUA_TBOOLEAN)
          b = lua_toboolean(L, idx) != 0;
        else if (lt == LUA_TNUMBER)
          b = lua_tonumber(L, idx) != 0;
        else
          return fail(&f, std::string("boolean expected, got ") + lua_typename(L, lt));
        out.push_back(b ? '\1' : '\0');
        *is_default = !b;
        return true;
      }
      case FD::TYPE_STRING:
      case FD::TYPE_BYTES: {
        if (lt != LUA_TSTRING && lt != LUA_TNUMBER)
          return fail(&f, std::string("string expected, got ") + lua_typename(L, lt));
        size_t len = 0;
        const char* s;
        if (lt == LUA_TNUMBER) {
          lua_pushvalue(L, idx);  // convert a copy, never the caller's slot
          s = lua_tolstring(L, -1, &len);
          varint(len);
          out.append(s, len);
          lua_pop(L, 1);
        } else {
          s = lua_tolstring(L, idx, &len);
          varint(len);
          out.append(s, len);
        }
        *is_default = len == 0;
        return true;
      }
      case FD::TYPE_ENUM: {
        int64_t n;
        if (lt == LUA_TSTRING) {
          size_t len = 0;
          const char* s = lua_tolstring(L, idx, &len);
          // Names are tried first, then the text is read as an integer, so both "RED" and "3" can
          // work as enum values. Numbers that match no declared value are accepted and written as
          // they are.
          const gpb::EnumValueDescriptor* v = f.enm->FindValueByName(std::string(s, len));
          if (!v) {
            uint64_t bits;
            if (!parse_int_text(s, len, &bits)) return fail(&f, "unknown enum name '" + std::string(s, len) + "'");
            n = static_cast<int32_t>(static_cast<uint32_t>(bits));
          } else {
            n = v->number();
          }
        } else {
          uint64_t bits;
          if (lt != LUA_TNUMBER || !get_int_bits(L, idx, &bits))
            return fail(&f, std::string("enum name or number expected, got ") + lua_typename(L, lt));
          n = static_cast<int32_t>(static_cast<uint32_t>(bits));
        }
        // Going through int32_t and then int64_t sign-extends negative enum numbers, which
        // therefore take ten bytes, as the wire format requires.
        varint(static_cast<uint64_t>(n));
        *is_default = n == 0;
        return true;
      }
      default: break;
    }
    // Integer types.
    uint64_t bits;
    if (!get_int_bits(L, idx, &bits)) {
      if (lt == LUA_TNUMBER || lt == LUA_TSTRING) return fail(&f, "integer out of range or malformed");
      return fail(&f, std::string("integer expected, got ") + lua_typename(L, lt));
    }
    // The 32-bit types use the low 32 bits of the value: 4294967297 is written as 1. Signed int32
    // is widened with its sign, so -1 becomes ten bytes, whereas uint32 is widened with zeros.
    switch (f.type) {
      case FD::TYPE_INT32: varint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(bits))))); break;
      case FD::TYPE_UINT32: varint(static_cast<uint32_t>(bits)); break;
      case FD::TYPE_INT64:
      case FD::TYPE_UINT64: varint(bits); break;
      case FD::TYPE_SINT32: {
        uint32_t n = static_cast<uint32_t>(bits);
        // Zigzag coding keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. For
        // -1, n << 1 is 0xFFFFFFFE and the mask is 0xFFFFFFFF, and their xor is 1. Unsigned
        // arithmetic avoids shifting negative values.
        varint((n << 1) ^ (0u - (n >> 31)));
        break;
      }
      case FD::TYPE_SINT64: varint((bits << 1) ^ (0 - (bits >> 63))); break;
      case FD::TYPE_FIXED32:
      case FD::TYPE_SFIXED32: fixed32(static_cast<uint32_t>(bits)); break;
      case FD::TYPE_FIXED64:
      case FD::TYPE_SFIXED64: fixed64(bits); break;
      default: return fail(&f, "unsupported field type");
    }
    // The zero test looks at the same bits that were written, so a 32-bit field given 4294967296
    // counts as zero, because its low half is zero.
    bool is32 = f.type == FD::TYPE_INT32 || f.type == FD::TYPE_UINT32 || f.type == FD::TYPE_SINT32 ||
                f.type == FD::TYPE_FIXED32 || f.type == FD::TYPE_SFIXED32;
    *is_default = is32 ? static_cast<uint32_t>(bits) == 0 : bits == 0;
    return true;
  }

  // One element with its tag: a message, a group or a scalar.
  bool element(const FieldInfo& f, int idx, int depth, bool skip_default) {
    if (f.type == FD::TYPE_MESSAGE || f.type == FD::TYPE_GROUP) {
      if (lua_type(L, idx) != LUA_TTABLE)
        return fail(&f, std::string("table expected, got ") + lua_typename(L, lua_type(L, idx)));
      // A group has no length; it is closed by an end tag with the same field number, so no
      // placeholder is needed.
      if (f.type == FD::TYPE_GROUP) {
        tag(f.number, kStartGroup);
        if (!message(*f.sub, idx, depth + 1)) return false;
        tag(f.number, kEndGroup);
        return true;
      }
      // A message is written even when its table is empty, since its mere presence carries
      // meaning. skip_default applies to the scalars below.
      tag(f.number, kLen);
      size_t start = begin_len();
      if (!message(*f.sub, idx, depth + 1)) return false;
      end_len(start);
      return true;
    }
    // Whether the value is zero is known only after converting it, so the tag and value are
    // written first and cut off again when the field should be skipped.
    size_t mark = out.size();
    tag(f.number, wire_type_of(f.type));
    bool is_default = false;
    if (!value(f, idx, &is_default)) return false;
    if (skip_default && is_default) out.resize(mark);
    return true;
  }

  bool repeated(const FieldInfo& f, int idx, int depth) {
    if (lua_type(L, idx) != LUA_TTABLE)
      return fail(&f, std::string("table expected for repeated field, got ") + lua_typename(L, lua_type(L, idx)));
    // Takes the raw length and ignores metamethods. A nil inside that range reaches value or
    // element, which reject it with a type error, so holes don't silently shift later elements. An
    // empty table writes nothing at all.
    size_t n = lua_objlen(L, idx);
    if (n == 0) return true;
    if (f.packed) {
      tag(f.number, kLen);
      size_t start = begin_len();
      // The zero flag is ignored: in a packed block each value stands for one array position, and
      // dropping zeros would change the array.
      for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, static_cast<int>(i));
        bool d;
        bool ok = value(f, lua_gettop(L), &d);
        lua_pop(L, 1);
        if (!ok) return false;
      }
      end_len(start);
      return true;
    }
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      bool ok = element(f, lua_gettop(L), depth, false);
      lua_pop(L, 1);
      if (!ok) return false;
    }
    return true;
  }

  // Writes each pair as an entry message with the key in field 1 and the value in field 2, the
  // form protobuf gives maps. Pairs come in lua_next order, which is unspecified, so equal maps
  // need not yield equal bytes.
  bool map(const FieldInfo& f, int idx, int depth) {
    if (lua_type(L, idx) != LUA_TTABLE)
      return fail(&f, std::string("table expected for map field, got ") + lua_typename(L, lua_type(L, idx)));
    const MsgInfo& entry = *f.sub;
    const FieldInfo* kf = entry.find(1u);
    const FieldInfo* vf = entry.find(2u);
    if (!kf || !vf) return fail(&f, "malformed map entry type");
    lua_pushnil(L);
    while (lua_next(L, idx)) {
      int v = lua_gettop(L);
      lua_pushvalue(L, v - 1);  // a copy of the key: converting it must not disturb lua_next
      int k = v + 1;
      tag(f.number, kLen);
      size_t start = begin_len();
      // skip_default is false for both halves, so a key of 0 or "" and a zero value are written
      // out explicitly.
      bool ok = element(*kf, k, depth, false) && element(*vf, v, depth, false);
      // Removes the key copy and the value and leaves the original key on top, where lua_next
      // expects it. On failure that key is popped too, restoring the stack.
      lua_pop(L, 2);
      if (!ok) {
        lua_pop(L, 1);
        return false;
      }
      end_len(start);
    }
    return true;
  }

  // Encodes the table at idx by asking it for each field of the type, so table keys that name no
  // field are ignored. A nil field counts as absent.
  bool message(const MsgInfo& mi, int idx, int depth) {
    if (depth > kMaxDepth) return fail(nullptr, "message nesting too deep (or a table refers to itself)");
    // Reserves room for one level: the field value and, in a map, key, value, key copy and a
    // possible string conversion. Every nested message reserves its own share.
    if (!lua_checkstack(L, 8)) return fail(nullptr, "out of Lua stack");
    for (const FieldInfo& f : mi.fields) {
      lua_pushlstring(L, f.name.data(), f.name.size());
      lua_rawget(L, idx);
      int v = lua_gettop(L);
      bool ok = true;
      if (!lua_isnil(L, v)) {
        if (f.is_map)
          ok = map(f, v, depth);
        else if (f.repeated)
          ok = repeated(f, v, depth);
        else
          ok = element(f, v, depth, !f.explicit_presence && !st.encode_default_values);
      }
      lua_pop(L, 1);
      if (!ok) return false;
    }
    return true;
  }
};

// ---------------------------------------------------------------- decoder

struct Decoder {
  lua_State* L;
  State& st;
  // Start of the whole input, kept so that errors inside nested messages report offsets from the
  // beginning of the data.
  const uint8_t* base;
  std::string err;

  const uint8_t* fail(const uint8_t* at, const FieldInfo* f, const std::string& what) {
    err = what + " at offset " + std::to_string(at ? at - base : 0);
    if (f) err += " (field '" + f->name + "')";
    return nullptr;
  }

  // Rebuilds the value seven bits at a time: 0xAC 0x02 gives 0x2C | (2 << 7) = 300. An error
  // reports where the varint started, not the byte at which reading stopped.
  const uint8_t* varint(const uint8_t* p, const uint8_t* end, uint64_t* out, const FieldInfo* f) {
    uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p + i >= end) return fail(p, f, "truncated varint");
      uint8_t b = p[i];
      v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) {
        *out = v;
        return p + i + 1;
      }
    }
    return fail(p, f, "varint longer than 10 bytes");
  }

  const uint8_t* length(const uint8_t* p, const uint8_t* end, uint64_t* len, const FieldInfo* f) {
    const uint8_t* q = varint(p, end, len, f);
    if (!q) return nullptr;
    // Compares the length with the bytes that remain instead of computing q + len, because a huge
    // length would push the pointer far outside the buffer. Callers can then form q + len freely.
    if (*len > static_cast<uint64_t>(end - q)) return fail(p, f, "length past the end of the data");
    return q;
  }

  static uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  static uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }

  // Steps over a field the type doesn't declare. Its content is not kept, so decoding and encoding
  // again loses unknown fields. The number matters for groups, whose end tag must repeat it.
  const uint8_t* skip(const uint8_t* p, const uint8_t* end, uint32_t wt, uint32_t number, int depth) {
    uint64_t v;
    switch (wt) {
      case kVarint: return varint(p, end, &v, nullptr);
      case kFixed64:
        if (end - p < 8) return fail(p, nullptr, "truncated fixed64");
        return p + 8;
      case kFixed32:
        if (end - p < 4) return fail(p, nullptr, "truncated fixed32");
        return p + 4;
      case kLen: {
        const uint8_t* q = length(p, end, &v, nullptr);
        return q ? q + v : nullptr;
      }
      case kStartGroup: {
        if (depth > kMaxDepth) return fail(p, nullptr, "nesting too deep");
        // A group has no length, so its fields must be walked one by one until the matching end
        // tag. Nested groups recurse with their own numbers and a greater depth.
        while (true) {
          if (p >= end) return fail(p, nullptr, "unterminated group");
          uint64_t t;
          const uint8_t* q = varint(p, end, &t, nullptr);
          if (!q) return nullptr;
          uint32_t w = static_cast<uint32_t>(t & 7);
          uint64_t n = t >> 3;
          if (w == kEndGroup) {
            if (n != number) return fail(p, nullptr, "mismatched end group");
            return q;
          }
          if (n == 0 || n > 0x1FFFFFFF) return fail(p, nullptr, "invalid field number");
          p = skip(q, end, w, static_cast<uint32_t>(n), depth + 1);
          if (!p) return nullptr;
        }
      }
      default: return fail(p, nullptr, "invalid wire type " + std::to_string(wt));
    }
  }

  // Reads one scalar of field f at p and pushes it.
  const uint8_t* scalar(const uint8_t* p, const uint8_t* end, const FieldInfo& f) {
    uint64_t v = 0;
    switch (f.type) {
      case FD::TYPE_DOUBLE: {
        if (end - p < 8) return fail(p, &f, "truncated fixed64");
        uint64_t bits = le64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        lua_pushnumber(L, d);
        return p + 8;
      }
      case FD::TYPE_FLOAT: {
        if (end - p < 4) return fail(p, &f, "truncated fixed32");
        uint32_t bits = le32(p);
        float fl;
        std::memcpy(&fl, &bits, 4);
        lua_pushnumber(L, fl);
        return p + 4;
      }
      case FD::TYPE_FIXED32:
      case FD::TYPE_SFIXED32: {
        if (end - p < 4) return fail(p, &f, "truncated fixed32");
        uint32_t bits = le32(p);
        lua_pushnumber(L, f.type == FD::TYPE_FIXED32 ? static_cast<double>(bits)
                                                     : static_cast<double>(static_cast<int32_t>(bits)));
        return p + 4;
      }
      case FD::TYPE_FIXED64:
      case FD::TYPE_SFIXED64: {
        if (end - p < 8) return fail(p, &f, "truncated fixed64");
        uint64_t bits = le64(p);
        if (f.type == FD::TYPE_FIXED64)
          push_uint64(L, st, bits);
        else
          push_int64(L, st, static_cast<int64_t>(bits));
        return p + 8;
      }
      case FD::TYPE_STRING:
      case FD::TYPE_BYTES: {
        const uint8_t* q = length(p, end, &v, &f);
        if (!q) return nullptr;
        // Strings and bytes are copied as they are, zero bytes included; no UTF-8 check is made
        // for string fields.
        lua_pushlstring(L, reinterpret_cast<const char*>(q), static_cast<size_t>(v));
        return q + v;
      }
      default: break;
    }
    const uint8_t* q = varint(p, end, &v, &f);
    if (!q) return nullptr;
    switch (f.type) {
      // Cutting to 32 bits reverses the encoder's sign extension: the ten-byte form of -1 ends in
      // 0xFFFFFFFF, which reads as -1.
      case FD::TYPE_INT32: lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(v))); break;
      case FD::TYPE_UINT32: lua_pushnumber(L, static_cast<uint32_t>(v)); break;
      case FD::TYPE_INT64: push_int64(L, st, static_cast<int64_t>(v)); break;
      case FD::TYPE_UINT64: push_uint64(L, st, v); break;
      case FD::TYPE_SINT32: {
        uint32_t n = static_cast<uint32_t>(v);
        // Undoes zigzag: 1 gives 0 ^ 0xFFFFFFFF = -1, and 2 gives 1 ^ 0 = 1. The 64-bit case below
        // works the same way.
        lua_pushnumber(L, static_cast<int32_t>((n >> 1) ^ (0u - (n & 1))));
        break;
      }
      case FD::TYPE_SINT64: push_int64(L, st, static_cast<int64_t>((v >> 1) ^ (0 - (v & 1)))); break;
      case FD::TYPE_BOOL: lua_pushboolean(L, v != 0); break;
      case FD::TYPE_ENUM: {
        int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v));
        // A number without a declared name is pushed as a number even when names are wanted, and
        // the encoder accepts that number again.
        const gpb::EnumValueDescriptor* ev = st.enum_as_name ? f.enm->FindValueByNumber(n) : nullptr;
        if (ev)
          lua_pushlstring(L, ev->name().data(), ev->name().size());
        else
          lua_pushnumber(L, n);
        break;
      }
      default: return fail(p, &f, "unsupported field type");
    }
    return q;
  }

  void push_name(const FieldInfo& f) { lua_pushlstring(L, f.name.data(), f.name.size()); }

  // Pushes t[f.name] as a table, creating it when absent or not a table.
  void sub_table(int t, const FieldInfo& f, int nrec = 0) {
    push_name(f);
    lua_rawget(L, t);
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, 0, nrec);
      push_name(f);
      lua_pushvalue(L, -2);
      lua_rawset(L, t);
    }
  }

  // Removes the other members of the oneof, so the member that comes last in the data wins. The
  // field itself is left alone, so that a message member occurring twice can still merge.
  void clear_oneof(int t, const MsgInfo& mi, const FieldInfo& f) {
    for (int i : mi.oneofs[f.oneof]) {
      const FieldInfo& o = mi.fields[i];
      if (&o == &f) continue;
      push_name(o);
      lua_pushnil(L);
      lua_rawset(L, t);
    }
  }

  void fill_defaults(int t, const MsgInfo& mi) {
    for (const FieldInfo& f : mi.fields) {
      // Oneof members are left absent, because a default there would look like a chosen member.
      // Message and repeated fields are left absent as well.
      if (!has_scalar_default(f) || f.oneof >= 0) continue;
      push_name(f);
      lua_rawget(L, t);
      bool absent = lua_isnil(L, -1);
      lua_pop(L, 1);
      if (!absent) continue;
      push_name(f);
      push_default(L, st, f.fd);
      lua_rawset(L, t);
    }
  }

  // Reads the entry into a temporary table first, since key and value may come in either order or
  // be missing, and then moves the pair into the map. A key that occurs again overwrites the
  // earlier value.
  const uint8_t* map_entry(const uint8_t* p, const uint8_t* end, int t, const FieldInfo& f, int depth) {
    uint64_t len = 0;
    const uint8_t* q = length(p, end, &len, &f);
    if (!q) return nullptr;
    const MsgInfo& entry = *f.sub;
    const FieldInfo* kf = entry.find(1u);
    const FieldInfo* vf = entry.find(2u);
    if (!kf || !vf) return fail(p, &f, "malformed map entry type");
    lua_createtable(L, 0, 2);
    int e = lua_gettop(L);
    if (!fields(q, q + len, e, entry, depth + 1, 0)) return nullptr;
    sub_table(t, f);
    int m = lua_gettop(L);
    push_name(*kf);
    lua_rawget(L, e);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      // A missing key or value stands for its default. The key cannot become nil here, which
      // lua_rawset would reject, because map keys are scalar types.
      push_default(L, st, kf->fd);
    }
    push_name(*vf);
    lua_rawget(L, e);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      if (vf->type == FD::TYPE_MESSAGE) {
        // Message values have no scalar default, so a missing one becomes an empty table, with its
        // own defaults filled in when that option is on.
        lua_createtable(L, 0, 0);
        if (st.use_default_values) fill_defaults(lua_gettop(L), *vf->sub);
      } else {
        push_default(L, st, vf->fd);
      }
    }
    lua_rawset(L, m);
    // Drops the entry table and the map in one step, whatever was pushed above them, and returns
    // the stack to its height at entry.
    lua_settop(L, e - 1);
    return q + len;
  }

  // Decodes fields into the table at t until end (or the end-group tag of
  // `group`, when non-zero).
  const uint8_t* fields(const uint8_t* p, const uint8_t* end, int t, const MsgInfo& mi, int depth, uint32_t group) {
    if (depth > kMaxDepth) return fail(p, nullptr, "message nesting too deep");
    if (!lua_checkstack(L, 10)) return fail(p, nullptr, "out of Lua stack");
    // Each pass handles one tag and its content and leaves the stack as it found it, which keeps t
    // and the slots reserved above valid for any number of fields.
    while (p < end) {
      const uint8_t* at = p;
      uint64_t tg;
      p = varint(p, end, &tg, nullptr);
      if (!p) return nullptr;
      uint32_t wt = static_cast<uint32_t>(tg & 7);
      uint64_t number64 = tg >> 3;
      // Field numbers have 29 bits, so 0x1FFFFFFF is the largest. The check on the 64-bit value
      // comes before the narrowing, which could otherwise turn an invalid number into a valid one.
      if (number64 == 0 || number64 > 0x1FFFFFFF) return fail(at, nullptr, "invalid field number");
      uint32_t number = static_cast<uint32_t>(number64);
      if (wt == kEndGroup) {
        if (group && number == group) {
          // Groups fill their defaults here, at their end tag. For messages the caller does it
          // once the length is used up.
          if (st.use_default_values) fill_defaults(t, mi);
          return p;
        }
        return fail(at, nullptr, "unexpected end group");
      }
      const FieldInfo* fp = mi.find(number);
      if (!fp) {
        p = skip(p, end, wt, number, depth);
        if (!p) return nullptr;
        continue;
      }
      const FieldInfo& f = *fp;
      if (f.is_map) {
        if (wt != kLen) return fail(at, &f, "wire type mismatch");
        p = map_entry(p, end, t, f, depth);
        if (!p) return nullptr;
        continue;
      }
      // Packed data is recognised by its wire type, not by the declared option, so packed and
      // unpacked runs of the same field may alternate and all append to one array.
      if (f.repeated && wt == kLen && packable(f.type)) {
        uint64_t len;
        const uint8_t* q = length(p, end, &len, &f);
        if (!q) return nullptr;
        const uint8_t* pend = q + len;
        sub_table(t, f);
        int arr = lua_gettop(L);
        int n = static_cast<int>(lua_objlen(L, arr));
        while (q < pend) {
          // Passes the end of the block, not of the message, so a value cut off by the block's
          // length is an error instead of reading into the next field.
          q = scalar(q, pend, f);
          if (!q) return nullptr;
          lua_rawseti(L, arr, ++n);
        }
        lua_pop(L, 1);
        p = pend;
        continue;
      }
      if (wt != wire_type_of(f.type))
        return fail(at, &f,
                    "wire type mismatch: got " + std::to_string(wt) + ", " + type_name_of(f.type) + " expects " +
                        std::to_string(wire_type_of(f.type)));
      // Comes after the wire type check, so a mismatched tag doesn't erase the member set earlier.
      if (f.oneof >= 0) clear_oneof(t, mi, f);
      if (f.type == FD::TYPE_MESSAGE || f.type == FD::TYPE_GROUP) {
        const uint8_t* q = p;
        // A group has no length, so it reads towards the parent's end and stops at its own end
        // tag. A message gets its exact end.
        const uint8_t* sub_end = end;
        if (f.type == FD::TYPE_MESSAGE) {
          uint64_t len;
          q = length(p, end, &len, &f);
          if (!q) return nullptr;
          sub_end = q + len;
        }
        int arr = 0;
        if (f.repeated) {
          sub_table(t, f);
          arr = lua_gettop(L);
          // Every occurrence of a repeated message starts a fresh table, which is appended to the
          // array only after it has been decoded in full.
          lua_createtable(L, 0, static_cast<int>(f.sub->fields.size()));
        } else {
          sub_table(t, f, static_cast<int>(f.sub->fields.size()));  // a second occurrence merges into the first
        }
        int sub = lua_gettop(L);
        const uint8_t* r = fields(q, sub_end, sub, *f.sub, depth + 1, f.type == FD::TYPE_GROUP ? f.number : 0);
        if (!r) return nullptr;
        if (f.type == FD::TYPE_MESSAGE) {
          if (st.use_default_values) fill_defaults(sub, *f.sub);
          r = sub_end;
        }
        // A repeated element still has to be stored, which pops it, and the array is popped after
        // it. A singular message was stored by sub_table already, so one pop is enough.
        if (arr) {
          lua_rawseti(L, arr, static_cast<int>(lua_objlen(L, arr)) + 1);
          lua_pop(L, 1);
        } else {
          lua_pop(L, 1);
        }
        p = r;
        continue;
      }
      if (f.repeated) {
        sub_table(t, f);
        int arr = lua_gettop(L);
        p = scalar(p, end, f);
        if (!p) return nullptr;
        lua_rawseti(L, arr, static_cast<int>(lua_objlen(L, arr)) + 1);
        lua_pop(L, 1);
        continue;
      }
      // The name goes first so that it lies under the value, the order lua_rawset needs. A later
      // occurrence of a singular field replaces the earlier one.
      push_name(f);
      p = scalar(p, end, f);
      if (!p) return nullptr;
      lua_rawset(L, t);
    }
    // The data ran out before the end tag of the group being read.
    if (group) return fail(p, nullptr, "unterminated group");
    return p;
  }
};

// ---------------------------------------------------------------- Lua API

int l_load(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  if (lua_type(L, 1) != LUA_TSTRING) return push_fail(L, true, "pb.load: string of descriptor bytes expected");
  if (st.busy) return push_fail(L, true, "pb.load: called during an encode or decode");
  size_t len = 0;
  const char* s = lua_tolstring(L, 1, &len);
  gpb::FileDescriptorSet set;
  if (len > static_cast<size_t>(INT32_MAX) || !set.ParseFromArray(s, static_cast<int>(len)))
    return push_fail(L, true, "pb.load: bytes are not a serialized FileDescriptorSet");
  bool rebuild = false;
  for (const auto& file : set.file()) {
    std::string bytes = file.SerializeAsString();
    auto it = std::find_if(st.files.begin(), st.files.end(), [&](const auto& e) { return e.first == file.name(); });
    if (it == st.files.end()) {
      st.files.emplace_back(file.name(), std::move(bytes));
    } else if (it->second != bytes) {
      it->second = std::move(bytes);  // a new version of a known file: rebuild everything
      rebuild = true;
    }
  }
  if (rebuild) st.reset();
  std::string errors = st.build_pending();
  // Loading a file again brings back the types that pb.clear(type) hid.
  for (const auto& file : set.file()) {
    const gpb::FileDescriptor* fd = st.pool->FindFileByName(file.name());
    if (!fd) continue;
    for (int m = 0; m < fd->message_type_count(); ++m) unclear_types(st, fd->message_type(m));
    for (int e = 0; e < fd->enum_type_count(); ++e) st.cleared.erase(fd->enum_type(e)->full_name());
  }
  if (!errors.empty()) return push_fail(L, true, "pb.load: " + errors);
  lua_pushboolean(L, 1);
  return 1;
}

// Without an argument it forgets files, hidden names and descriptors, but keeps the options. With
// a type name it merely hides that name, and hiding it a second time fails because it is already
// unknown.
int l_clear(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  if (st.busy) return push_fail(L, true, "pb.clear: called during an encode or decode");
  if (lua_isnoneornil(L, 1)) {
    st.files.clear();
    st.cleared.clear();
    st.reset();
    lua_pushboolean(L, 1);
    return 1;
  }
  if (lua_type(L, 1) != LUA_TSTRING) return push_fail(L, true, "pb.clear: type name expected");
  const char* name = lua_tostring(L, 1);
  if (!st.find_message(name) && !st.find_enum(name)) return push_fail(L, true, std::string("pb.clear: unknown type ") + name);
  st.cleared.insert(strip_dot(name));
  lua_pushboolean(L, 1);
  return 1;
}

// Resolves a message name argument for the API functions. On failure it returns null with a reason
// in err, and the caller adds its own "pb.xxx: " prefix.
const gpb::Descriptor* arg_message(lua_State* L, State& st, int idx, std::string* err) {
  if (lua_type(L, idx) != LUA_TSTRING) {
    *err = "message type name expected";
    return nullptr;
  }
  const char* name = lua_tostring(L, idx);
  const gpb::Descriptor* d = st.find_message(name);
  if (!d) *err = std::string("unknown message type '") + name + "'";
  return d;
}

int l_encode(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  std::string err;
  const gpb::Descriptor* d = arg_message(L, st, 1, &err);
  if (!d) return push_fail(L, false, "pb.encode: " + err);
  if (lua_type(L, 2) != LUA_TTABLE) return push_fail(L, false, "pb.encode: table expected");
  // The table stays valid for the whole call: once the guard below is in place, load and clear
  // refuse to run, and nested calls only add entries to infos.
  MsgInfo* mi = st.info(d);
  std::string local;
  std::string& out = st.busy ? local : st.buffer;  // the shared buffer only when not re-entered
  BusyGuard guard(st);
  out.clear();
  Encoder enc{L, st, out, {}};
  int top = lua_gettop(L);
  if (!enc.message(*mi, 2, 0)) {
    lua_settop(L, top);
    return push_fail(L, false, "pb.encode: " + d->full_name() + ": " + enc.err);
  }
  lua_pushlstring(L, out.data(), out.size());
  // The buffer normally keeps its memory for the next call, but above 1 MiB it is released, so
  // that one large message doesn't hold the memory for good.
  if (out.capacity() > (1u << 20)) std::string().swap(out);  // keep no huge buffer around
  return 1;
}

// Decodes into the table given as third argument or into a new one, and returns it. Nil or missing
// data counts as an empty message. After an error, a caller's table keeps the fields read up to
// that point.
int l_decode(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  std::string err;
  const gpb::Descriptor* d = arg_message(L, st, 1, &err);
  if (!d) return push_fail(L, false, "pb.decode: " + err);
  size_t len = 0;
  const char* s = "";
  int bt = lua_type(L, 2);
  if (bt == LUA_TSTRING)
    s = lua_tolstring(L, 2, &len);
  else if (bt != LUA_TNONE && bt != LUA_TNIL)
    return push_fail(L, false, std::string("pb.decode: string expected, got ") + lua_typename(L, bt));
  if (len > static_cast<size_t>(INT32_MAX)) return push_fail(L, false, "pb.decode: data too large");
  int lt = lua_type(L, 3);
  if (lt != LUA_TNONE && lt != LUA_TNIL && lt != LUA_TTABLE) return push_fail(L, false, "pb.decode: table expected as third argument");
  MsgInfo* mi = st.info(d);
  BusyGuard guard(st);
  int top = lua_gettop(L);
  if (lt == LUA_TTABLE)
    lua_pushvalue(L, 3);
  else
    lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
  int t = lua_gettop(L);
  // Points into the Lua string itself without copying. The string stays alive because it remains
  // on the stack at index 2 during the decode.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  Decoder dec{L, st, p, {}};
  if (!dec.fields(p, p + len, t, *mi, 0, 0)) {
    lua_settop(L, top);
    return push_fail(L, false, "pb.decode: " + d->full_name() + ": " + dec.err);
  }
  // The top-level message has no enclosing field to do this, so its defaults are filled here.
  if (st.use_default_values) dec.fill_defaults(t, *mi);
  lua_settop(L, t);
  return 1;
}

void push_std(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
void push_dotted(lua_State* L, const std::string& full) {
  std::string s = "." + full;
  push_std(L, s);
}

// Iterator over the rows of the array table in upvalue 1 (each row an array
// of values), yielding the values of one row per call.
int rows_iter(lua_State* L) {
  int i = static_cast<int>(lua_tonumber(L, lua_upvalueindex(2))) + 1;
  lua_pushnumber(L, i);
  lua_replace(L, lua_upvalueindex(2));
  lua_rawgeti(L, lua_upvalueindex(1), i);
  // Returning no values makes a generic "for" loop stop.
  if (lua_isnil(L, -1)) return 0;
  int row = lua_gettop(L);
  int n = static_cast<int>(lua_objlen(L, row));
  lua_checkstack(L, n);
  for (int k = 1; k <= n; ++k) lua_rawgeti(L, row, k);
  return n;
}

// Turns the rows table into a closure with a counter starting at 0. The rows are complete before
// the script sees the iterator, so calling load or clear inside the loop doesn't disturb it.
void push_rows_iterator(lua_State* L) {  // rows table on top
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, rows_iter, 2);
}

// Appends {a, b, c} to the array at rows, which must be an absolute index because the new row is
// pushed on top. n is the count so far and is raised first, as Lua arrays start at 1.
void add_row3(lua_State* L, int rows, int* n, const std::string& a, const std::string& b, const char* c) {
  lua_createtable(L, 3, 0);
  push_std(L, a);
  lua_rawseti(L, -2, 1);
  push_std(L, b);
  lua_rawseti(L, -2, 2);
  lua_pushstring(L, c);
  lua_rawseti(L, -2, 3);
  lua_rawseti(L, rows, ++*n);
}

// Lists a message, then its nested types. A hidden message is left out, but its nested types are
// still visited, since pb.clear hides a single name. The entry types protobuf generates for map
// fields appear as "map".
void list_types(lua_State* L, State& st, int rows, int* n, const gpb::Descriptor* d) {
  if (!st.cleared.count(d->full_name()))
    add_row3(L, rows, n, "." + d->full_name(), d->name(), d->options().map_entry() ? "map" : "message");
  for (int i = 0; i < d->nested_type_count(); ++i) list_types(L, st, rows, n, d->nested_type(i));
  for (int i = 0; i < d->enum_type_count(); ++i) {
    const gpb::EnumDescriptor* e = d->enum_type(i);
    if (!st.cleared.count(e->full_name())) add_row3(L, rows, n, "." + e->full_name(), e->name(), "enum");
  }
}

int l_types(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  lua_newtable(L);
  int rows = lua_gettop(L);
  int n = 0;
  for (const auto& file : st.files) {
    const gpb::FileDescriptor* fd = st.pool->FindFileByName(file.first);
    // Files still waiting for an import are not in the pool and contribute no rows.
    if (!fd) continue;
    for (int i = 0; i < fd->message_type_count(); ++i) list_types(L, st, rows, &n, fd->message_type(i));
    for (int i = 0; i < fd->enum_type_count(); ++i) {
      const gpb::EnumDescriptor* e = fd->enum_type(i);
      if (!st.cleared.count(e->full_name())) add_row3(L, rows, &n, "." + e->full_name(), e->name(), "enum");
    }
  }
  push_rows_iterator(L);
  return 1;
}

// Returns the dotted full name, the short name and the kind, trying messages before enums. An
// unknown or hidden name gives a plain nil without a message, so it can serve as an existence
// test.
int l_type(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  if (lua_type(L, 1) != LUA_TSTRING) return push_fail(L, false, "pb.type: type name expected");
  const char* name = lua_tostring(L, 1);
  if (const gpb::Descriptor* d = st.find_message(name)) {
    push_dotted(L, d->full_name());
    push_std(L, d->name());
    lua_pushstring(L, d->options().map_entry() ? "map" : "message");
    return 3;
  }
  if (const gpb::EnumDescriptor* e = st.find_enum(name)) {
    push_dotted(L, e->full_name());
    push_std(L, e->name());
    lua_pushstring(L, "enum");
    return 3;
  }
  lua_pushnil(L);
  return 1;
}

void push_field_type(lua_State* L, const FieldInfo& f) {
  if (f.type == FD::TYPE_MESSAGE || f.type == FD::TYPE_GROUP)
    push_dotted(L, f.fd->message_type()->full_name());
  else if (f.type == FD::TYPE_ENUM)
    push_dotted(L, f.enm->full_name());
  else
    lua_pushstring(L, type_name_of(f.type));
}

int l_fields(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  std::string err;
  const gpb::Descriptor* d = arg_message(L, st, 1, &err);
  if (!d) return push_fail(L, false, "pb.fields: " + err);
  const MsgInfo* mi = st.info(d);
  lua_createtable(L, static_cast<int>(mi->fields.size()), 0);
  int rows = lua_gettop(L);
  int n = 0;
  for (const FieldInfo& f : mi->fields) {
    lua_createtable(L, 3, 0);
    push_std(L, f.name);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, f.number);
    lua_rawseti(L, -2, 2);
    push_field_type(L, f);
    lua_rawseti(L, -2, 3);
    lua_rawseti(L, rows, ++n);
  }
  push_rows_iterator(L);
  return 1;
}

// name, number, type, default (nil for messages and repeated fields),
// label ("optional", "required" or "repeated"), packed, oneof name (or nil).
int l_field(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  std::string err;
  const gpb::Descriptor* d = arg_message(L, st, 1, &err);
  if (!d) return push_fail(L, false, "pb.field: " + err);
  const MsgInfo* mi = st.info(d);
  const FieldInfo* f = nullptr;
  // Tests the actual Lua type, so the string "1" is looked up as a name and the number 1 as a
  // field number.
  if (lua_type(L, 2) == LUA_TSTRING) {
    f = mi->find(std::string(lua_tostring(L, 2)));
  } else if (lua_type(L, 2) == LUA_TNUMBER) {
    double n = lua_tonumber(L, 2);
    // The range and whole-number tests come before the cast, so 0, 2.5 or a huge number yields nil
    // instead of a wrong field.
    if (n >= 1 && n <= 0x1FFFFFFF && n == std::floor(n)) f = mi->find(static_cast<uint32_t>(n));
  }
  if (!f) {
    lua_pushnil(L);
    return 1;
  }
  push_std(L, f->name);
  lua_pushnumber(L, f->number);
  push_field_type(L, *f);
  if (has_scalar_default(*f))
    push_default(L, st, f->fd);
  else
    lua_pushnil(L);
  lua_pushstring(L, f->repeated ? "repeated" : f->fd->is_required() ? "required" : "optional");
  lua_pushboolean(L, f->packed);
  if (const gpb::OneofDescriptor* o = f->fd->real_containing_oneof())
    push_std(L, o->name());
  else
    lua_pushnil(L);
  return 7;
}

// Translates in the direction the argument's type suggests: a name gives its number, a number its
// name. A value the enum doesn't declare returns nothing, while a wrong type name or argument
// returns nil and a message.
int l_enum(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  if (lua_type(L, 1) != LUA_TSTRING) return push_fail(L, false, "pb.enum: enum type name expected");
  const gpb::EnumDescriptor* e = st.find_enum(lua_tostring(L, 1));
  if (!e) return push_fail(L, false, std::string("pb.enum: unknown enum type '") + lua_tostring(L, 1) + "'");
  if (lua_type(L, 2) == LUA_TSTRING) {
    const gpb::EnumValueDescriptor* v = e->FindValueByName(lua_tostring(L, 2));
    if (!v) return 0;
    lua_pushnumber(L, v->number());
    return 1;
  }
  if (lua_type(L, 2) == LUA_TNUMBER) {
    double n = lua_tonumber(L, 2);
    if (n < INT32_MIN || n > INT32_MAX || n != std::floor(n)) return 0;
    const gpb::EnumValueDescriptor* v = e->FindValueByNumber(static_cast<int>(n));
    if (!v) return 0;
    push_std(L, v->name());
    return 1;
  }
  return push_fail(L, false, "pb.enum: enum value name or number expected");
}

int l_defaults(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  std::string err;
  const gpb::Descriptor* d = arg_message(L, st, 1, &err);
  if (!d) return push_fail(L, false, "pb.defaults: " + err);
  const MsgInfo* mi = st.info(d);
  lua_createtable(L, 0, static_cast<int>(mi->fields.size()));
  for (const FieldInfo& f : mi->fields) {
    // Same selection as Decoder::fill_defaults, so this table shows what use_default_values would
    // add to an empty message.
    if (!has_scalar_default(f) || f.oneof >= 0) continue;
    push_std(L, f.name);
    push_default(L, st, f.fd);
    lua_rawset(L, -3);
  }
  return 1;
}

// Options live in the module state, so a change applies to later conversions by every script in
// this Lua state, not just to the caller.
int l_option(lua_State* L) {
  State* stp = state_of(L);
  if (!stp) return push_fail(L, false, "pb: the module state is closed");
  State& st = *stp;
  if (lua_type(L, 1) != LUA_TSTRING) return push_fail(L, true, "pb.option: option name expected");
  std::string o = lua_tostring(L, 1);
  if (o == "enum_as_name")
    st.enum_as_name = true;
  else if (o == "enum_as_value")
    st.enum_as_name = false;
  else if (o == "int64_as_number")
    st.int64_mode = Int64Mode::Number;
  else if (o == "int64_as_string")
    st.int64_mode = Int64Mode::String;
  else if (o == "use_default_values")
    st.use_default_values = true;
  else if (o == "no_default_values")
    st.use_default_values = false;
  else if (o == "encode_default_values")
    st.encode_default_values = true;
  else if (o == "no_encode_default_values")
    st.encode_default_values = false;
  else
    return push_fail(L, true, "pb.option: unknown option '" + o + "'");
  lua_pushboolean(L, 1);
  return 1;
}

// Frees the State when the box is collected or the Lua state closes. Setting the box to null makes
// functions called by later finalizers report a closed module through state_of.
int state_gc(lua_State* L) {
  State** box = static_cast<State**>(lua_touserdata(L, 1));
  if (box && *box) {
    delete *box;
    *box = nullptr;
  }
  return 0;
}

// Returns the module state of this Lua state, creating it on first use.
// Leaves its userdata on the stack.
void push_state(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
  if (lua_type(L, -1) == LUA_TUSERDATA) return;
  lua_pop(L, 1);
  State** box = static_cast<State**>(lua_newuserdata(L, sizeof(State*)));
  *box = nullptr;
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, state_gc);
  lua_setfield(L, -2, "__gc");
  // The metatable is attached while the box is still null, so state_gc finds either null or a
  // complete State, never uninitialised memory.
  lua_setmetatable(L, -2);
  *box = new State();
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
}

}  // namespace

// Builds the module table. Each function is a closure with the box as upvalue 1, where state_of
// looks for it, and the box also stays alive as long as any of the functions does.
extern "C" int luaopen_pb(lua_State* L) {
  static const luaL_Reg funcs[] = {
      {"load", l_load},     {"clear", l_clear},   {"encode", l_encode},     {"decode", l_decode},
      {"types", l_types},   {"type", l_type},     {"fields", l_fields},     {"field", l_field},
      {"enum", l_enum},     {"defaults", l_defaults}, {"option", l_option}, {nullptr, nullptr}};
  push_state(L);
  int box = lua_gettop(L);
  lua_createtable(L, 0, 12);
  int t = lua_gettop(L);
  for (const luaL_Reg* r = funcs; r->name; ++r) {
    lua_pushvalue(L, box);
    lua_pushcclosure(L, r->func, 1);
    lua_setfield(L, t, r->name);
  }
  // Taking out the box shifts the module table down by one slot, so its index is read again.
  lua_remove(L, box);
  t = lua_gettop(L);
  // "_LOADED" is the registry table behind package.loaded. Storing the module there lets
  // require("pb") succeed even when luaopen_pb was called directly from C++.
  luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
  lua_pushvalue(L, t);
  lua_setfield(L, -2, "pb");
  lua_pop(L, 1);
  return 1;
}
