// HttpStreamRequest: a blocking GET for worker threads that hands the body over in chunks.
//
//   HttpStreamRequest req(url);
//   req.SetChunkSize(4096);
//   bool ok = req.Perform([&](const uint8_t* p, size_t n) { return file.write(p, n); });
//   // contentLength() is known inside the first chunk callback (-1 when not announced).
//
// Perform blocks until the body ends, fails, or Abort() is called from another thread (the
// abort wakes the transfer at once, also while the server sends nothing). A status of 400 or
// more is a failure before any chunk is delivered. The platform defaults (connect time-out,
// low-speed limit) apply, so a server that stalls after its headers ends in a failure. One
// Perform per object.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/http/Http.h"

namespace engine {

class HttpStreamRequest {
 public:
  static constexpr const char* kAborted = "Request aborted";
  // Return false to stop the transfer (it then fails with the error "Receiver stopped").
  using DataFn = std::function<bool(const uint8_t* data, size_t n)>;

  explicit HttpStreamRequest(std::string url);
  ~HttpStreamRequest();
  HttpStreamRequest(const HttpStreamRequest&) = delete;
  HttpStreamRequest& operator=(const HttpStreamRequest&) = delete;

  // Null keeps the process default.
  void SetCertificateHandler(std::shared_ptr<CertificateHandler> handler);
  // Largest chunk handed to the callback (at least 1024; default 16384).
  void SetChunkSize(size_t bytes);

  // Blocking. True when the whole body was delivered.
  bool Perform(const DataFn& onData);

  // Any thread. Perform then returns false with aborted() true.
  void Abort();
  bool aborted() const { return abort_.load(); }

  const std::string& url() const { return url_; }
  int64_t contentLength() const { return contentLength_.load(); }
  long responseCode() const { return responseCode_.load(); }
  uint64_t receivedBytes() const { return received_.load(); }
  // "" on success; valid once Perform has returned.
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::string url_;
  std::shared_ptr<CertificateHandler> handler_;
  size_t chunkSize_ = 16384;
  std::unique_ptr<Impl> impl_;
  std::mutex wakeMutex_;  // guards the multi handle's lifetime against Abort's wake-up
  std::atomic<bool> abort_{false};
  std::atomic<int64_t> contentLength_{-1};
  std::atomic<long> responseCode_{0};
  std::atomic<uint64_t> received_{0};
  std::string error_;
  bool performed_ = false;
};

}  // namespace engine
