/*
 * Loads whole files, archive URLs or byte arrays as text and writes enciphered files. A load by
 * path goes through ReadBytes, then Helper::DecryptDES if asked, then DecodeText, and ends in a
 * shared MyTextReader holding the text and a read position. The string forms build such a reader
 * and drain it. The archive reader is shared state behind a mutex, and the reset hook at the end
 * clears it.
 */
#include "content/MyFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "core/Helper.h"
#include "core/LOG.h"
#include "engine/ResetHooks.h"

namespace VelHelper {

namespace {

std::mutex g_reader_mutex;
MyFile::UrlReader g_url_reader;

std::string Utf16Bytes(const uint8_t* p, size_t n, bool bigEndian) {
  std::u16string u;
  u.reserve(n / 2);
  // The bound i + 1 < n drops an odd last byte, so 5 bytes give two units. Little endian 41 00
  // becomes (0x00 << 8) | 0x41 = 0x0041.
  for (size_t i = 0; i + 1 < n; i += 2)
    u.push_back(bigEndian ? static_cast<char16_t>((p[i] << 8) | p[i + 1]) : static_cast<char16_t>((p[i + 1] << 8) | p[i]));
  return Utf16ToUtf8(u);
}

}  // namespace

std::string MyTextReader::ReadToEnd() {
  std::string rest = text_.substr(pos_);
  pos_ = text_.size();
  return rest;
}

std::optional<std::string> MyTextReader::ReadLine() {
  // A final line break adds no empty line: "a\n" gives "a", then nullopt, while "a\n\nb" gives
  // "a", "" and "b".
  if (pos_ >= text_.size()) return std::nullopt;
  size_t end = text_.find_first_of("\r\n", pos_);
  if (end == std::string::npos) {
    std::string line = text_.substr(pos_);
    pos_ = text_.size();
    return line;
  }
  std::string line = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  // Counts "\r\n" as one break; without this step an empty line would follow each such line.
  if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return line;
}

// The cast keeps byte 0xFF at 255; as a signed char it would look like the end marker -1.
int MyTextReader::Peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

void MyFile::SetUrlReader(UrlReader reader) {
  std::lock_guard<std::mutex> lock(g_reader_mutex);
  g_url_reader = std::move(reader);
}

std::string MyFile::DecodeText(const Bytes& bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return std::string(p + 3, p + n);
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return Utf16Bytes(p + 2, n - 2, false);
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return Utf16Bytes(p + 2, n - 2, true);
  return std::string(p, p + n);
}

std::optional<MyFile::Bytes> MyFile::ReadBytes(const std::string& path) {
  // This branch returns a value even on an error, so LoadFile then gives a reader, over empty text
  // if no bytes came, and not null.
  if (path.find("://") != std::string::npos) {
    UrlReader reader;
    {
      // Copies the reader under the lock and calls it after release, so a slow read does not block
      // SetUrlReader.
      std::lock_guard<std::mutex> lock(g_reader_mutex);
      reader = g_url_reader;
    }
    Bytes body;
    std::string error;
    if (reader) reader(path, body, error);
    else error = "no archive reader";
    if (!error.empty() && LOG::UseError()) LOG::LogError(path + " : " + error);
    return body;  // the received bytes are used in any case
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (LOG::UseError()) LOG::LogError("File does not exist : " + path);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  Bytes data;
  if (in) {
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size >= 0) {
      data.resize(static_cast<size_t>(size));
      if (size > 0) in.read(reinterpret_cast<char*>(data.data()), size);
    }
  }
  // Catches a failed open, a failed seek and a short read alike, so partly filled data is not
  // returned.
  if (!in) {
    if (LOG::UseError()) {
      LOG::LogError("load " + path + " error.");
      LOG::LogError("IOException");
      LOG::LogError("read failed");
    }
    return std::nullopt;
  }
  return data;
}

std::shared_ptr<MyTextReader> MyFile::LoadFile(const Bytes& bytes, bool isEncryption) {
  // Deciphering must come first, because DecodeText looks for the byte-order mark in the plain
  // bytes.
  return std::make_shared<MyTextReader>(DecodeText(isEncryption ? Helper::DecryptDES(bytes) : bytes));
}

std::shared_ptr<MyTextReader> MyFile::LoadFile(const std::string& path, bool isEncryption) {
  std::optional<Bytes> data = ReadBytes(path);
  if (!data) return nullptr;
  return LoadFile(*data, isEncryption);
}

std::string MyFile::LoadFileString(const std::string& path, bool isEncryption) {
  auto reader = LoadFile(path, isEncryption);
  return reader ? reader->ReadToEnd() : std::string();
}

std::string MyFile::LoadFileString(const Bytes& bytes, bool isEncryption) {
  return LoadFile(bytes, isEncryption)->ReadToEnd();
}

void MyFile::SaveFileEncryption(const Bytes& data, const std::string& path) {
  Bytes enc;
  if (Helper::TryEncryptDES(data, enc) != CipherStatus::Ok) {
    LOG::LogError("SaveFileEncryption: encryption failed for " + path);
    return;
  }
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(enc.data()), static_cast<std::streamsize>(enc.size()));
    // Pushes buffered bytes out now, so that a late write error shows in the stream state before
    // the rename replaces the old file.
    out.flush();
    if (!out) {
      LOG::LogError("SaveFileEncryption: cannot write " + path);
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    // Logged before the clean-up, because remove overwrites ec.
    LOG::LogError("SaveFileEncryption: cannot write " + path + " : " + ec.message());
    std::filesystem::remove(tmp, ec);
  }
}

}  // namespace VelHelper

namespace {
// Archive URLs read by the default reader.
const engine::ResetHook kResetContentFileReader(engine::ResetLayer::Services, "content.file-reader", [] {
  VelHelper::MyFile::SetUrlReader(nullptr);
});
}  // namespace
