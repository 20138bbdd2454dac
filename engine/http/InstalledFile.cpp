/*
 * Turns a URL or path into a local path, resolves links and dot segments, and reads the bytes only
 * when the result lies under one of two root folders. Decoding comes before resolving, and
 * resolving before the folder test, so an escaped ".." is judged by where it leads. A failure
 * gives nullopt, while an empty file gives an empty vector.
 */
#include "engine/http/InstalledFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/Application.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Percent-decoding of a file URL's path (%20 and friends); a bad escape is kept as it stands.
std::string DecodePercent(const std::string& s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]);
      int lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return {};  // an embedded NUL never names a file
        out.push_back(c);
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Compares whole path components, so with the root /app/data the file /app/data2/x is outside. The
// file must already be canonical. An empty root is refused, since without components it would
// match everything.
bool Inside(const fs::path& file, const std::string& rootText) {
  if (rootText.empty()) return false;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::path(rootText), ec);
  if (ec) return false;
  auto r = root.begin(), f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // trailing separator
    if (f == file.end() || *r != *f) return false;
  }
  return true;
}

}  // namespace

std::string InstalledFilePath(const std::string& urlOrPath) {
  static constexpr char kScheme[] = "file://";
  if (urlOrPath.rfind(kScheme, 0) == 0) {
    std::string rest = urlOrPath.substr(sizeof(kScheme) - 1);
    // "file://localhost/x" and "file:///x" both name /x.
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return {};
    // The query is cut before decoding, so an escaped %3F stays part of the file name.
    size_t q = rest.find_first_of("?#");
    if (q != std::string::npos) rest.resize(q);
    return DecodePercent(rest);
  }
  if (urlOrPath.find("://") != std::string::npos) return {};
  return urlOrPath;
}

std::optional<std::vector<uint8_t>> ReadInstalledFile(const std::string& urlOrPath) {
  std::string path = InstalledFilePath(urlOrPath);
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path file = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return std::nullopt;
  if (!Inside(file, Application::dataPath()) && !Inside(file, Application::streamingAssetsPath())) return std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes;
  // The size only reserves space; if it cannot be had, the loop still reads to the end.
  auto size = fs::file_size(file, ec);
  if (!ec) bytes.reserve(static_cast<size_t>(size));
  char buf[65536];
  while (in) {
    // The last read usually comes up short and sets the fail bit, yet gcount still counts its
    // bytes: 70000 bytes arrive as 65536 and 4464.
    in.read(buf, sizeof(buf));
    std::streamsize n = in.gcount();
    if (n > 0) bytes.insert(bytes.end(), buf, buf + n);
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace engine
