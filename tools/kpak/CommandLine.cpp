// The `kpak` command line.
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Package.h"
#include "tools/kpak/Packer.h"

namespace kpak {

namespace {

// Parse fills this for RunCommandLine. When error is not empty, parsing stopped early and the
// other two fields hold just what came before the bad word.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "-o" -> value, "--version" -> value
  std::string error;
};

// Options that take a value; anything else starting with '-' is unknown.
bool TakesValue(const std::string& o) {
  return o == "-o" || o == "--version" || o == "--versions" || o == "--flags" || o == "--offset";
}

// Walks the words from index `from`, so the caller can skip the command word. {"pack", "dir",
// "-o", "x.kpak"} with from = 1 gives positional {"dir"} and options {"-o": "x.kpak"}. The first
// bad option ends the walk.
Args Parse(const std::vector<std::string>& args, size_t from) {
  Args a;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A lone "-" has size 1 and so counts as a positional word, not as an option.
    if (s.size() > 1 && s[0] == '-') {
      if (!TakesValue(s)) {
        a.error = "unknown option " + s;
        return a;
      }
      if (i + 1 >= args.size()) {
        a.error = "option " + s + " needs a value";
        return a;
      }
      // The pre-increment consumes the value so the loop does not see it again. The value is taken
      // as it stands, even with a leading '-': "--offset -5" gets past here and is refused later
      // by the range check. A repeated option keeps its last value.
      a.options[s] = args[++i];
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Accepts a number only when it uses up the whole text: "12x" stops with used = 2 against size 3
// and yields nullopt. stoll throws on empty, non-numeric and overflowing text, and the catch turns
// that into nullopt too.
std::optional<long long> ToInt(const std::string& s) {
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// {"name": number, ...} from a JSON file.
bool ReadNumberMap(const std::string& path, std::map<std::string, long long>& out, long long lo, long long hi,
                   std::string& err) {
  std::string e;
  auto bytes = ReadFile(path, &e);
  if (!bytes) return err = e, false;
  // The last argument turns exceptions off, so malformed JSON comes back as a discarded value,
  // tested on the next line.
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return err = path + " is not a JSON object", false;
  for (auto& [k, v] : doc.items()) {
    // The bounds are inclusive. The type test comes first because it refuses texts, fractions and
    // nulls before get() converts them. On a bad value, out keeps the entries copied so far, so
    // callers must drop it on false.
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi)
      return err = path + ": value of " + k + " out of range", false;
    out[k] = v.get<long long>();
  }
  return true;
}

}  // namespace

// The figures in this text, such as the 500-asset step and the exit codes, repeat values set in
// BuildRawArchive and RunCommandLine. Change both places together.
std::string HelpText() {
  return R"(kpak: the content packer

Usage:
  kpak pack DIR -o FILE
      Packs the files of DIR into the content package FILE (stored ZIP entries after the
      filler bytes derived from FILE's name). Asset kinds come from the first folder level
      (text/ data/ templates/ textures/ atlases/ materials/ audio/ meshes/ scenes/ animators/
      fonts/ navmeshes/) or the extension (.png, .json, .ttf/.otf, .navmesh, .gltf/.glb, else text), or
      from a descriptor DIR/kpak.json:
        {"dependencies": ["ma.common.kpak"],
         "assets": [{"file": "a/b.json", "name": "B", "type": "template"}]}
      Text assets are named by their file name, the others by the name without extension.
      Long packs print a progress line every 500 assets.
  kpak manifest DIR -o FILE
      Writes the manifest package FILE (for example android.kpak): every *.kpak of DIR in
      name order with its full dependency list, from the dependencies each package declares.
  kpak filelist DIR -o FILE [--version N] [--versions V.json] [--flags F.json]
      Writes the enciphered content file list (UpdateFile.kpak): one record per file of DIR
      with Version (N, default 1, or per file from V.json {"name": version}), Name, MD5Code,
      FileBytes and Flag (0, or per file from F.json {"name": flag}; non-zero = background).
  kpak encrypt IN -o OUT
      Enciphers a configuration file (BaseConfig.kpak, AppConfig.kpak, ...) with the
      client's DES settings.
  kpak decrypt IN -o OUT
      Deciphers such a file.
  kpak list FILE [--offset N]
      Lists the assets of a package (kind, size, name); the filler comes from FILE's name
      unless --offset is given.
  kpak --help
      This text.

Exit status: 0 on success, 1 on a failed command, 2 on a usage error.
)";
}

// Parses the words once, then runs the branch whose name matches. Each branch checks its operands
// before it touches a file, so a missing operand gives 2 and a failed operation gives 1. Text is
// appended to out and err; neither is cleared here.
int RunCommandLine(const std::vector<std::string>& args, std::string& out, std::string& err,
                   const std::function<void(const std::string&)>& progressLine) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    out += HelpText();
    // Help that was asked for is a success, but a call with no words prints the same text and
    // counts as a usage error.
    return args.empty() ? 2 : 0;
  }
  const std::string& cmd = args[0];
  Args a = Parse(args, 1);
  auto usage = [&](const std::string& why) {
    err += "kpak " + cmd + ": " + why + " (see kpak --help)\n";
    return 2;
  };
  if (!a.error.empty()) return usage(a.error);
  auto failed = [&](const std::string& why) {
    err += "kpak " + cmd + ": " + why + "\n";
    return 1;
  };
  // Null means that -o was not given. The pointer refers into a.options, which stays unchanged
  // after parsing, so the branches may call this again and dereference it once their first check
  // has passed.
  auto needOut = [&]() -> const std::string* {
    auto it = a.options.find("-o");
    return it == a.options.end() ? nullptr : &it->second;
  };
  std::string e;

  if (cmd == "pack") {
    if (a.positional.size() != 1 || !needOut()) return usage("needs DIR and -o FILE");
    auto progress = [&](size_t done, size_t total) {
      // The packer also reports its last asset, so without this test a pack of 12 assets would
      // print "12/12".
      if (total < 500) return;
      std::string line = "kpak pack: " + std::to_string(done) + "/" + std::to_string(total) + " assets\n";
      if (progressLine) progressLine(line);
      else err += line;
    };
    PackageSpec contents;
    // CollectFolder and WritePackage are called here one by one, not through PackFolder, because
    // the closing message needs the asset count.
    if (!CollectFolder(a.positional[0], contents, &e)) return failed(e);
    if (!WritePackage(*needOut(), contents, &e, progress)) return failed(e);
    out += "packed " + std::to_string(contents.assets.size()) + " assets into " + *needOut() + "\n";
    return 0;
  }
  if (cmd == "manifest") {
    if (a.positional.size() != 1 || !needOut()) return usage("needs DIR and -o FILE");
    if (!ManifestFromFolder(a.positional[0], *needOut(), &e)) return failed(e);
    out += "wrote manifest " + *needOut() + "\n";
    return 0;
  }
  if (cmd == "filelist") {
    if (a.positional.size() != 1 || !needOut()) return usage("needs DIR and -o FILE");
    FileListOptions o;
    if (auto it = a.options.find("--version"); it != a.options.end()) {
      auto v = ToInt(it->second);
      // The range is checked while the number is still a long long; the cast to int below would
      // otherwise change large values.
      if (!v || *v < 0 || *v > INT32_MAX) return usage("--version needs a whole number");
      o.defaultVersion = static_cast<int>(*v);
    }
    std::map<std::string, long long> numbers;
    if (auto it = a.options.find("--versions"); it != a.options.end()) {
      if (!ReadNumberMap(it->second, numbers, 0, INT32_MAX, e)) return failed(e);
      for (auto& [k, v] : numbers) o.versions[k] = static_cast<int>(v);
    }
    // The same map serves both files. Without this clear, the version numbers would be copied into
    // the flags as well.
    numbers.clear();
    if (auto it = a.options.find("--flags"); it != a.options.end()) {
      // The upper bound is 255 because a flag is stored as uint8_t.
      if (!ReadNumberMap(it->second, numbers, 0, 255, e)) return failed(e);
      for (auto& [k, v] : numbers) o.flags[k] = static_cast<uint8_t>(v);
    }
    if (!WriteFileList(a.positional[0], *needOut(), o, &e)) return failed(e);
    out += "wrote file list " + *needOut() + "\n";
    return 0;
  }
  if (cmd == "encrypt" || cmd == "decrypt") {
    if (a.positional.size() != 1 || !needOut()) return usage("needs IN and -o OUT");
    bool ok = cmd == "encrypt" ? EncryptFile(a.positional[0], *needOut(), &e)
                               : DecryptFile(a.positional[0], *needOut(), &e);
    if (!ok) return failed(e);
    out += "wrote " + *needOut() + "\n";
    return 0;
  }
  if (cmd == "list") {
    if (a.positional.size() != 1) return usage("needs FILE");
    const std::string& file = a.positional[0];
    // The filler depends on the bare file name, so the folder part is cut off first. A package
    // that was renamed after packing may need --offset, which replaces this value.
    uint64_t offset = FillerFor(std::filesystem::path(file).filename().string());
    if (auto it = a.options.find("--offset"); it != a.options.end()) {
      auto v = ToInt(it->second);
      if (!v || *v < 0) return usage("--offset needs a whole number");
      offset = static_cast<uint64_t>(*v);
    }
    // Must exist before Open runs, so that messages logged during the call can be collected. The
    // last one becomes the reason shown; if none was logged, the general "cannot open" text stays.
    engine::LogCapture capture;
    auto p = engine::Package::Open(file, offset);
    if (!p) {
      std::string why = "cannot open " + file;
      for (auto& l : capture.Entries()) why = l.message;
      return failed(why);
    }
    // One line per asset, with tabs between kind, size and name: a 120-byte asset gives the kind
    // name, then 120, then its name.
    for (auto& entry : p->entries())
      out += std::string(engine::AssetKindName(entry.kind)) + "\t" + std::to_string(entry.size) + "\t" + entry.name + "\n";
    if (!p->declaredDependencies().empty()) {
      out += "dependencies:";
      for (auto& d : p->declaredDependencies()) out += " " + d;
      out += "\n";
    }
    return 0;
  }
  // Reached only after option parsing, so an unknown command with an unknown option reports the
  // option first.
  return usage("unknown command");
}

}  // namespace kpak
