// HttpRequest: a frame-stepped web request.
//
//   auto req = HttpRequest::Get(url);
//   req->Send();
//   co_await WaitAsync(req);          // or poll isDone() once per frame
//   if (req->error().empty()) use(req->data());
//
// The transfer runs on a transfer thread (a few of them, each driving a libcurl multi handle;
// a new request goes to the least busy one), so it moves as fast as the line carries whatever
// the frame rate. The frame only looks at it: at the start of every frame (BeginFrame hook;
// installed on the first Send and again after a runtime reset) the main thread copies what the
// transfer reports into the request and finishes the requests whose transfer has ended. So the
// values below change only at the start of a frame, on the main thread. While running,
// progress() is the download progress 0..1 (0 while the length is unknown) and downloadedBytes()
// the body bytes received so far. When done, error() is "" on success, otherwise the transport
// error text or "HTTP error <code>" for a status of 400 or more (the body is still kept), and
// data() holds the body. Abort() ends a running request at once with the error "Request
// aborted"; Dispose() aborts and frees the body. The calls are for the main thread only.
//
// A body sink (SetBodySink) receives the body on the transfer thread instead of memory, e.g. to
// write it into a file and hash it as it streams; data() then stays empty.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Routine.h"
#include "engine/http/Http.h"

namespace engine {

namespace http {
// The state one request shares with its transfer thread (HttpRequest.cpp).
struct Transfer;
}  // namespace http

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

// Receives the body of a request on its transfer thread, in place of memory.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // The next bytes of a body of a status below 400. False stops the transfer (error
  // "Receiver stopped").
  virtual bool Write(const uint8_t* data, size_t n) = 0;
  // Once, when the transfer has ended and before the request can be seen done: `complete` is
  // true when the whole body of a successful response arrived (and an https certificate hook,
  // if any, accepted the server). A text other than "" fails the request with that error.
  virtual std::string End(bool complete) = 0;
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
  // The body goes to the sink, on the transfer thread (see HttpBodySink).
  void SetBodySink(std::shared_ptr<HttpBodySink> sink) { sink_ = std::move(sink); }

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
  // Moves the body out (data() is empty afterwards).
  std::vector<uint8_t> TakeData() { return std::move(body_); }

  void Abort();
  void Dispose();
  bool disposed() const { return disposed_; }

  // Takes over what the transfers of every running request report, and finishes those that
  // have ended (the frame hook calls it; tests may too).
  static void PumpAll();
  static size_t RunningCount();

 private:
  HttpRequest(std::string url, std::string method);
  void Finish(std::string error);
  void Detach();
  // Copies the transfer's counters (main thread).
  void TakeProgress();
  // Error text, body and response code of an ended transfer.
  void TakeResult();

  std::string url_, method_;
  std::vector<HttpFormSection> form_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::shared_ptr<CertificateHandler> handler_;
  std::shared_ptr<HttpBodySink> sink_;
  // Shared with the transfer thread while it runs.
  std::shared_ptr<http::Transfer> impl_;
  std::vector<uint8_t> body_;
  std::string error_;
  uint64_t downloaded_ = 0;
  uint64_t maxBody_ = 0;
  int64_t contentLength_ = -1;
  long responseCode_ = 0;
  float uploadProgress_ = 0.0f;
  bool sent_ = false;
  bool disposed_ = false;
};

}  // namespace engine
