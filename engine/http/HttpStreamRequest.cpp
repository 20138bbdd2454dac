/*
 * Runs one libcurl easy handle inside a private multi handle on the calling thread, so that
 * another thread can break the wait for the network. Perform drives the loop, and libcurl calls
 * back into Impl on that same thread, which reads the status and passes the body on. The callbacks
 * record why they stopped as flags, which Perform turns into the error text once the loop has
 * ended. Abort shares an atomic flag with it, and the multi pointer under wakeMutex_.
 */
#include "engine/http/HttpStreamRequest.h"

#include <curl/curl.h>

#include <algorithm>

namespace engine {

// State for the libcurl callbacks. The plain owner pointer stays valid because the request can be
// neither copied nor moved, and onData is used only while Perform blocks.
struct HttpStreamRequest::Impl {
  HttpStreamRequest* owner = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  const DataFn* onData = nullptr;
  bool headersSeen = false;
  bool httpFailed = false;
  bool receiverStopped = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Takes effect once per request: from the first write callback, or from Perform after the loop
  // when no body arrived. An empty 404 response thus still becomes an HTTP error.
  void TakeHeaders() {
    if (headersSeen) return;
    headersSeen = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    owner->responseCode_.store(code);
    curl_off_t len = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
      owner->contentLength_.store(len);
    if (code >= 400) httpFailed = true;
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    HttpStreamRequest* o = self->owner;
    size_t n = size * count;
    self->TakeHeaders();
    if (self->httpFailed || o->abort_.load()) return CURL_WRITEFUNC_ERROR;
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    size_t off = 0;
    while (off < n) {
      // With a chunk size of 4096, a buffer of 10000 bytes goes out as 4096, 4096 and 1808; a
      // short slice is not held back for the next buffer.
      size_t k = std::min(o->chunkSize_, n - off);
      if (!(*self->onData)(p + off, k)) {
        self->receiverStopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
      o->received_.fetch_add(k);
      off += k;
      if (o->abort_.load()) return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Impl*>(user);
    return self->owner->abort_.load() ? 1 : 0;
  }
};

HttpStreamRequest::HttpStreamRequest(std::string url) : url_(std::move(url)), impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
}

HttpStreamRequest::~HttpStreamRequest() = default;

void HttpStreamRequest::SetCertificateHandler(std::shared_ptr<CertificateHandler> handler) { handler_ = std::move(handler); }

void HttpStreamRequest::SetChunkSize(size_t bytes) { chunkSize_ = std::max<size_t>(bytes, 1024); }

void HttpStreamRequest::Abort() {
  // The flag is set before the lock is taken. If Perform has not yet published the multi handle
  // there is nothing to wake, but its loop tests the flag before the first step.
  abort_.store(true);
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

bool HttpStreamRequest::Perform(const DataFn& onData) {
  if (performed_) {
    error_ = "Request already performed";
    return false;
  }
  performed_ = true;
  if (!handler_) handler_ = DefaultCertificateHandler();
  http::GlobalInit();
  Impl& im = *impl_;
  im.onData = &onData;
  im.easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!im.easy || !multi) {
    if (im.easy) curl_easy_cleanup(im.easy);
    if (multi) curl_multi_cleanup(multi);
    im.easy = nullptr;
    error_ = "Cannot create the request";
    return false;
  }
  http::ApplyDefaults(im.easy, handler_ && http::IsHttps(url_));
  curl_easy_setopt(im.easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(im.easy, CURLOPT_ERRORBUFFER, im.errbuf);
  curl_easy_setopt(im.easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  curl_easy_setopt(im.easy, CURLOPT_WRITEDATA, &im);
  curl_easy_setopt(im.easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl_easy_setopt(im.easy, CURLOPT_XFERINFODATA, &im);
  curl_easy_setopt(im.easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(im.easy, CURLOPT_BUFFERSIZE, static_cast<long>(std::min<size_t>(chunkSize_, CURL_MAX_READ_SIZE)));
  curl_multi_add_handle(multi, im.easy);
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    im.multi = multi;
  }

  CURLcode result = CURLE_OK;
  bool gotResult = false;
  while (!abort_.load()) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        result = m->data.result;
        gotResult = true;
      }
    }
    if (gotResult || running == 0) break;
    // Waits up to a second for socket activity. A curl_multi_wakeup ends the wait early, even when
    // it comes just before the poll begins.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  if (!im.headersSeen && gotResult) im.TakeHeaders();
  bool ok = false;
  // The order matters: a stop from OnWrite also makes the result a write error, so the flags are
  // tested first to give the specific text. Abort wins even over a transfer that has just
  // completed.
  if (abort_.load()) {
    error_ = kAborted;
  } else if (im.httpFailed) {
    error_ = "HTTP error " + std::to_string(responseCode_.load());
  } else if (im.receiverStopped) {
    error_ = "Receiver stopped";
  } else if (!gotResult) {
    error_ = "Transfer did not finish";
  } else if (result != CURLE_OK) {
    error_ = im.errbuf[0] ? std::string(im.errbuf) : std::string(curl_easy_strerror(result));
  } else if (!http::CheckCertificate(im.easy, url_, handler_)) {
    error_ = "Certificate rejected";
  } else {
    ok = true;
  }

  {
    // Cleared under the lock before the cleanup, so Abort either wakes a live handle or sees null.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    im.multi = nullptr;
  }
  curl_multi_remove_handle(multi, im.easy);
  curl_easy_cleanup(im.easy);
  im.easy = nullptr;
  curl_multi_cleanup(multi);
  return ok;
}

}  // namespace engine
