// HttpRequest: a frame-stepped web request on the main thread.
//
//   auto req = HttpRequest::Get(url);
//   req->Send();
//   co_await WaitAsync(req);          // or poll isDone() once per frame
//   if (req->error().empty()) use(req->data());
//
// All requests share one transfer pump that advances at the start of every frame (BeginFrame
// hook; installed on the first Send and again after a runtime reset). While running, progress()
// is the download progress 0..1 (0 while the length is unknown) and downloadedBytes() the body
// bytes received so far. When done, error() is "" on success, otherwise the transport error
// text or "HTTP error <code>" for a status of 400 or more (the body is still kept). Abort()
// ends a running request at once with the error "Request aborted"; Dispose() aborts and frees
// the body. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Routine.h"
#include "engine/http/Http.h"

namespace engine {

// One section of a multipart form. With a file name it is sent as a file part.
struct HttpFormSection {
  std::string name;
  std::vector<uint8_t> data;
  std::string fileName;     // "" for a plain field
  std::string contentType;  // "" for the default
  static HttpFormSection Field(std::string name, const std::string& value) {
    return {std::move(name), std::vector<uint8_t>(value.begin(), value.end()), "", ""};
  }
  static HttpFormSection File(std::string name, std::vector<uint8_t> bytes, std::string fileName,
                              std::string contentType = "application/octet-stream") {
    return {std::move(name), std::move(bytes), std::move(fileName), std::move(contentType)};
  }
};

class HttpRequest : public AsyncOperation, public std::enable_shared_from_this<HttpRequest> {
 public:
  static constexpr const char* kAborted = "Request aborted";

  static std::shared_ptr<HttpRequest> Get(std::string url);
  static std::shared_ptr<HttpRequest> PostForm(std::string url, std::vector<HttpFormSection> form);
  ~HttpRequest() override;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Before Send. Null keeps the process default (SetDefaultCertificateHandler).
  void SetCertificateHandler(std::shared_ptr<CertificateHandler> handler);
  void SetRequestHeader(const std::string& name, const std::string& value);
  // Largest body kept in memory (0: no limit); a longer body fails with "Body too large".
  void SetMaxBodyBytes(uint64_t bytes) { maxBody_ = bytes; }

  // Starts the transfer. A second call, or a call after Dispose, does nothing. A request that
  // cannot start is done at once with an error.
  void Send();
  bool sent() const { return sent_; }

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  // Download progress 0..1 (AsyncOperation::progress), upload progress 0..1.
  float uploadProgress() const { return uploadProgress_; }
  uint64_t downloadedBytes() const { return downloaded_; }
  // The announced body length, -1 while unknown.
  int64_t contentLength() const { return contentLength_; }
  long responseCode() const { return responseCode_; }
  const std::string& error() const { return error_; }
  const std::vector<uint8_t>& data() const { return body_; }
  std::string text() const { return std::string(body_.begin(), body_.end()); }

  void Abort();
  void Dispose();
  bool disposed() const { return disposed_; }

  // Advances every running request once (the frame hook calls it; tests may too).
  static void PumpAll();
  static size_t RunningCount();

 private:
  struct Impl;
  HttpRequest(std::string url, std::string method);
  void Finish(std::string error);
  void Detach();

  std::string url_, method_;
  std::vector<HttpFormSection> form_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::shared_ptr<CertificateHandler> handler_;
  std::unique_ptr<Impl> impl_;
  std::vector<uint8_t> body_;
  std::string error_;
  uint64_t downloaded_ = 0;
  uint64_t maxBody_ = 0;
  bool tooLarge_ = false;
  int64_t contentLength_ = -1;
  long responseCode_ = 0;
  float uploadProgress_ = 0.0f;
  bool sent_ = false;
  bool disposed_ = false;
};

}  // namespace engine
