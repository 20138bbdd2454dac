#include "engine/Package.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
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
    --gOpenCount;
  }
  archiveBase_ = nullptr;
  archiveSize_ = 0;
  localHeaders_.clear();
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
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(size ? base : nullptr, size, 0, &err);
  if (!src) {
    Fail(ZipErrorText(&err));
    Close();
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    Fail("not a valid package archive: " + ZipErrorText(&err));
    Close();
    return false;
  }
  zip_error_fini(&err);
  archive_ = za;
  ++gOpenCount;
  if (!ReadIndex(size)) {
    Close();
    return false;
  }
  archiveBase_ = base;
  archiveSize_ = size;
  if (!IndexLocalHeaders(base, size)) {
    Close();
    return false;
  }
  return true;
}

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

bool Package::IndexLocalHeaders(const uint8_t* base, uint64_t size) {
  localHeaders_.clear();
  // Archives this reader cannot walk itself (ZIP64 forms) keep libzip's checks only.
  if (!base || size < 22) return true;
  // End of central directory record: the last signature within the final 64 KiB + 22 bytes.
  uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  uint64_t eocd = UINT64_MAX;
  for (uint64_t at = size - 22 + 1; at-- > lowest;)
    if (Le32(base + at) == 0x06054b50u) {
      eocd = at;
      break;
    }
  if (eocd == UINT64_MAX) return true;
  uint64_t count = Le16(base + eocd + 10);
  uint64_t cdSize = Le32(base + eocd + 12);
  uint64_t cdOffset = Le32(base + eocd + 16);
  if (count == 0xFFFF || cdOffset == 0xFFFFFFFFu || count != verified_.size() || cdOffset > size ||
      cdSize > size - cdOffset)
    return true;
  std::vector<uint64_t> offsets;
  offsets.reserve(static_cast<size_t>(count));
  uint64_t at = cdOffset, end = cdOffset + cdSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (end - at < 46 || Le32(base + at) != 0x02014b50u) return true;
    const uint8_t* c = base + at;
    uint64_t nameLen = Le16(c + 28), extraLen = Le16(c + 30), commentLen = Le16(c + 32);
    uint64_t lho = Le32(c + 42);
    if (46 + nameLen + extraLen + commentLen > end - at) return true;
    std::string_view cname(reinterpret_cast<const char*>(c + 46), nameLen);
    const char* name = zip_get_name(archive_, i, ZIP_FL_ENC_RAW);
    if (!name || std::string_view(name) != cname) return true;
    if (Le32(c + 20) == 0xFFFFFFFFu || Le32(c + 24) == 0xFFFFFFFFu || lho == 0xFFFFFFFFu) return true;
    // The local header must agree with the directory: name, method and (unless sizes follow
    // the data) checksum and sizes.
    if (lho > size || size - lho < 30 || Le32(base + lho) != 0x04034b50u) {
      Fail("entry " + std::string(cname) + " has no local header");
      return false;
    }
    const uint8_t* l = base + lho;
    uint64_t lname = Le16(l + 26);
    bool sameName = lname == nameLen && size - lho - 30 >= lname &&
                    std::string_view(reinterpret_cast<const char*>(l + 30), lname) == cname;
    bool sameMethod = Le16(l + 8) == Le16(c + 10);
    bool sizesAfter = (Le16(l + 6) & 8) != 0;
    bool sameSizes = sizesAfter || (Le32(l + 14) == Le32(c + 16) && Le32(l + 18) == Le32(c + 20) &&
                                    Le32(l + 22) == Le32(c + 24));
    if (!sameName || !sameMethod || !sameSizes) {
      Fail("local header of entry " + std::string(cname) + " disagrees with the directory");
      return false;
    }
    offsets.push_back(lho);
    at += 46 + nameLen + extraLen + commentLen;
  }
  localHeaders_ = std::move(offsets);
  return true;
}

std::optional<std::vector<uint8_t>> Package::ReadStoredDirect(const PackageEntry& e) const {
  if (e.index >= localHeaders_.size() || e.index >= verified_.size() || verified_[e.index] != 2) return std::nullopt;
  uint64_t lho = localHeaders_[e.index];
  if (lho > archiveSize_ || archiveSize_ - lho < 30) return std::nullopt;
  const uint8_t* h = archiveBase_ + lho;
  if (Le32(h) != 0x04034b50u || Le16(h + 8) != 0) return std::nullopt;  // signature, stored
  uint64_t data = lho + 30 + Le16(h + 26) + Le16(h + 28);
  if (data > archiveSize_ || archiveSize_ - data < e.size) return std::nullopt;
  return std::vector<uint8_t>(archiveBase_ + data, archiveBase_ + data + e.size);
}

bool Package::ReadIndex(uint64_t archiveSize) {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    Fail("archive entry count " + std::to_string(count) + " out of range");
    return false;
  }
  // Sizes of every archive entry, checked against the limits and the file.
  std::vector<uint64_t> sizes(static_cast<size_t>(count), 0);
  std::vector<bool> stored(static_cast<size_t>(count), false);
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
      Fail("cannot read archive entry " + std::to_string(i));
      return false;
    }
    if (std::string_view(st.name).size() > kMaxNameLength) {
      Fail("archive entry name longer than " + std::to_string(kMaxNameLength) + " bytes");
      return false;
    }
    if (st.size > kMaxAssetBytes) {
      Fail("archive entry " + std::string(st.name) + " too large (" + std::to_string(st.size) + " bytes)");
      return false;
    }
    if (st.comp_size > archiveSize) {
      Fail("archive entry " + std::string(st.name) + " extends past the end of the file");
      return false;
    }
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE && st.comp_size != st.size) {
      Fail("stored archive entry " + std::string(st.name) + " has inconsistent sizes");
      return false;
    }
    total += st.size;
    if (total > kMaxTotalBytes) {
      Fail("archive larger than " + std::to_string(kMaxTotalBytes) + " bytes uncompressed");
      return false;
    }
    sizes[static_cast<size_t>(i)] = st.size;
    stored[static_cast<size_t>(i)] = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
  }
  // 1: stored, checksum not yet verified; 2: stored and verified; 0: compressed.
  verified_.assign(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < verified_.size(); ++i) verified_[i] = stored[i] ? 1 : 0;

  zip_int64_t idx = zip_name_locate(archive_, kIndexEntry, 0);
  if (idx < 0) {
    Fail(std::string("no index entry ") + kIndexEntry);
    return false;
  }
  if (sizes[static_cast<size_t>(idx)] > kMaxIndexBytes) {
    Fail("index entry too large");
    return false;
  }
  PackageEntry indexEntry{kIndexEntry, AssetKind::Data, kIndexEntry, sizes[static_cast<size_t>(idx)],
                          static_cast<uint64_t>(idx)};
  auto bytes = ReadEntry(indexEntry);
  if (!bytes) return false;
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Fail("index entry is not a JSON object");
    return false;
  }
  if (auto f = doc.find("format"); f != doc.end() && (!f->is_number_integer() || f->get<int64_t>() != 1)) {
    Fail("unsupported index format");
    return false;
  }
  auto assets = doc.find("assets");
  if (assets == doc.end() || !assets->is_array()) {
    Fail("index entry without an \"assets\" array");
    return false;
  }
  if (assets->size() > kMaxEntries || assets->size() > static_cast<size_t>(count)) {
    Fail("index lists more assets than the archive holds");
    return false;
  }
  if (auto d = doc.find("dependencies"); d != doc.end()) {
    if (!d->is_array() || d->size() > kMaxEntries) {
      Fail("index dependencies are not a list of names");
      return false;
    }
    for (auto& n : *d) {
      if (!n.is_string() || n.get_ref<const std::string&>().size() > kMaxNameLength) {
        Fail("index dependencies are not a list of names");
        return false;
      }
      declaredDependencies_.push_back(n.get<std::string>());
    }
  }
  entries_.reserve(assets->size());
  for (size_t i = 0; i < assets->size(); ++i) {
    const auto& a = (*assets)[i];
    std::string where = "index record " + std::to_string(i);
    if (!a.is_object()) {
      Fail(where + " is not an object");
      return false;
    }
    auto n = a.find("name");
    auto t = a.find("type");
    auto e = a.find("entry");
    if (n == a.end() || !n->is_string() || t == a.end() || !t->is_string() || e == a.end() || !e->is_string()) {
      Fail(where + " lacks name, type or entry");
      return false;
    }
    const std::string& name = n->get_ref<const std::string&>();
    const std::string& entry = e->get_ref<const std::string&>();
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos) {
      Fail(where + " has an empty or overlong name");
      return false;
    }
    auto kind = AssetKindFromName(t->get_ref<const std::string&>());
    if (!kind) {
      Fail(where + " (" + name + ") has unknown type \"" + t->get<std::string>() + "\"");
      return false;
    }
    if (entry.empty() || entry.size() > kMaxNameLength || entry.find('\0') != std::string::npos) {
      Fail(where + " (" + name + ") has a bad entry name");
      return false;
    }
    zip_int64_t zi = zip_name_locate(archive_, entry.c_str(), 0);
    if (zi < 0 || zi == idx) {
      Fail(where + " (" + name + ") names a missing archive entry " + entry);
      return false;
    }
    auto key = std::make_pair(name, static_cast<int>(*kind));
    if (byKey_.count(key)) {
      Fail("asset " + name + " of type " + AssetKindName(*kind) + " is listed twice");
      return false;
    }
    byKey_.emplace(key, entries_.size());
    byName_.emplace(name, entries_.size());  // keeps the first of each name
    entries_.push_back({name, *kind, entry, sizes[static_cast<size_t>(zi)], static_cast<uint64_t>(zi)});
  }
  return true;
}

std::optional<std::vector<uint8_t>> Package::ReadEntry(const PackageEntry& e) {
  if (!archive_) return std::nullopt;
  if (auto direct = ReadStoredDirect(e)) return direct;
  // A stored entry whose checksum was verified on an earlier read is read raw: its bytes in
  // the read-only mapping cannot have changed.
  bool verified = e.index < verified_.size() && verified_[e.index] == 2;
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
  if (e.index < verified_.size() && verified_[e.index] == 1) verified_[e.index] = 2;
  return out;
}

std::vector<std::string> Package::GetAllAssetNames() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (auto& e : entries_) out.push_back(e.name);
  return out;
}

const PackageEntry* Package::Find(std::string_view name, AssetKind kind) const {
  auto it = byKey_.find(std::make_pair(std::string(name), static_cast<int>(kind)));
  return it == byKey_.end() ? nullptr : &entries_[it->second];
}

const PackageEntry* Package::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::shared_ptr<Asset> Package::LoadAsset(std::string_view name) {
  const PackageEntry* e = Find(name);
  return e ? LoadAsset(name, e->kind) : nullptr;
}

std::shared_ptr<Asset> Package::LoadAsset(std::string_view name, AssetKind kind) {
  if (!archive_) return nullptr;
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
  if (!archive_) return std::nullopt;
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

}  // namespace engine
