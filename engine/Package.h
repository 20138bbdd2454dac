// Content packages: a file of filler bytes followed by a ZIP archive.
//
// The archive holds an index entry (kIndexEntry, JSON) listing every asset in order with its
// name, kind and archive entry:
//   {"format": 1, "assets": [{"name": "Boss01", "type": "template", "entry": "template/Boss01.json"}, ...]}
// and one archive entry per asset. Names are unique per kind. The filler count is given by the
// caller (the content layer derives it from the file name), or by the offset function set with
// SetOffsetFunction when only a path is given.
//
// Every offset, length and count read from the file is checked: a truncated, oversized or
// hostile file fails to open (or an asset fails to load) with an error line
// "package <name>: <reason>", never a crash or a read outside the file. Limits: kMaxEntries
// archive entries, kMaxNameLength bytes per name, kMaxAssetBytes per asset and
// kMaxTotalBytes uncompressed in total.
//
// Assets are built on first request and shared; see engine/Asset.h for what unloading does to
// assets already taken. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"
#include "engine/Routine.h"

struct zip;
struct zip_source;

namespace engine {

struct PackageEntry {
  std::string name;   // asset name
  AssetKind kind;
  std::string entry;  // archive entry path
  uint64_t size = 0;  // uncompressed bytes
  uint64_t index = 0; // archive entry index
};

class Package : public std::enable_shared_from_this<Package> {
 public:
  static constexpr const char* kIndexEntry = "package.index.json";
  static constexpr uint64_t kMaxEntries = 65536;
  static constexpr size_t kMaxNameLength = 512;
  static constexpr uint64_t kMaxAssetBytes = 512ull << 20;  // 512 MiB
  static constexpr uint64_t kMaxTotalBytes = 2ull << 30;    // 2 GiB
  static constexpr uint64_t kMaxIndexBytes = 64ull << 20;   // 64 MiB

  // Filler count for a package file name (the file name only, no folders).
  using OffsetFunction = std::function<uint64_t(std::string_view fileName)>;
  static void SetOffsetFunction(OffsetFunction fn);
  // The offset function's answer for a path's file name; 0 when no function is set.
  static uint64_t OffsetFor(std::string_view path);

  // Blocking open of `path` with the archive starting `offset` bytes into the file. Null (with
  // an error line) when the file is missing, shorter than the offset, or not a valid package.
  static std::shared_ptr<Package> Open(const std::string& path, uint64_t offset);
  // The same with the offset from the offset function.
  static std::shared_ptr<Package> Open(const std::string& path);
  // A package held in memory (the archive starts `offset` bytes into `bytes`); `name` is used
  // for logs and `name()`.
  static std::shared_ptr<Package> OpenFromMemory(std::vector<uint8_t> bytes, uint64_t offset,
                                                 std::string name);

  // Asynchronous open: the file is read and checked at the start of the next frame (never
  // inside this call), then the operation completes. `package()` is null on failure.
  class OpenOperation : public AsyncOperation {
   public:
    const std::shared_ptr<Package>& package() const { return package_; }
    const std::string& path() const { return path_; }

   private:
    friend class Package;
    std::string path_;
    uint64_t offset_ = 0;
    int64_t startFrame_ = 0;
    std::shared_ptr<Package> package_;
  };
  static std::shared_ptr<OpenOperation> OpenAsync(const std::string& path, uint64_t offset);
  static std::shared_ptr<OpenOperation> OpenAsync(const std::string& path);

  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The file name (without folders) or the memory package's name.
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  // False once Unload has run.
  bool loaded() const { return open_; }
  // Package names the index declares as direct dependencies ("dependencies": [names]); the
  // packer reads them to build the manifest. The client uses the manifest instead.
  const std::vector<std::string>& declaredDependencies() const { return declaredDependencies_; }

  // Every asset in index order.
  const std::vector<PackageEntry>& entries() const { return entries_; }
  std::vector<std::string> GetAllAssetNames() const;
  const PackageEntry* Find(std::string_view name, AssetKind kind) const;
  // First entry of that name of any kind (index order).
  const PackageEntry* Find(std::string_view name) const;
  bool Contains(std::string_view name, AssetKind kind) const { return Find(name, kind) != nullptr; }

  // The asset of that name and kind; null (with an error line for a broken entry) when absent,
  // broken or after Unload. The same instance is returned until it or the package is unloaded.
  std::shared_ptr<Asset> LoadAsset(std::string_view name, AssetKind kind);
  // First asset of that name of any kind.
  std::shared_ptr<Asset> LoadAsset(std::string_view name);
  template <class T>
  std::shared_ptr<T> Load(std::string_view name) {
    return std::dynamic_pointer_cast<T>(LoadAsset(name, T::kKind));
  }
  // Every asset in index order (broken ones skipped).
  std::vector<std::shared_ptr<Asset>> LoadAllAssets();
  // The bytes of a text asset, read without keeping an asset instance.
  std::optional<std::vector<uint8_t>> ReadText(std::string_view name);
  // The stored bytes of any entry (by asset name and kind), without keeping an instance.
  std::optional<std::vector<uint8_t>> ReadBytes(std::string_view name, AssetKind kind);

  // Closes the archive. With `unloadAllLoadedObjects` every asset already taken is released
  // too (Asset::unloaded() becomes true); without it those assets stay usable.
  void Unload(bool unloadAllLoadedObjects);
  // Releases one asset and forgets it; a later LoadAsset builds it again.
  void UnloadAsset(std::string_view name, AssetKind kind);
  void UnloadAsset(const std::shared_ptr<Asset>& asset);
  // Forgets every asset instance that nobody but this package holds (a later LoadAsset builds it
  // again); instances held elsewhere stay. Returns how many were dropped.
  size_t UnloadUnusedAssets();

  // Packages currently open in the process (not unloaded), for diagnostics and tests.
  static size_t OpenCount();

 private:
  static constexpr uint64_t kNoOffset = UINT64_MAX;
  // One archive entry as its central directory record gives it.
  struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;      // uncompressed bytes
    uint64_t compSize = 0;  // stored bytes
    uint64_t local = kNoOffset;  // offset of its local header (kNoOffset: not located)
    uint64_t data = kNoOffset;   // offset of its data, once the local header was checked
    uint32_t crc = 0;
    uint16_t method = 0;
    bool stored = false;
    uint8_t verified = 0;  // stored entries: 1 checksum not yet verified, 2 verified
  };

  Package() = default;
  // Opens the archive over `base[0, size)` (the mapping or memory the package holds).
  bool OpenArchive(const uint8_t* base, uint64_t size);
  void Close();
  // Phases of the open: the archive's directory (read here for the plain forms a packer
  // writes, else through libzip), the per-entry limits, the index entry, its records.
  enum class DirectoryResult { Read, NotPlain, Broken };
  DirectoryResult ReadDirectory(const uint8_t* base, uint64_t size);
  bool ReadDirectoryWithLibzip(const uint8_t* base, uint64_t size);
  bool OpenLibzip();
  // Checks every located entry's local header against its directory record and notes where
  // its data begins; false (logged) when they disagree.
  bool CheckLocalHeaders();
  // The data offset of a located entry whose local header agrees with its record; kNoOffset
  // (with `why` set) otherwise.
  uint64_t LocalData(const ArchiveEntry& a, std::string* why) const;
  bool CheckEntryLimits(uint64_t archiveSize);
  bool ReadIndex(uint64_t archiveSize);
  bool ReadIndexRecords(const std::vector<uint8_t>& bytes, size_t indexEntry);
  // Archive entry index of a name (first of that name), -1 when absent.
  int64_t LocateEntry(std::string_view name) const;
  // The stored bytes of a stored entry straight from the archive bytes (its checksum checked on
  // the first read); nullopt when the fast path does not apply.
  std::optional<std::vector<uint8_t>> ReadStoredDirect(const PackageEntry& e, bool* failed);
  std::optional<std::vector<uint8_t>> ReadEntry(const PackageEntry& e);
  void Fail(std::string_view reason) const;

  std::string name_;
  std::string path_;
  bool open_ = false;
  zip* archive_ = nullptr;       // libzip's view, opened only when an entry needs it
  std::vector<uint8_t> memory_;  // backing bytes of a memory package (or of a file that cannot be mapped)
  void* map_ = nullptr;          // read-only mapping of the package file
  size_t mapSize_ = 0;
  const uint8_t* archiveBase_ = nullptr;  // archive bytes (inside the mapping or memory_)
  uint64_t archiveSize_ = 0;
  std::vector<ArchiveEntry> dir_;  // every archive entry, in directory order
  std::vector<uint32_t> dirSlots_;  // open-addressing table: name -> 1 + first entry of that name
  std::vector<PackageEntry> entries_;
  std::vector<std::string> declaredDependencies_;
  std::vector<uint32_t> keySlots_;   // (name, kind) -> 1 + asset entry
  std::vector<uint32_t> nameSlots_;  // name -> 1 + first asset entry of that name
  std::map<size_t, std::shared_ptr<Asset>> loaded_;  // entry -> asset
};

// The package whose scene or template is being built, while a TemplatePackageScope lives: names
// in component fields (meshes, materials) are also looked up there. Null outside such a build.
Package* TemplatePackage();
class TemplatePackageScope {
 public:
  explicit TemplatePackageScope(Package* package);
  ~TemplatePackageScope();
  TemplatePackageScope(const TemplatePackageScope&) = delete;
  TemplatePackageScope& operator=(const TemplatePackageScope&) = delete;

 private:
  Package* previous_;
};

}  // namespace engine
