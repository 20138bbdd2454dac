// The content packer's library: builds content packages (filler + ZIP with stored entries and
// the index entry engine::Package reads), the manifest package, the enciphered content file
// list, and enciphers or deciphers configuration files with the client's build settings.
// The `kpak` command line (main.cpp) and the tests use it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"

namespace kpak {

using Bytes = std::vector<uint8_t>;

struct AssetSource {
  std::string name;
  engine::AssetKind kind = engine::AssetKind::Text;
  Bytes bytes;
};

struct PackageSpec {
  std::vector<AssetSource> assets;
  std::vector<std::string> dependencies;  // direct dependencies (package file names)
};

// Progress of a long pack: (assets written, total).
using Progress = std::function<void(size_t done, size_t total)>;

// Filler byte count of a package file name (the client's rule, from the build settings).
uint64_t FillerFor(std::string_view fileName);

// The bytes of a package file: `filler` zero bytes, then the archive. nullopt (with `error`)
// for duplicate (name, kind) pairs, empty or overlong names, or a libzip failure.
std::optional<Bytes> BuildPackage(const PackageSpec& contents, uint64_t filler, std::string* error,
                                  const Progress& progress = {});
// A raw archive: `filler` zero bytes, then a ZIP with these entries in order (stored, fixed
// times). BuildPackage writes its index and assets through it; tests use it for hostile files.
std::optional<Bytes> BuildRawArchive(const std::vector<std::pair<std::string, Bytes>>& entries, uint64_t filler,
                                     std::string* error, const Progress& progress = {});
// Builds and writes a package; the filler comes from the output file name. The file is written
// to a temporary name in the same folder and renamed over the target.
bool WritePackage(const std::string& outPath, const PackageSpec& contents, std::string* error,
                  const Progress& progress = {});

// Collects a folder's assets. With a descriptor "kpak.json" in the folder:
//   {"dependencies": ["ma.common.kpak"], "assets": [{"file": "a/b.json", "name": "B", "type": "template"}]}
// ("assets" optional; "name" defaults as below; "type" defaults to the folder rule). Without an
// "assets" list every file below the folder is taken, its kind from the first folder level:
//   text/ data/ templates/ textures/ atlases/ materials/ audio/ meshes/ scenes/ animators/
//   fonts/ navmeshes/
// and for files elsewhere from the extension (.png texture, .json data, .ttf/.otf font,
// .navmesh navmesh, .gltf/.glb mesh, anything else text). Text assets are named by their file name
// ("Main.lua.bytes"); the others by the file name without its last extension ("Boss01").
// Files are taken in sorted path order. Descriptor paths must stay inside the folder.
bool CollectFolder(const std::string& dir, PackageSpec& out, std::string* error);

// Reads `dir` and writes the package `outPath` (CollectFolder + WritePackage).
bool PackFolder(const std::string& dir, const std::string& outPath, std::string* error, const Progress& progress = {});

// Manifest: every package with its full (transitive) dependency list, in the given order.
struct ManifestEntry {
  std::string name;
  std::vector<std::string> dependencies;
};
// Closes the direct dependency lists transitively (depth-first, each package once, itself
// excluded). false (with `error`) for a dependency on an unknown package or a cycle.
bool ResolveDependencies(const std::vector<ManifestEntry>& direct, std::vector<ManifestEntry>& full,
                         std::string* error);
// The manifest package (one asset engine::ManifestAsset::kAssetName of kind manifest).
bool WriteManifest(const std::string& outPath, const std::vector<ManifestEntry>& full, std::string* error);
// Every *.kpak file of `dir` (sorted, the output itself excluded) with the dependencies its
// index declares, resolved and written as the manifest package `outPath`.
bool ManifestFromFolder(const std::string& dir, const std::string& outPath, std::string* error);

// Content file list ("UpdateFile.kpak"): one record per regular file of `dir` (sorted; the
// output and the list's own name excluded) with Version, Name, MD5Code, FileBytes and Flag.
struct FileListOptions {
  int defaultVersion = 1;
  std::map<std::string, int> versions;     // per file name
  std::map<std::string, uint8_t> flags;    // per file name; 0 = start-up update
};
// The list's JSON text: {"AssetList": [{"Version", "Name", "MD5Code", "FileBytes", "mustDownMe",
// "PackageOrder", "Flag", "call_first_time", "call_total_count", "call_level"}, ...]}.
std::optional<std::string> BuildFileListJson(const std::string& dir, const FileListOptions& options,
                                             const std::string& excludeName, std::string* error);
bool WriteFileList(const std::string& dir, const std::string& outPath, const FileListOptions& options,
                   std::string* error);

// DES (the configuration-file cipher of the client's build settings).
std::optional<Bytes> Encrypt(const Bytes& plain, std::string* error);
std::optional<Bytes> Decrypt(const Bytes& cipher, std::string* error);
bool EncryptFile(const std::string& in, const std::string& out, std::string* error);
bool DecryptFile(const std::string& in, const std::string& out, std::string* error);

// Whole-file helpers (write through a temporary file and a rename).
std::optional<Bytes> ReadFile(const std::string& path, std::string* error);
bool WriteFileAtomic(const std::string& path, const Bytes& bytes, std::string* error);

// The command line: returns the process exit code; output lines go to `out`, errors to `err`;
// progress lines of long packs go to `progressLine` at once when set, else to `err`.
int RunCommandLine(const std::vector<std::string>& args, std::string& out, std::string& err,
                   const std::function<void(const std::string&)>& progressLine = {});
// The text of `kpak --help`.
std::string HelpText();

}  // namespace kpak
