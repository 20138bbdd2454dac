#include "engine/Package.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/ResetHooks.h"
#include "engine/Time.h"

namespace engine {

namespace {

Package::OffsetFunction& OffsetFn() {
  static Package::OffsetFunction fn;
  return fn;
}

std::atomic<size_t> gOpenCount{0};

std::string FileNameOf(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

uint32_t CrcOf(const uint8_t* p, uint64_t n) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(n, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

std::string ZipErrorText(zip_error_t* err) {
  std::string s = zip_error_strerror(err);
  zip_error_fini(err);
  return s;
}

}  // namespace

void Package::SetOffsetFunction(OffsetFunction fn) { OffsetFn() = std::move(fn); }

uint64_t Package::OffsetFor(std::string_view path) {
  auto& fn = OffsetFn();
  return fn ? fn(FileNameOf(path)) : 0;
}

size_t Package::OpenCount() { return gOpenCount.load(); }

void Package::Fail(std::string_view reason) const {
  LogError("package " + name_ + ": " + std::string(reason));
}

Package::~Package() { Close(); }

void Package::Close() {
  if (archive_) {
    zip_discard(archive_);
    archive_ = nullptr;
  }
  if (open_) {
    open_ = false;
    --gOpenCount;
  }
  archiveBase_ = nullptr;
  archiveSize_ = 0;
  dir_.clear();
  dirSlots_.clear();
  if (map_) {
    munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
  }
  std::vector<uint8_t>().swap(memory_);
}

std::shared_ptr<Package> Package::Open(const std::string& path) { return Open(path, OffsetFor(path)); }

std::shared_ptr<Package> Package::Open(const std::string& path, uint64_t offset) {
  std::shared_ptr<Package> p(new Package());
  p->name_ = FileNameOf(path);
  p->path_ = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    p->Fail("cannot open file " + path);
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < offset) {
    ::close(fd);
    p->Fail("file is shorter (" + std::to_string(size) + " bytes) than its filler (" + std::to_string(offset) +
            " bytes)");
    return nullptr;
  }
  if (size > static_cast<uint64_t>(SIZE_MAX / 2)) {
    ::close(fd);
    p->Fail("file too large");
    return nullptr;
  }
  // The file is mapped read-only; the archive reads go to memory without system calls.
  const uint8_t* base = nullptr;
  if (size > 0) {
    void* m = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      p->map_ = m;
      p->mapSize_ = static_cast<size_t>(size);
      base = static_cast<const uint8_t*>(m);
    } else {
      // Fall back to reading the whole file.
      p->memory_.resize(static_cast<size_t>(size));
      size_t got = 0;
      while (got < p->memory_.size()) {
        ssize_t n = ::read(fd, p->memory_.data() + got, p->memory_.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (got != p->memory_.size()) {
        ::close(fd);
        p->Fail("cannot read file " + path);
        return nullptr;
      }
      base = p->memory_.data();
    }
  }
  ::close(fd);
  if (!p->OpenArchive(base ? base + offset : nullptr, size - offset)) return nullptr;
  return p;
}

std::shared_ptr<Package> Package::OpenFromMemory(std::vector<uint8_t> bytes, uint64_t offset, std::string name) {
  std::shared_ptr<Package> p(new Package());
  p->name_ = std::move(name);
  if (bytes.size() < offset) {
    p->Fail("data is shorter (" + std::to_string(bytes.size()) + " bytes) than its filler (" +
            std::to_string(offset) + " bytes)");
    return nullptr;
  }
  p->memory_ = std::move(bytes);
  if (!p->OpenArchive(p->memory_.data() + offset, p->memory_.size() - offset)) return nullptr;
  return p;
}

bool Package::OpenArchive(const uint8_t* base, uint64_t size) {
  archiveBase_ = base;
  archiveSize_ = size;
  // The archives a packer writes are read here; any other form (ZIP64, spanned, encrypted,
  // names outside ASCII, a malformed directory) goes to libzip and its checks.
  switch (ReadDirectory(base, size)) {
    case DirectoryResult::Read: break;
    case DirectoryResult::Broken: Close(); return false;
    case DirectoryResult::NotPlain:
      if (!OpenLibzip() || !ReadDirectoryWithLibzip(base, size)) {
        Close();
        return false;
      }
      break;
  }
  open_ = true;
  ++gOpenCount;
  if (!ReadIndex(size) || !CheckLocalHeaders()) {
    Close();
    return false;
  }
  return true;
}

bool Package::OpenLibzip() {
  if (archive_) return true;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(archiveSize_ ? archiveBase_ : nullptr, archiveSize_, 0, &err);
  if (!src) {
    Fail(ZipErrorText(&err));
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    Fail("not a valid package archive: " + ZipErrorText(&err));
    return false;
  }
  zip_error_fini(&err);
  archive_ = za;
  return true;
}

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Open-addressing tables of entry numbers (stored as number + 1; 0 is an empty slot), sized to
// a power of two at least twice the count: no allocation per entry and no ordering work.
std::vector<uint32_t> EmptyTable(size_t count) {
  size_t n = 16;
  while (n < count * 2) n *= 2;
  return std::vector<uint32_t>(n, 0);
}
size_t HashOf(std::string_view name, int kind) { return std::hash<std::string_view>{}(name) ^ (size_t(kind) * 0x9E3779B97F4A7C15ull); }
// The slot holding a match (its value is then non-zero) or the empty slot where it would go.
template <class Same>
uint32_t& Probe(std::vector<uint32_t>& t, size_t hash, Same same) {
  const size_t mask = t.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    if (t[i] == 0 || same(t[i] - 1)) return t[i];
}
template <class Same>
int64_t Lookup(const std::vector<uint32_t>& t, size_t hash, Same same) {
  if (t.empty()) return -1;
  const size_t mask = t.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (t[i] == 0) return -1;
    if (same(t[i] - 1)) return int64_t(t[i] - 1);
  }
}

// End of central directory record: the last signature within the final 64 KiB + 22 bytes.
uint64_t FindEndRecord(const uint8_t* base, uint64_t size) {
  uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  for (uint64_t at = size - 22 + 1; at-- > lowest;)
    if (Le32(base + at) == 0x06054b50u) return at;
  return UINT64_MAX;
}
}  // namespace

Package::DirectoryResult Package::ReadDirectory(const uint8_t* base, uint64_t size) {
  using R = DirectoryResult;
  if (!base || size < 22) return R::NotPlain;
  const uint64_t eocd = FindEndRecord(base, size);
  if (eocd == UINT64_MAX) return R::NotPlain;
  const uint8_t* e = base + eocd;
  const uint64_t count = Le16(e + 10), cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
  if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != count || count == 0xFFFF || cdSize == 0xFFFFFFFFu ||
      cdOffset == 0xFFFFFFFFu || eocd + 22 + Le16(e + 20) != size || cdOffset > eocd || cdSize > eocd - cdOffset)
    return R::NotPlain;
  std::vector<ArchiveEntry> dir;
  dir.reserve(static_cast<size_t>(count));
  uint64_t at = cdOffset;
  const uint64_t end = cdOffset + cdSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (end - at < 46 || Le32(base + at) != 0x02014b50u) return R::NotPlain;
    const uint8_t* c = base + at;
    const uint64_t nameLen = Le16(c + 28), extraLen = Le16(c + 30), commentLen = Le16(c + 32);
    if (46 + nameLen + extraLen + commentLen > end - at) return R::NotPlain;
    if ((Le16(c + 8) & 1) != 0 || Le16(c + 34) != 0 || Le32(c + 20) == 0xFFFFFFFFu || Le32(c + 24) == 0xFFFFFFFFu ||
        Le32(c + 42) == 0xFFFFFFFFu)
      return R::NotPlain;  // encrypted, spanned or ZIP64
    std::string_view name(reinterpret_cast<const char*>(c + 46), nameLen);
    for (char ch : name)
      if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\0') return R::NotPlain;  // libzip converts such names
    ArchiveEntry a;
    a.name.assign(name);
    a.compSize = Le32(c + 20);
    a.size = Le32(c + 24);
    a.crc = Le32(c + 16);
    a.method = Le16(c + 10);
    a.stored = a.method == 0;
    a.local = Le32(c + 42);
    dir.push_back(std::move(a));
    at += 46 + nameLen + extraLen + commentLen;
  }
  dir_ = std::move(dir);
  dirSlots_ = EmptyTable(dir_.size());
  for (size_t i = 0; i < dir_.size(); ++i) {
    uint32_t& slot = Probe(dirSlots_, HashOf(dir_[i].name, 0), [&](uint32_t j) { return dir_[j].name == dir_[i].name; });
    if (slot == 0) slot = uint32_t(i + 1);  // the first of a name wins, as in libzip
  }
  return R::Read;
}

bool Package::ReadDirectoryWithLibzip(const uint8_t* base, uint64_t size) {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    Fail("archive entry count " + std::to_string(count) + " out of range");
    return false;
  }
  dir_.assign(static_cast<size_t>(count), ArchiveEntry{});
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
      Fail("cannot read archive entry " + std::to_string(i));
      return false;
    }
    ArchiveEntry& a = dir_[static_cast<size_t>(i)];
    a.name = st.name;
    a.size = st.size;
    a.compSize = st.comp_size;
    a.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    a.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  }
  // Local headers are located from the archive's own directory where this reader can walk it.
  const uint64_t eocd = base && size >= 22 ? FindEndRecord(base, size) : UINT64_MAX;
  if (eocd == UINT64_MAX) return true;
  const uint64_t n = Le16(base + eocd + 10), cdSize = Le32(base + eocd + 12), cdOffset = Le32(base + eocd + 16);
  if (n == 0xFFFF || cdOffset == 0xFFFFFFFFu || n != dir_.size() || cdOffset > size || cdSize > size - cdOffset)
    return true;
  uint64_t at = cdOffset, end = cdOffset + cdSize;
  std::vector<uint64_t> locals;
  locals.reserve(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; ++i) {
    if (end - at < 46 || Le32(base + at) != 0x02014b50u) return true;
    const uint8_t* c = base + at;
    uint64_t nameLen = Le16(c + 28), extraLen = Le16(c + 30), commentLen = Le16(c + 32);
    if (46 + nameLen + extraLen + commentLen > end - at) return true;
    const char* name = zip_get_name(archive_, i, ZIP_FL_ENC_RAW);
    if (!name || std::string_view(name) != std::string_view(reinterpret_cast<const char*>(c + 46), nameLen)) return true;
    if (Le32(c + 20) == 0xFFFFFFFFu || Le32(c + 24) == 0xFFFFFFFFu || Le32(c + 42) == 0xFFFFFFFFu) return true;
    locals.push_back(at);
    at += 46 + nameLen + extraLen + commentLen;
  }
  // The local headers are checked against the directory's own records, as for plain archives.
  for (size_t i = 0; i < dir_.size(); ++i) {
    const uint8_t* c = base + locals[i];
    ArchiveEntry& a = dir_[i];
    // A name libzip converted is read through libzip only.
    if (a.name != std::string_view(reinterpret_cast<const char*>(c + 46), Le16(c + 28))) continue;
    a.local = Le32(c + 42);
    a.method = Le16(c + 10);
    a.crc = Le32(c + 16);
    a.compSize = Le32(c + 20);
    a.size = Le32(c + 24);
  }
  return true;
}

uint64_t Package::LocalData(const ArchiveEntry& a, std::string* why) const {
  const uint8_t* base = archiveBase_;
  const uint64_t size = archiveSize_, lho = a.local;
  if (!base || lho > size || size - lho < 30 || Le32(base + lho) != 0x04034b50u) {
    *why = "entry " + a.name + " has no local header";
    return kNoOffset;
  }
  // Name, method and (unless the sizes follow the data) checksum and sizes must agree.
  const uint8_t* l = base + lho;
  const uint64_t lname = Le16(l + 26);
  const bool sameName = lname == a.name.size() && size - lho - 30 >= lname &&
                        std::string_view(reinterpret_cast<const char*>(l + 30), lname) == a.name;
  const bool sameMethod = Le16(l + 8) == a.method;
  const bool sizesAfter = (Le16(l + 6) & 8) != 0;
  const bool sameSizes = sizesAfter || (Le32(l + 14) == a.crc && Le32(l + 18) == a.compSize && Le32(l + 22) == a.size);
  if (!sameName || !sameMethod || !sameSizes) {
    *why = "local header of entry " + a.name + " disagrees with the directory";
    return kNoOffset;
  }
  const uint64_t data = lho + 30 + lname + Le16(l + 28);
  if (data > size || size - data < a.compSize) {
    *why = "entry " + a.name + " extends past the end of the file";
    return kNoOffset;
  }
  return data;
}

bool Package::CheckLocalHeaders() {
  for (ArchiveEntry& a : dir_) {
    if (a.local == kNoOffset || a.data != kNoOffset) continue;
    std::string why;
    a.data = LocalData(a, &why);
    if (a.data == kNoOffset) {
      Fail(why);
      return false;
    }
  }
  return true;
}

std::optional<std::vector<uint8_t>> Package::ReadStoredDirect(const PackageEntry& e, bool* failed) {
  if (e.index >= dir_.size()) return std::nullopt;
  ArchiveEntry& a = dir_[e.index];
  if (!a.stored || a.data == kNoOffset || a.size != e.size || a.data > archiveSize_ || archiveSize_ - a.data < a.size)
    return std::nullopt;
  const uint8_t* p = archiveBase_ + a.data;
  if (a.verified != 2) {
    // The first read checks the recorded checksum; the read-only bytes cannot change after.
    if (CrcOf(p, a.size) != a.crc) {
      Fail("cannot read " + e.entry + ": CRC error");
      *failed = true;
      return std::nullopt;
    }
    a.verified = 2;
  }
  return std::vector<uint8_t>(p, p + a.size);
}

bool Package::CheckEntryLimits(uint64_t archiveSize) {
  if (dir_.size() > kMaxEntries) {
    Fail("archive entry count " + std::to_string(dir_.size()) + " out of range");
    return false;
  }
  uint64_t total = 0;
  for (ArchiveEntry& a : dir_) {
    if (a.name.size() > kMaxNameLength) {
      Fail("archive entry name longer than " + std::to_string(kMaxNameLength) + " bytes");
      return false;
    }
    if (a.size > kMaxAssetBytes) {
      Fail("archive entry " + a.name + " too large (" + std::to_string(a.size) + " bytes)");
      return false;
    }
    if (a.compSize > archiveSize) {
      Fail("archive entry " + a.name + " extends past the end of the file");
      return false;
    }
    if (a.stored && a.compSize != a.size) {
      Fail("stored archive entry " + a.name + " has inconsistent sizes");
      return false;
    }
    total += a.size;
    if (total > kMaxTotalBytes) {
      Fail("archive larger than " + std::to_string(kMaxTotalBytes) + " bytes uncompressed");
      return false;
    }
    a.verified = a.stored ? 1 : 0;
  }
  return true;
}

int64_t Package::LocateEntry(std::string_view name) const {
  if (archive_ && dirSlots_.empty()) {  // a directory read through libzip: its own lookup
    std::string n(name);
    return zip_name_locate(archive_, n.c_str(), 0);
  }
  return Lookup(dirSlots_, HashOf(name, 0), [&](uint32_t j) { return dir_[j].name == name; });
}

bool Package::ReadIndex(uint64_t archiveSize) {
  if (!CheckEntryLimits(archiveSize)) return false;
  const int64_t idx = LocateEntry(kIndexEntry);
  if (idx < 0) {
    Fail(std::string("no index entry ") + kIndexEntry);
    return false;
  }
  const ArchiveEntry& indexEntry = dir_[static_cast<size_t>(idx)];
  if (indexEntry.size > kMaxIndexBytes) {
    Fail("index entry too large");
    return false;
  }
  // Its data is located here: the other local headers are checked once the index is read.
  PackageEntry entry{kIndexEntry, AssetKind::Data, kIndexEntry, indexEntry.size, static_cast<uint64_t>(idx)};
  if (indexEntry.local != kNoOffset) {
    std::string why;
    dir_[static_cast<size_t>(idx)].data = LocalData(indexEntry, &why);
  }
  std::optional<std::vector<uint8_t>> bytes = ReadEntry(entry);
  if (!bytes) return false;
  return ReadIndexRecords(*bytes, static_cast<size_t>(idx));
}

namespace {

// The index document read as events, keeping only what the index needs: no document tree, no
// map per record. Later duplicates of a key win, as they would in a parsed document.
class IndexEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum Shape : uint8_t { Absent, Text, Other };
  struct Record {
    bool object = true;
    Shape name = Absent, type = Absent, entry = Absent;
    std::string nameText, typeText, entryText;
  };
  size_t recordLimit = 0;  // records kept; more are only counted

  bool topIsObject = false;
  bool hasFormat = false, formatOk = false;
  bool hasAssets = false, assetsIsArray = false;
  size_t assetCount = 0;
  std::vector<Record> records;
  bool hasDeps = false, depsOk = true;
  size_t depCount = 0;
  std::vector<std::string> deps;

  bool null() override { return Scalar(nullptr, false, 0); }
  bool boolean(bool) override { return Scalar(nullptr, false, 0); }
  bool number_integer(number_integer_t v) override { return Scalar(nullptr, true, v == 1 ? 1 : 0); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(nullptr, true, v == 1 ? 1 : 0); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(nullptr, false, 0); }
  bool string(string_t& v) override { return Scalar(&v, false, 0); }
  bool binary(binary_t&) override { return Scalar(nullptr, false, 0); }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return --depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& k) override {
    if (depth_ == 1) top_ = k == "format" ? Top::Format : k == "assets" ? Top::Assets : k == "dependencies" ? Top::Deps : Top::Other;
    else if (depth_ == 3 && InRecords()) field_ = k == "name" ? 1 : k == "type" ? 2 : k == "entry" ? 3 : 0;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Top : uint8_t { Other, Format, Assets, Deps };
  int depth_ = 0;
  Top top_ = Top::Other;
  int field_ = 0;  // within a record: 1 name, 2 type, 3 entry, 0 another key

  bool InRecords() const { return topIsObject && top_ == Top::Assets && assetsIsArray; }
  bool InDeps() const { return topIsObject && top_ == Top::Deps; }

  // A value at the current place: `text` for a string, `integer` with `one` for a whole number.
  bool Scalar(const std::string* text, bool integer, int one) {
    if (depth_ == 1 && topIsObject) TopValue(false, false, integer && one == 1);
    else if (depth_ == 2 && InRecords()) AddRecord(false);
    else if (depth_ == 3 && InRecords()) SetField(text);
    else if (depth_ == 2 && InDeps() && depsOk) {
      if (!text || text->size() > Package::kMaxNameLength || ++depCount > Package::kMaxEntries) depsOk = false;
      else deps.push_back(*text);
    }
    return true;
  }
  bool Open(bool object) {
    if (depth_ == 0) topIsObject = object;
    else if (depth_ == 1 && topIsObject) TopValue(true, !object, false);
    else if (depth_ == 2 && InRecords()) AddRecord(object);
    else if (depth_ == 3 && InRecords()) SetField(nullptr);
    else if (depth_ == 2 && InDeps()) depsOk = false;
    ++depth_;
    return true;
  }
  void TopValue(bool container, bool array, bool isOne) {
    switch (top_) {
      case Top::Format: hasFormat = true; formatOk = isOne; break;
      case Top::Assets:
        hasAssets = true;
        assetsIsArray = container && array;
        assetCount = 0;
        records.clear();
        break;
      case Top::Deps:
        hasDeps = true;
        depsOk = container && array;
        depCount = 0;
        deps.clear();
        break;
      case Top::Other: break;
    }
  }
  void AddRecord(bool object) {
    if (++assetCount > recordLimit) return;
    records.emplace_back();
    records.back().object = object;
  }
  void SetField(const std::string* text) {
    if (assetCount > recordLimit || records.empty() || field_ == 0) return;
    Record& r = records.back();
    Shape& shape = field_ == 1 ? r.name : field_ == 2 ? r.type : r.entry;
    std::string& out = field_ == 1 ? r.nameText : field_ == 2 ? r.typeText : r.entryText;
    shape = text ? Text : Other;
    if (text) out = *text;
  }
};

}  // namespace

bool Package::ReadIndexRecords(const std::vector<uint8_t>& bytes, size_t indexEntry) {
  IndexEvents ev;
  ev.recordLimit = std::min<size_t>(kMaxEntries, dir_.size()) + 1;
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &ev) || !ev.topIsObject) {
    Fail("index entry is not a JSON object");
    return false;
  }
  if (ev.hasFormat && !ev.formatOk) {
    Fail("unsupported index format");
    return false;
  }
  if (!ev.hasAssets || !ev.assetsIsArray) {
    Fail("index entry without an \"assets\" array");
    return false;
  }
  if (ev.assetCount > kMaxEntries || ev.assetCount > dir_.size()) {
    Fail("index lists more assets than the archive holds");
    return false;
  }
  if (ev.hasDeps) {
    if (!ev.depsOk) {
      Fail("index dependencies are not a list of names");
      return false;
    }
    declaredDependencies_ = std::move(ev.deps);
  }
  entries_.reserve(ev.records.size());
  keySlots_ = EmptyTable(ev.records.size());
  nameSlots_ = EmptyTable(ev.records.size());
  for (size_t i = 0; i < ev.records.size(); ++i) {
    IndexEvents::Record& a = ev.records[i];
    auto where = [i] { return "index record " + std::to_string(i); };
    if (!a.object) {
      Fail(where() + " is not an object");
      return false;
    }
    if (a.name != IndexEvents::Text || a.type != IndexEvents::Text || a.entry != IndexEvents::Text) {
      Fail(where() + " lacks name, type or entry");
      return false;
    }
    const std::string& name = a.nameText;
    const std::string& entry = a.entryText;
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos) {
      Fail(where() + " has an empty or overlong name");
      return false;
    }
    auto kind = AssetKindFromName(a.typeText);
    if (!kind) {
      Fail(where() + " (" + name + ") has unknown type \"" + a.typeText + "\"");
      return false;
    }
    if (entry.empty() || entry.size() > kMaxNameLength || entry.find('\0') != std::string::npos) {
      Fail(where() + " (" + name + ") has a bad entry name");
      return false;
    }
    const int64_t zi = LocateEntry(entry);
    if (zi < 0 || static_cast<size_t>(zi) == indexEntry) {
      Fail(where() + " (" + name + ") names a missing archive entry " + entry);
      return false;
    }
    const int k = static_cast<int>(*kind);
    uint32_t& slot = Probe(keySlots_, HashOf(name, k), [&](uint32_t j) {
      return static_cast<int>(entries_[j].kind) == k && entries_[j].name == name;
    });
    if (slot != 0) {
      Fail("asset " + name + " of type " + AssetKindName(*kind) + " is listed twice");
      return false;
    }
    slot = uint32_t(entries_.size() + 1);
    uint32_t& first = Probe(nameSlots_, HashOf(name, 0), [&](uint32_t j) { return entries_[j].name == name; });
    if (first == 0) first = uint32_t(entries_.size() + 1);  // keeps the first of each name
    const uint64_t size = dir_[static_cast<size_t>(zi)].size;
    entries_.push_back({std::move(a.nameText), *kind, std::move(a.entryText), size, static_cast<uint64_t>(zi)});
  }
  return true;
}

std::optional<std::vector<uint8_t>> Package::ReadEntry(const PackageEntry& e) {
  if (!open_) return std::nullopt;
  bool failed = false;
  if (auto direct = ReadStoredDirect(e, &failed)) return direct;
  if (failed || !OpenLibzip()) return std::nullopt;
  // A stored entry whose checksum was verified on an earlier read is read raw: its bytes in
  // the read-only mapping cannot have changed.
  bool verified = e.index < dir_.size() && dir_[e.index].verified == 2;
  zip_file_t* f = zip_fopen_index(archive_, e.index, verified ? ZIP_FL_COMPRESSED : 0);
  if (!f) {
    Fail("cannot read " + e.entry + ": " + zip_strerror(archive_));
    return std::nullopt;
  }
  std::vector<uint8_t> out(static_cast<size_t>(e.size));
  uint64_t got = 0;
  bool ok = true;
  std::string why;
  // Reads to the end of the entry so that the checksum is verified, and refuses extra bytes.
  for (;;) {
    uint8_t spill[1];
    uint8_t* dst = got < e.size ? out.data() + got : spill;
    uint64_t want = got < e.size ? e.size - got : 1;
    zip_int64_t n = zip_fread(f, dst, want);
    if (n < 0) {
      ok = false;
      why = zip_file_strerror(f);
      break;
    }
    if (n == 0) break;
    if (got >= e.size) {
      ok = false;
      why = "more data than recorded";
      break;
    }
    got += static_cast<uint64_t>(n);
  }
  int closeErr = zip_fclose(f);
  if (ok && got != e.size) {
    ok = false;
    why = "truncated (" + std::to_string(got) + " of " + std::to_string(e.size) + " bytes)";
  }
  if (ok && closeErr != 0) {
    ok = false;
    why = "checksum or read error";
  }
  if (!ok) {
    Fail("cannot read " + e.entry + ": " + why);
    return std::nullopt;
  }
  if (e.index < dir_.size() && dir_[e.index].verified == 1) dir_[e.index].verified = 2;
  return out;
}

std::vector<std::string> Package::GetAllAssetNames() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (auto& e : entries_) out.push_back(e.name);
  return out;
}

const PackageEntry* Package::Find(std::string_view name, AssetKind kind) const {
  const int k = static_cast<int>(kind);
  int64_t at = Lookup(keySlots_, HashOf(name, k), [&](uint32_t j) {
    return static_cast<int>(entries_[j].kind) == k && entries_[j].name == name;
  });
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)];
}

const PackageEntry* Package::Find(std::string_view name) const {
  int64_t at = Lookup(nameSlots_, HashOf(name, 0), [&](uint32_t j) { return entries_[j].name == name; });
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)];
}

std::shared_ptr<Asset> Package::LoadAsset(std::string_view name) {
  const PackageEntry* e = Find(name);
  return e ? LoadAsset(name, e->kind) : nullptr;
}

std::shared_ptr<Asset> Package::LoadAsset(std::string_view name, AssetKind kind) {
  if (!open_) return nullptr;
  const PackageEntry* e = Find(name, kind);
  if (!e) return nullptr;
  size_t at = static_cast<size_t>(e - entries_.data());
  if (auto it = loaded_.find(at); it != loaded_.end()) return it->second;
  auto bytes = ReadEntry(*e);
  if (!bytes) return nullptr;
  std::string why;
  auto asset = Asset::Create(e->name, e->kind, std::move(*bytes), &why);
  if (!asset) {
    Fail("asset " + e->name + " (" + AssetKindName(e->kind) + "): " + why);
    return nullptr;
  }
  loaded_[at] = asset;
  return asset;
}

std::vector<std::shared_ptr<Asset>> Package::LoadAllAssets() {
  std::vector<std::shared_ptr<Asset>> out;
  for (auto& e : entries_)
    if (auto a = LoadAsset(e.name, e.kind)) out.push_back(std::move(a));
  return out;
}

std::optional<std::vector<uint8_t>> Package::ReadText(std::string_view name) {
  return ReadBytes(name, AssetKind::Text);
}

std::optional<std::vector<uint8_t>> Package::ReadBytes(std::string_view name, AssetKind kind) {
  if (!open_) return std::nullopt;
  const PackageEntry* e = Find(name, kind);
  if (!e) return std::nullopt;
  size_t at = static_cast<size_t>(e - entries_.data());
  if (auto it = loaded_.find(at); it != loaded_.end() && !it->second->unloaded()) return it->second->bytes();
  return ReadEntry(*e);
}

void Package::Unload(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects)
    for (auto& [at, asset] : loaded_) asset->Release();
  loaded_.clear();
  Close();
}

void Package::UnloadAsset(std::string_view name, AssetKind kind) {
  const PackageEntry* e = Find(name, kind);
  if (!e) return;
  auto it = loaded_.find(static_cast<size_t>(e - entries_.data()));
  if (it == loaded_.end()) return;
  it->second->Release();
  loaded_.erase(it);
}

void Package::UnloadAsset(const std::shared_ptr<Asset>& asset) {
  if (!asset) return;
  for (auto it = loaded_.begin(); it != loaded_.end(); ++it)
    if (it->second == asset) {
      loaded_.erase(it);
      break;
    }
  asset->Release();
}

size_t Package::UnloadUnusedAssets() {
  return std::erase_if(loaded_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

// ---------------------------------------------------------------------------------------------
// Asynchronous open: done at the start of a later frame than the request.

namespace {
// Runs in the main-thread queue; puts itself back when drained within the requesting frame.
struct OpenStep {
  std::shared_ptr<Package::OpenOperation> op;
  std::function<void(Package::OpenOperation&)> finish;
  void operator()() const {
    if (Time::frameCount() == startFrame) {
      MainThreadQueue::Instance().Post(*this);
      return;
    }
    finish(*op);
  }
  int64_t startFrame = 0;
};
}  // namespace

std::shared_ptr<Package::OpenOperation> Package::OpenAsync(const std::string& path) {
  return OpenAsync(path, OffsetFor(path));
}

std::shared_ptr<Package::OpenOperation> Package::OpenAsync(const std::string& path, uint64_t offset) {
  auto op = std::make_shared<OpenOperation>();
  op->path_ = path;
  op->offset_ = offset;
  op->startFrame_ = Time::frameCount();
  OpenStep step{op, [](OpenOperation& o) {
                  o.package_ = Open(o.path_, o.offset_);
                  o.Complete();
                }, op->startFrame_};
  MainThreadQueue::Instance().Post(step);
  return op;
}

namespace {
Package* g_templatePackage = nullptr;
}  // namespace

Package* TemplatePackage() { return g_templatePackage; }
TemplatePackageScope::TemplatePackageScope(Package* package) : previous_(g_templatePackage) {
  g_templatePackage = package;
}
TemplatePackageScope::~TemplatePackageScope() { g_templatePackage = previous_; }

namespace {
const ResetHook kResetPackages(ResetLayer::Engine, "engine.packages", [] { Package::SetOffsetFunction({}); },
                               reset_place::kParts + 8);
}  // namespace

}  // namespace engine
