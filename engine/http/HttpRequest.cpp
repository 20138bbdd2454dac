#include "engine/http/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace engine {

namespace {
// Bytes handed to requests by the transfers, counted on the main thread while pumping.
size_t g_bytesIn = 0;
// How long one frame's pump may keep reading while data keeps arriving.
constexpr auto kPumpBudget = std::chrono::milliseconds(4);
}  // namespace

struct HttpRequest::Impl {
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    if (self->body_.empty() && self->contentLength_ < 0) {
      curl_off_t len = -1;
      if (curl_easy_getinfo(self->impl_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len > 0) {
        self->contentLength_ = len;
        // Reserve for the announced length, bounded so a lying header cannot exhaust memory.
        constexpr curl_off_t kMaxReserve = 64ll << 20;
        self->body_.reserve(static_cast<size_t>(std::min(len, kMaxReserve)));
      }
    }
    if (self->maxBody_ > 0 && self->body_.size() + n > self->maxBody_) {
      self->tooLarge_ = true;
      return CURL_WRITEFUNC_ERROR;
    }
    self->body_.insert(self->body_.end(), data, data + n);
    self->downloaded_ += n;
    g_bytesIn += n;
    return n;
  }

  static int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* self = static_cast<HttpRequest*>(user);
    if (dltotal > 0) {
      self->contentLength_ = dltotal;
      float p = static_cast<float>(static_cast<double>(std::min(dlnow, dltotal)) / static_cast<double>(dltotal));
      self->SetProgress(p);
    }
    if (ultotal > 0)
      self->uploadProgress_ = static_cast<float>(static_cast<double>(std::min(ulnow, ultotal)) / static_cast<double>(ultotal));
    return 0;
  }
};

namespace {

struct Pump {
  CURLM* multi = nullptr;
  std::map<CURL*, HttpRequest*> running;
  std::weak_ptr<int> hookToken;
  Pump() {
    http::GlobalInit();
    multi = curl_multi_init();
  }
  // Lives as long as the process: requests held in statics may still detach at exit.
};
Pump& P() {
  static Pump* p = new Pump();
  return *p;
}

void EnsureHook() {
  Pump& p = P();
  if (!p.hookToken.expired()) return;
  auto token = std::make_shared<int>(0);
  p.hookToken = token;
  Runtime::Instance().AddFrameHook(FramePhase::BeginFrame, [token] { HttpRequest::PumpAll(); });
}

}  // namespace

HttpRequest::HttpRequest(std::string url, std::string method)
    : url_(std::move(url)), method_(std::move(method)), impl_(std::make_unique<Impl>()) {}

std::shared_ptr<HttpRequest> HttpRequest::Get(std::string url) {
  return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url), "GET"));
}

std::shared_ptr<HttpRequest> HttpRequest::PostForm(std::string url, std::vector<HttpFormSection> form) {
  auto r = std::shared_ptr<HttpRequest>(new HttpRequest(std::move(url), "POST"));
  r->form_ = std::move(form);
  return r;
}

HttpRequest::~HttpRequest() { Detach(); }

void HttpRequest::SetCertificateHandler(std::shared_ptr<CertificateHandler> handler) { handler_ = std::move(handler); }

void HttpRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  headers_.emplace_back(name, value);
}

void HttpRequest::Send() {
  if (sent_ || disposed_) return;
  sent_ = true;
  if (!handler_) handler_ = DefaultCertificateHandler();
  http::GlobalInit();
  CURL* easy = curl_easy_init();
  if (!easy) {
    Finish("Cannot create the request");
    return;
  }
  impl_->easy = easy;
  http::ApplyDefaults(easy, handler_ && http::IsHttps(url_));
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl_->errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // Large receive buffer: the pump runs once per frame, so each turn should drain a lot.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  for (const auto& [name, value] : headers_)
    impl_->headers = curl_slist_append(impl_->headers, (name + ": " + value).c_str());
  if (impl_->headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl_->headers);
  if (method_ == "POST") {
    impl_->mime = curl_mime_init(easy);
    for (const auto& s : form_) {
      curl_mimepart* part = curl_mime_addpart(impl_->mime);
      curl_mime_name(part, s.name.c_str());
      curl_mime_data(part, reinterpret_cast<const char*>(s.data.data()), s.data.size());
      if (!s.fileName.empty()) curl_mime_filename(part, s.fileName.c_str());
      if (!s.contentType.empty()) curl_mime_type(part, s.contentType.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, impl_->mime);
  }
  if (curl_multi_add_handle(P().multi, easy) != CURLM_OK) {
    Finish("Cannot start the request");
    return;
  }
  P().running[easy] = this;
  EnsureHook();
}

void HttpRequest::Detach() {
  if (!impl_ || !impl_->easy) return;
  auto& p = P();
  auto it = p.running.find(impl_->easy);
  if (it != p.running.end()) {
    p.running.erase(it);
    curl_multi_remove_handle(p.multi, impl_->easy);
  }
}

void HttpRequest::Finish(std::string error) {
  if (isDone()) return;
  Detach();
  error_ = std::move(error);
  Complete();
}

void HttpRequest::Abort() {
  if (!sent_ || isDone()) return;
  Finish(kAborted);
}

void HttpRequest::Dispose() {
  if (sent_ && !isDone()) Finish(kAborted);
  disposed_ = true;
  Detach();
  body_.clear();
  body_.shrink_to_fit();
}

void HttpRequest::PumpAll() {
  auto& p = P();
  if (p.running.empty()) return;
  // One perform reads what each socket has at that moment. While bytes keep arriving, read on
  // for a few milliseconds, so a fast download is not held to one socket read per frame.
  int still = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPumpBudget;
  for (;;) {
    const size_t before = g_bytesIn;
    curl_multi_perform(p.multi, &still);
    if (still == 0 || g_bytesIn == before || std::chrono::steady_clock::now() >= deadline) break;
  }
  // Collect first: finishing runs callbacks, which may start or drop requests.
  std::vector<std::pair<std::shared_ptr<HttpRequest>, CURLcode>> finished;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(p.multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    auto it = p.running.find(m->easy_handle);
    if (it == p.running.end()) continue;
    std::shared_ptr<HttpRequest> keep;
    try {
      keep = it->second->shared_from_this();
    } catch (const std::bad_weak_ptr&) {
      continue;
    }
    finished.emplace_back(std::move(keep), m->data.result);
  }
  for (auto& [req, code] : finished) {
    if (req->isDone()) continue;
    CURL* easy = req->impl_->easy;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &req->responseCode_);
    std::string error;
    if (req->tooLarge_) {
      error = "Body too large";
      req->body_.clear();
    } else if (code != CURLE_OK) {
      error = req->impl_->errbuf[0] ? std::string(req->impl_->errbuf) : std::string(curl_easy_strerror(code));
    } else if (req->responseCode_ >= 400) {
      error = "HTTP error " + std::to_string(req->responseCode_);
    } else if (!http::CheckCertificate(easy, req->url_, req->handler_)) {
      error = "Certificate rejected";
      req->body_.clear();
    }
    if (error.empty() && req->contentLength_ < 0) req->contentLength_ = static_cast<int64_t>(req->downloaded_);
    req->Finish(std::move(error));
  }
}

size_t HttpRequest::RunningCount() { return P().running.size(); }

}  // namespace engine
