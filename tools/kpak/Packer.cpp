/*
 * Turns folders into package files: files are gathered into a PackageSpec, described by a JSON
 * index, stored in an in-memory ZIP and written after a run of zero bytes whose length comes from
 * the output file name. The manifest takes the same path as a package with one asset, after the
 * dependencies read from existing packages have been resolved. The file list and configuration
 * files skip the ZIP and go through the DES helpers instead. Finished output goes through
 * WriteFileAtomic, and failures travel up as false or nullopt with a text in an optional error
 * pointer.
 */
#include "tools/kpak/Packer.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/Helper.h"
#include "engine/Package.h"

namespace fs = std::filesystem;

namespace kpak {

namespace {

using json = nlohmann::ordered_json;

// Returns false in every case, so a bool function can report and leave in one statement. A null
// error pointer is allowed and drops the text.
bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Changes only the ASCII letters A to Z, independent of locale, so the bytes of UTF-8 names pass
// through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "out/ma.ui.kpak" gives "ma.ui.kpak". FillerFor must get this form, since a folder part could
// change the result.
std::string FileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Reads the whole archive held by a libzip buffer source.
std::optional<Bytes> SourceBytes(zip_source_t* src, std::string* error) {
  // The size is needed first because the buffer is allocated once and filled by a single read. The
  // source still belongs to the caller, who has to free it.
  zip_stat_t st;
  zip_stat_init(&st);
  // libzip marks in `valid` which fields it filled; size means nothing unless its bit is set.
  if (zip_source_stat(src, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    SetError(error, "cannot size the archive");
    return std::nullopt;
  }
  Bytes out(static_cast<size_t>(st.size));
  if (zip_source_open(src) != 0) {
    SetError(error, "cannot read the archive");
    return std::nullopt;
  }
  zip_int64_t n = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  // A negative count is a libzip error, and a smaller one would leave zeros at the end of the
  // buffer. Both are refused.
  if (n < 0 || static_cast<size_t>(n) != out.size()) {
    SetError(error, "short archive read");
    return std::nullopt;
  }
  return out;
}

const std::map<std::string, engine::AssetKind>& FolderKinds() {
  using K = engine::AssetKind;
  // Built on the first call and shared afterwards. The keys are compared exactly, so a folder
  // "Textures" does not match and its files fall back to the extension rule.
  static const std::map<std::string, K> m = {
      {"text", K::Text},         {"data", K::Data},       {"templates", K::Template},
      {"textures", K::Texture},  {"atlases", K::SpriteAtlas}, {"materials", K::Material},
      {"audio", K::AudioClip},   {"meshes", K::Mesh},     {"scenes", K::Scene},
      {"animators", K::AnimatorController}, {"fonts", K::Font}, {"navmeshes", K::NavMesh},
      {"manifest", K::Manifest}};
  return m;
}

// The folder wins over the extension: "textures/a.json" is a Texture, while "misc/a.PNG" has no
// known folder and becomes a Texture through its lowered extension.
engine::AssetKind KindOf(const fs::path& rel) {
  auto first = rel.begin();
  // The first part counts as a folder only if another part follows, so a file simply called "text"
  // in the root is not taken for the text folder.
  if (first != rel.end() && std::next(first) != rel.end()) {
    auto it = FolderKinds().find(first->string());
    if (it != FolderKinds().end()) return it->second;
  }
  std::string ext = Lower(rel.extension().string());
  if (ext == ".png") return engine::AssetKind::Texture;
  if (ext == ".json") return engine::AssetKind::Data;
  if (ext == ".ttf" || ext == ".otf") return engine::AssetKind::Font;
  if (ext == ".navmesh") return engine::AssetKind::NavMesh;
  if (ext == ".gltf" || ext == ".glb") return engine::AssetKind::Mesh;
  return engine::AssetKind::Text;
}

// Subfolders are not part of the name. "data/a/Boss.json" and "data/b/Boss.json" both become
// "Boss" of kind Data, which BuildPackage refuses as a duplicate; a descriptor can give them
// different names.
std::string DefaultName(const fs::path& rel, engine::AssetKind kind) {
  std::string file = rel.filename().string();
  if (kind == engine::AssetKind::Text) return file;
  return rel.stem().string();
}

// True when `p` (already weakly canonical) lies inside `root`.
bool Inside(const fs::path& root, const fs::path& p) {
  // Compares whole path parts, not characters, so "/data/pack2" is not inside "/data/pack"
  // although the text starts the same. A path equal to the root counts as inside.
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
    // q reaching its end first means that p is shorter than the root, for example one of its
    // parents.
    if (q == p.end() || *q != *r) return false;
  }
  return true;
}

}  // namespace

// Writing, listing and manifest building all take the filler from here. They have to agree,
// because the archive is found by this offset.
uint64_t FillerFor(std::string_view fileName) { return VelHelper::Helper::GetAssetOffsetByName(fileName); }

// An empty file gives an empty vector, which is a success; only nullopt means failure.
std::optional<Bytes> ReadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "cannot open " + path);
    return std::nullopt;
  }
  // The extra parentheses around the first iterator are needed: without them C++ would read this
  // line as a function declaration.
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    SetError(error, "cannot read " + path);
    return std::nullopt;
  }
  return out;
}

// A reader of the target sees the old content until the rename, and a failed write leaves the old
// file in place.
bool WriteFileAtomic(const std::string& path, const Bytes& bytes, std::string* error) {
  fs::path target(path);
  fs::path tmp = target;
  // Appends to the full name, "x.kpak" to "x.kpak.tmp", so the temporary file sits beside the
  // target and the rename stays within one folder. BuildFileListJson skips names with this ending.
  tmp += ".tmp";
  {
    // The stream lives in its own block so that it is closed before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return SetError(error, "cannot write " + tmp.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows up in the check that follows.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return SetError(error, "cannot write " + tmp.string());
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return SetError(error, "cannot replace " + path);
  }
  return true;
}

// Works in two passes over the assets: the first checks names and builds the index, the second
// pairs the bytes with the same entry names. The position i links the two, so both loops must keep
// the same order and the same name format.
std::optional<Bytes> BuildPackage(const PackageSpec& contents, uint64_t filler, std::string* error,
                                  const Progress& progress) {
  // One of the permitted entries is taken by the index itself.
  if (contents.assets.size() > engine::Package::kMaxEntries - 1) {
    SetError(error, "too many assets");
    return std::nullopt;
  }
  // The key is name plus kind, so "Boss01" may appear once as Data and once as Texture, but not
  // twice as Data.
  std::set<std::pair<std::string, int>> seen;
  json index;
  index["format"] = 1;
  if (!contents.dependencies.empty()) index["dependencies"] = contents.dependencies;
  json list = json::array();
  for (size_t i = 0; i < contents.assets.size(); ++i) {
    const auto& a = contents.assets[i];
    if (a.name.empty() || a.name.size() > engine::Package::kMaxNameLength || a.name.find('\0') != std::string::npos) {
      SetError(error, "asset " + std::to_string(i) + " has an empty or overlong name");
      return std::nullopt;
    }
    if (!seen.insert({a.name, static_cast<int>(a.kind)}).second) {
      SetError(error, "asset " + a.name + " of type " + engine::AssetKindName(a.kind) + " appears twice");
      return std::nullopt;
    }
    char entry[32];
    // Entries are named by position, so asset 12 is stored as "a/000012". The real name appears
    // only in the index, which keeps slashes or odd characters in asset names out of the ZIP
    // paths.
    std::snprintf(entry, sizeof entry, "a/%06zu", i);
    list.push_back({{"name", a.name}, {"type", engine::AssetKindName(a.kind)}, {"entry", entry}});
  }
  index["assets"] = std::move(list);
  std::string indexText = index.dump();
  std::vector<std::pair<std::string, Bytes>> entries;
  entries.reserve(contents.assets.size() + 1);
  // The index goes in first, ahead of the assets. BuildRawArchive relies on this when it leaves
  // entry 0 out of its progress calls.
  entries.emplace_back(engine::Package::kIndexEntry, Bytes(indexText.begin(), indexText.end()));
  for (size_t i = 0; i < contents.assets.size(); ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "a/%06zu", i);
    entries.emplace_back(entry, contents.assets[i].bytes);
  }
  Progress assetsProgress;
  // The archive counts the index as an entry, so one is taken off both numbers. With 1000 assets
  // there are 1001 entries, and the raw report (501, 1001) reaches the caller as (500, 1000).
  if (progress)
    assetsProgress = [&](size_t done, size_t total) { progress(done > 0 ? done - 1 : 0, total - 1); };
  return BuildRawArchive(entries, filler, error, assetsProgress);
}

// Builds the ZIP in a growable libzip memory source, reads it back and puts the filler in front.
// Most of the care here is about who owns which libzip object at each exit.
std::optional<Bytes> BuildRawArchive(const std::vector<std::pair<std::string, Bytes>>& entries, uint64_t filler,
                                     std::string* error, const Progress& progress) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  if (!buffer) {
    SetError(error, std::string("libzip: ") + zip_error_strerror(&zerr));
    zip_error_fini(&zerr);
    return std::nullopt;
  }
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerr);
  if (!za) {
    SetError(error, std::string("libzip: ") + zip_error_strerror(&zerr));
    zip_error_fini(&zerr);
    // zip_open_from_source takes over the source only when it succeeds, so on this path it still
    // has to be freed here.
    zip_source_free(buffer);
    return std::nullopt;
  }
  zip_error_fini(&zerr);
  // Adds a second reference, since zip_close gives up the archive's own. From here on each exit
  // must call zip_source_free(buffer) once.
  zip_source_keep(buffer);  // read the archive back after zip_close

  bool ok = true;
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const auto& [entryName, data] = entries[i];
    // libzip reads the data at zip_close; `entries` outlives that call.
    zip_source_t* s = zip_source_buffer(za, data.empty() ? nullptr : data.data(), data.size(), 0);
    // Without an overwrite flag libzip refuses a second entry of the same name, so duplicates in
    // `entries` make the whole build fail.
    zip_int64_t idx = s ? zip_file_add(za, entryName.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // The archive owns s only after a successful add; a refused one must be freed here.
      if (s) zip_source_free(s);
      ok = false;
      break;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), 315532800, 0);  // fixed: reproducible packages
    // Reports at each 500th index and at the last entry. With 1201 entries the calls come at i =
    // 500, 1000 and 1200, with counts 501, 1001 and 1201. If the last index is also a multiple of
    // 500, there is still one call.
    if (progress && i > 0 && (i % 500 == 0 || i + 1 == entries.size())) progress(i + 1, entries.size());
  }
  // zip_close is tried only if all entries were added. When it fails, the archive stays open and
  // must be discarded.
  if (!ok || zip_close(za) != 0) {
    // The message belongs to za, so it has to be copied before zip_discard frees it.
    SetError(error, std::string("libzip: ") + zip_strerror(za));
    zip_discard(za);
    zip_source_free(buffer);
    return std::nullopt;
  }
  // The source holds the finished archive only after zip_close, so this read cannot move up.
  auto archive = SourceBytes(buffer, error);
  zip_source_free(buffer);
  if (!archive) return std::nullopt;
  // A filler of 16 and an archive of 300 bytes give 316 bytes, with the ZIP starting at byte 16.
  // Offsets inside the ZIP count from its own start, so a reader must be given the filler.
  Bytes out(static_cast<size_t>(filler), 0);
  out.insert(out.end(), archive->begin(), archive->end());
  return out;
}

// The filler is fixed by the target name at this moment. Renaming the file later can make
// FillerFor return another offset than the one stored.
bool WritePackage(const std::string& outPath, const PackageSpec& contents, std::string* error, const Progress& progress) {
  auto bytes = BuildPackage(contents, FillerFor(FileNameOf(outPath)), error, progress);
  if (!bytes) return false;
  return WriteFileAtomic(outPath, *bytes, error);
}

// Takes one of two ways: the descriptor's list of files, or a walk over the whole folder. A
// kpak.json that names only dependencies still leads to the walk.
bool CollectFolder(const std::string& dir, PackageSpec& out, std::string* error) {
  std::error_code ec;
  // Resolves links and ".." in the root, because Inside compares it with asset paths resolved in
  // the same manner.
  fs::path root = fs::weakly_canonical(fs::path(dir), ec);
  if (ec || !fs::is_directory(root, ec)) return SetError(error, "not a folder: " + dir);
  // Drops whatever the caller had in out. After a failure it may hold part of the assets.
  out = PackageSpec{};
  json desc;
  fs::path descPath = root / "kpak.json";
  bool haveDesc = fs::is_regular_file(descPath, ec);
  if (haveDesc) {
    auto text = ReadFile(descPath.string(), error);
    if (!text) return false;
    desc = json::parse(text->begin(), text->end(), nullptr, false);
    if (desc.is_discarded() || !desc.is_object()) return SetError(error, "kpak.json is not a JSON object");
    if (auto d = desc.find("dependencies"); d != desc.end()) {
      if (!d->is_array()) return SetError(error, "kpak.json: dependencies must be a list of names");
      for (auto& n : *d) {
        if (!n.is_string()) return SetError(error, "kpak.json: dependencies must be a list of names");
        out.dependencies.push_back(n.get<std::string>());
      }
    }
  }
  auto addFile = [&](const fs::path& full, const fs::path& rel, std::optional<std::string> name,
                     std::optional<engine::AssetKind> kind) -> bool {
    AssetSource a;
    // The kind must be settled before the name, since DefaultName depends on it.
    // "data/Boss01.json" is named "Boss01", but with "type" set to text it becomes "Boss01.json".
    a.kind = kind ? *kind : KindOf(rel);
    a.name = name ? *name : DefaultName(rel, a.kind);
    auto bytes = ReadFile(full.string(), error);
    if (!bytes) return false;
    a.bytes = std::move(*bytes);
    out.assets.push_back(std::move(a));
    return true;
  };
  // Here the descriptor's order is kept and unlisted files are left out. An empty list is valid
  // and gives a package without assets.
  if (haveDesc && desc.contains("assets")) {
    const auto& assets = desc["assets"];
    if (!assets.is_array()) return SetError(error, "kpak.json: assets must be a list");
    for (auto& a : assets) {
      if (!a.is_object() || !a.contains("file") || !a["file"].is_string())
        return SetError(error, "kpak.json: every asset needs a \"file\"");
      fs::path rel(a["file"].get<std::string>());
      if (rel.is_absolute()) return SetError(error, "kpak.json: asset file must be relative: " + rel.string());
      // Resolving comes before the Inside test, so that "a/../../x" or a link leading out of the
      // folder is judged by where it really ends.
      fs::path full = fs::weakly_canonical(root / rel, ec);
      if (ec || !Inside(root, full)) return SetError(error, "kpak.json: asset file outside the folder: " + rel.string());
      if (!fs::is_regular_file(full, ec)) return SetError(error, "kpak.json: no such file: " + rel.string());
      std::optional<std::string> name;
      if (a.contains("name")) {
        if (!a["name"].is_string()) return SetError(error, "kpak.json: asset name must be a text");
        name = a["name"].get<std::string>();
      }
      std::optional<engine::AssetKind> kind;
      if (a.contains("type")) {
        if (!a["type"].is_string()) return SetError(error, "kpak.json: asset type must be a text");
        kind = engine::AssetKindFromName(a["type"].get<std::string>());
        if (!kind) return SetError(error, "kpak.json: unknown asset type " + a["type"].get<std::string>());
      }
      // Uses the resolved path, so for a linked file the default kind and name come from the
      // link's target.
      if (!addFile(full, fs::relative(full, root, ec), name, kind)) return false;
    }
    return true;
  }
  std::vector<fs::path> files;
  // The error_code forms keep the walk from throwing on a folder that cannot be opened; the error
  // ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;  // symbolic links to folders are not followed
    fs::path rel = fs::relative(it->path(), root, ec);
    // Compares the whole relative path, so only the root's descriptor is skipped. A kpak.json in a
    // subfolder is packed as an ordinary asset.
    if (rel == "kpak.json") continue;
    files.push_back(rel);
  }
  if (ec) return SetError(error, "cannot list " + dir + ": " + ec.message());
  // Directory order is unspecified. Sorting gives the same entry numbers, and so the same package,
  // for the same files.
  std::sort(files.begin(), files.end());
  for (auto& rel : files)
    if (!addFile(root / rel, rel, std::nullopt, std::nullopt)) return false;
  return true;
}

// Nothing is written unless the whole folder was collected first.
bool PackFolder(const std::string& dir, const std::string& outPath, std::string* error, const Progress& progress) {
  PackageSpec contents;
  if (!CollectFolder(dir, contents, error)) return false;
  return WritePackage(outPath, contents, error, progress);
}

// Runs one depth-first walk per package and keeps the input order. With a needing b and c, and
// both of these needing d, the list for a is d, b, c. direct and full must be different vectors,
// because full is cleared before direct is read.
bool ResolveDependencies(const std::vector<ManifestEntry>& direct, std::vector<ManifestEntry>& full,
                         std::string* error) {
  // Maps a name to its index in direct. Two entries with one name would make the lookup ambiguous,
  // so they are refused.
  std::map<std::string, size_t> at;
  for (size_t i = 0; i < direct.size(); ++i)
    if (!at.emplace(direct[i].name, i).second) return SetError(error, "package listed twice: " + direct[i].name);
  full.clear();
  for (auto& e : direct) {
    ManifestEntry out{e.name, {}};
    // Starts empty for each package, so a shared dependency appears once per list but may appear
    // in many lists.
    std::set<std::string> added;
    std::vector<std::string> path{e.name};  // the current walk, for cycle detection
    std::function<bool(const ManifestEntry&)> walk = [&](const ManifestEntry& node) -> bool {
      for (auto& d : node.dependencies) {
        // Must come before the `added` test. Packages on the current path, apart from the start,
        // are already in `added`, so a cycle b, c, b would otherwise be skipped without an error.
        if (std::find(path.begin(), path.end(), d) != path.end())
          return SetError(error, "dependency cycle through " + d);
        auto it = at.find(d);
        if (it == at.end()) return SetError(error, node.name + " depends on an unknown package " + d);
        if (!added.insert(d).second) continue;
        // Pushed for the time of the recursive call only. If the name stayed on the path, a
        // sibling needing the same package would be reported as a cycle.
        path.push_back(d);
        if (!walk(direct[it->second])) return false;
        path.pop_back();
        out.dependencies.push_back(d);  // dependencies before the packages that need them
      }
      return true;
    };
    if (!walk(e)) return false;
    full.push_back(std::move(out));
  }
  return true;
}

bool WriteManifest(const std::string& outPath, const std::vector<ManifestEntry>& full, std::string* error) {
  json doc;
  json list = json::array();
  for (auto& e : full) list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
  doc["packages"] = std::move(list);
  std::string text = doc.dump(1);
  PackageSpec contents;
  // This package declares no dependencies of its own, so its index has no such key. The lists are
  // inside the asset's JSON.
  contents.assets.push_back({engine::ManifestAsset::kAssetName, engine::AssetKind::Manifest, Bytes(text.begin(), text.end())});
  return WritePackage(outPath, contents, error);
}

// Dependencies must be files of the same folder; a name that is not there makes
// ResolveDependencies fail and no manifest is written.
bool ManifestFromFolder(const std::string& dir, const std::string& outPath, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return SetError(error, "not a folder: " + dir);
  std::string outName = FileNameOf(outPath);
  fs::path outCanon = fs::weakly_canonical(outPath, ec);
  std::vector<std::string> names;
  for (auto& it : fs::directory_iterator(dir, ec)) {
    if (!it.is_regular_file()) continue;
    std::string n = it.path().filename().string();
    if (n.size() < 5 || n.substr(n.size() - 5) != ".kpak") continue;
    // A manifest from an earlier run may lie in the same folder. Comparing resolved paths finds it
    // even if outPath is spelled differently.
    if (fs::weakly_canonical(it.path(), ec) == outCanon) continue;
    names.push_back(n);
  }
  if (ec) return SetError(error, "cannot list " + dir);
  std::sort(names.begin(), names.end());
  std::vector<ManifestEntry> direct;
  for (auto& n : names) {
    // Opens each package to read the dependencies in its index. One unreadable file fails the
    // whole run, so a manifest with gaps is not written.
    auto p = engine::Package::Open((fs::path(dir) / n).string(), FillerFor(n));
    if (!p) return SetError(error, "not a readable package: " + n);
    direct.push_back({n, p->declaredDependencies()});
  }
  std::vector<ManifestEntry> full;
  if (!ResolveDependencies(direct, full, error)) return false;
  return WriteManifest(outPath, full, error);
}

std::optional<std::string> BuildFileListJson(const std::string& dir, const FileListOptions& options,
                                             const std::string& excludeName, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    SetError(error, "not a folder: " + dir);
    return std::nullopt;
  }
  std::vector<fs::path> files;
  for (auto& it : fs::directory_iterator(dir, ec)) {
    if (!it.is_regular_file()) continue;
    std::string n = it.path().filename().string();
    // The list's standard name is skipped even if the output goes elsewhere, and ".tmp" covers
    // files left behind by an interrupted WriteFileAtomic.
    if (n == excludeName || n == "UpdateFile.kpak" || n.ends_with(".tmp")) continue;
    files.push_back(it.path());
  }
  if (ec) {
    SetError(error, "cannot list " + dir);
    return std::nullopt;
  }
  std::sort(files.begin(), files.end());
  json list = json::array();
  for (auto& f : files) {
    std::string n = f.filename().string();
    auto size = fs::file_size(f, ec);
    // FileBytes is written as a 32-bit number, so the largest accepted size is 4294967295 bytes.
    if (ec || size > UINT32_MAX) {
      SetError(error, "cannot size " + n + " (or larger than 4 GiB)");
      return std::nullopt;
    }
    // Versions and flags are looked up by bare file name. A file without an entry gets the default
    // version and flag 0; entries for files not in the folder have no effect.
    auto v = options.versions.find(n);
    auto fl = options.flags.find(n);
    json rec;
    rec["Version"] = v == options.versions.end() ? options.defaultVersion : v->second;
    rec["Name"] = n;
    rec["MD5Code"] = VelHelper::Helper::GetFileMD5(f.string());
    rec["FileBytes"] = static_cast<uint32_t>(size);
    rec["mustDownMe"] = 0;
    rec["PackageOrder"] = 0;
    rec["Flag"] = fl == options.flags.end() ? 0 : fl->second;
    rec["call_first_time"] = 0;
    rec["call_total_count"] = 0;
    rec["call_level"] = 0;
    list.push_back(std::move(rec));
  }
  json doc;
  doc["AssetList"] = std::move(list);
  return doc.dump();
}

bool WriteFileList(const std::string& dir, const std::string& outPath, const FileListOptions& options,
                   std::string* error) {
  std::error_code ec;
  std::string exclude;
  fs::path outCanon = fs::weakly_canonical(outPath, ec);
  // The name is excluded only when the output goes into dir itself. Otherwise a file there that
  // merely shares the name still gets its record.
  if (!ec && fs::weakly_canonical(outCanon.parent_path(), ec) == fs::weakly_canonical(dir, ec))
    exclude = outCanon.filename().string();
  auto text = BuildFileListJson(dir, options, exclude, error);
  if (!text) return false;
  auto cipher = Encrypt(Bytes(text->begin(), text->end()), error);
  if (!cipher) return false;
  return WriteFileAtomic(outPath, *cipher, error);
}

// Any status other than Ok is reported as an unavailable cipher.
std::optional<Bytes> Encrypt(const Bytes& plain, std::string* error) {
  Bytes out;
  if (VelHelper::Helper::TryEncryptDES(plain, out) != VelHelper::CipherStatus::Ok) {
    SetError(error, "the DES cipher is unavailable");
    return std::nullopt;
  }
  return out;
}

// Keeps two causes apart: a cipher that cannot run, and input that is not valid ciphertext.
std::optional<Bytes> Decrypt(const Bytes& cipher, std::string* error) {
  Bytes out;
  auto st = VelHelper::Helper::TryDecryptDES(cipher, out);
  if (st != VelHelper::CipherStatus::Ok) {
    SetError(error, st == VelHelper::CipherStatus::Unavailable ? "the DES cipher is unavailable"
                                                                : "not an enciphered file (bad length or padding)");
    return std::nullopt;
  }
  return out;
}

// The input is read completely and closed before anything is written, so in and out may be the
// same path.
bool EncryptFile(const std::string& in, const std::string& out, std::string* error) {
  auto plain = ReadFile(in, error);
  if (!plain) return false;
  auto c = Encrypt(*plain, error);
  return c && WriteFileAtomic(out, *c, error);
}

// If deciphering fails, WriteFileAtomic is not called and an existing output file stays as it was.
bool DecryptFile(const std::string& in, const std::string& out, std::string* error) {
  auto cipher = ReadFile(in, error);
  if (!cipher) return false;
  auto p = Decrypt(*cipher, error);
  return p && WriteFileAtomic(out, *p, error);
}

}  // namespace kpak
