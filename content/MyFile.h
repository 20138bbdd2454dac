// MyFile: whole-file reads of installed files, archive URLs and byte arrays, with optional
// decipherment (the configuration-file cipher of Helper), and the enciphered write.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelHelper {

// A text reader over decoded text (UTF-8; a UTF-16 byte-order mark is converted).
class MyTextReader {
 public:
  explicit MyTextReader(std::string text) : text_(std::move(text)) {}
  // The rest of the text from the current position.
  std::string ReadToEnd();
  // The next line without its line break; nullopt at the end.
  std::optional<std::string> ReadLine();
  // The next byte, or -1 at the end.
  int Peek() const;
  void Close() { pos_ = text_.size(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  size_t pos_ = 0;
};

class MyFile {
 public:
  using Bytes = std::vector<uint8_t>;

  // A path containing "://" is read through the blocking archive reader; any other path from the
  // file system. Null when the file cannot be read (logged while error logging is on).
  static std::shared_ptr<MyTextReader> LoadFile(const std::string& path, bool isEncryption);
  static std::shared_ptr<MyTextReader> LoadFile(const Bytes& bytes, bool isEncryption);
  // The whole text, or "" when it cannot be read.
  static std::string LoadFileString(const std::string& path, bool isEncryption);
  static std::string LoadFileString(const Bytes& bytes, bool isEncryption);
  // Enciphers and writes the bytes to the path (through a temporary file renamed over it).
  // A failure is logged; nothing is raised.
  static void SaveFileEncryption(const Bytes& data, const std::string& path);

  // Raw bytes of a path by the same rules (no decipherment); nullopt when it cannot be read.
  static std::optional<Bytes> ReadBytes(const std::string& path);
  // Decodes bytes as text: UTF-8 (byte-order mark dropped) or UTF-16 by its byte-order mark.
  static std::string DecodeText(const Bytes& bytes);

  // The engine's blocking read of a file inside the application archive by URL. It fills the
  // received bytes and an error text (empty on success). Without a reader an archive URL reads
  // as an error and no bytes.
  using UrlReader = std::function<void(const std::string& url, Bytes& body, std::string& error)>;
  static void SetUrlReader(UrlReader reader);
};

}  // namespace VelHelper
