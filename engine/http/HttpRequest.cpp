#include "engine/http/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace engine {

// The state of one transfer, shared by the request (main thread) and its transfer thread.
// Until `ended` is set, the transfer thread alone touches the handle, the body and the flags;
// the counters are atomics that the main thread reads once per frame. Setting `ended` (release)
// hands everything over to the main thread (acquire).
namespace http {
struct Transfer {
  std::string url;
  CURL* easy = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::shared_ptr<CertificateHandler> handler;
  std::shared_ptr<HttpBodySink> sink;
  uint64_t maxBody = 0;

  // Transfer thread until `ended`.
  std::vector<uint8_t> body;
  CURLcode result = CURLE_OK;
  bool tooLarge = false;
  bool statusFailed = false;  // a status of 400 or more (the body then stays out of a sink)
  bool receiverStopped = false;
  bool certificateRejected = false;
  bool lengthTaken = false;
  std::string sinkError;

  std::atomic<uint64_t> received{0};
  std::atomic<int64_t> contentLength{-1};
  std::atomic<int64_t> ulTotal{0}, ulNow{0};
  std::atomic<bool> abort{false};
  std::atomic<bool> ended{false};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
  }

  void TakeLength() {
    if (lengthTaken) return;
    lengthTaken = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    statusFailed = code >= 400;
    curl_off_t len = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len > 0) {
      contentLength.store(len, std::memory_order_relaxed);
      if (!sink) {
        // Reserve for the announced length, bounded so a lying header cannot exhaust memory.
        constexpr curl_off_t kMaxReserve = 64ll << 20;
        curl_off_t want = std::min(len, kMaxReserve);
        if (maxBody > 0) want = std::min<curl_off_t>(want, static_cast<curl_off_t>(maxBody));
        body.reserve(static_cast<size_t>(want));
      }
    }
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (self->abort.load(std::memory_order_relaxed)) return CURL_WRITEFUNC_ERROR;
    self->TakeLength();
    const uint64_t before = self->received.load(std::memory_order_relaxed);
    if (self->maxBody > 0 && before + n > self->maxBody) {
      self->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    if (self->sink && !self->statusFailed) {
      if (!self->sink->Write(bytes, n)) {
        self->receiverStopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
    } else if (!self->sink) {
      self->body.insert(self->body.end(), bytes, bytes + n);
    }
    self->received.store(before + n, std::memory_order_relaxed);
    return n;
  }

  static int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* self = static_cast<Transfer*>(user);
    if (dltotal > 0) self->contentLength.store(dltotal, std::memory_order_relaxed);
    if (ultotal > 0) {
      self->ulTotal.store(ultotal, std::memory_order_relaxed);
      self->ulNow.store(ulnow, std::memory_order_relaxed);
    }
    return self->abort.load(std::memory_order_relaxed) ? 1 : 0;
  }
};
}  // namespace http

namespace {

using TransferPtr = std::shared_ptr<http::Transfer>;

// One transfer thread with its multi handle. Requests are handed over through `incoming`;
// curl_multi_wakeup interrupts the wait when one arrives or is aborted.
struct Lane {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<TransferPtr> incoming;  // guarded by mutex
  std::atomic<int> load{0};       // transfers handed over and not ended
  std::thread thread;

  Lane() {
    multi = curl_multi_init();
    thread = std::thread([this] { Run(); });
  }

  void Add(TransferPtr impl) {
    load.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(mutex);
      incoming.push_back(std::move(impl));
    }
    curl_multi_wakeup(multi);
  }
  void Wake() { curl_multi_wakeup(multi); }

  // Transfer thread: the transfer is over; run the sink's end and hand the state over.
  void End(const TransferPtr& impl, CURLcode result) {
    impl->result = result;
    long code = 0;
    curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &code);
    bool complete = result == CURLE_OK && code < 400 && !impl->tooLarge && !impl->abort.load();
    // The certificate hook is asked here, before a sink may keep what it received.
    if (complete && !http::CheckCertificate(impl->easy, impl->url, impl->handler)) {
      impl->certificateRejected = true;
      complete = false;
    }
    if (impl->sink) impl->sinkError = impl->sink->End(complete);
    impl->ended.store(true, std::memory_order_release);
    load.fetch_sub(1);
  }

  void Run() {
    std::vector<TransferPtr> active;
    std::vector<TransferPtr> fresh;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        fresh.swap(incoming);
      }
      for (auto& impl : fresh) {
        if (curl_multi_add_handle(multi, impl->easy) != CURLM_OK) {
          End(impl, CURLE_FAILED_INIT);
          continue;
        }
        active.push_back(std::move(impl));
      }
      fresh.clear();
      // Aborted transfers leave at once, also while their server sends nothing.
      for (auto it = active.begin(); it != active.end();) {
        if ((*it)->abort.load()) {
          curl_multi_remove_handle(multi, (*it)->easy);
          End(*it, CURLE_ABORTED_BY_CALLBACK);
          it = active.erase(it);
        } else {
          ++it;
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = std::find_if(active.begin(), active.end(), [m](const TransferPtr& p) { return p->easy == m->easy_handle; });
        if (it == active.end()) continue;
        const CURLcode result = m->data.result;
        curl_multi_remove_handle(multi, (*it)->easy);
        End(*it, result);
        active.erase(it);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

// The transfer threads, started as requests need them, and the main thread's list of running
// requests. Lives as long as the process: requests held in statics may still detach at exit,
// and the threads wait for work until then.
struct Pump {
  static constexpr size_t kMaxLanes = 8;
  std::mutex lanesMutex;
  std::vector<Lane*> lanes;
  std::map<http::Transfer*, HttpRequest*> running;  // main thread
  std::weak_ptr<int> hookToken;

  Pump() { http::GlobalInit(); }

  // The least busy lane; a new one while every lane has work and there is room for more.
  Lane& Pick() {
    std::lock_guard<std::mutex> lock(lanesMutex);
    Lane* best = nullptr;
    for (Lane* l : lanes)
      if (!best || l->load.load() < best->load.load()) best = l;
    if (!best || (best->load.load() > 0 && lanes.size() < kMaxLanes)) {
      best = new Lane();
      lanes.push_back(best);
    }
    return *best;
  }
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
    : url_(std::move(url)), method_(std::move(method)), impl_(std::make_shared<http::Transfer>()) {}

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
  http::Transfer& im = *impl_;
  im.easy = easy;
  im.url = url_;
  im.handler = handler_;
  im.sink = sink_;
  im.maxBody = maxBody_;
  http::ApplyDefaults(easy, handler_ && http::IsHttps(url_));
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, im.errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &http::Transfer::OnWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &im);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &http::Transfer::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &im);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  // Large reads: fewer turns of the transfer thread per megabyte.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  for (const auto& [name, value] : headers_)
    im.headers = curl_slist_append(im.headers, (name + ": " + value).c_str());
  if (im.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, im.headers);
  if (method_ == "POST") {
    im.mime = curl_mime_init(easy);
    for (const auto& s : form_) {
      curl_mimepart* part = curl_mime_addpart(im.mime);
      curl_mime_name(part, s.name.c_str());
      curl_mime_data(part, reinterpret_cast<const char*>(s.data.data()), s.data.size());
      if (!s.fileName.empty()) curl_mime_filename(part, s.fileName.c_str());
      if (!s.contentType.empty()) curl_mime_type(part, s.contentType.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, im.mime);
  }
  P().running[impl_.get()] = this;
  EnsureHook();
  P().Pick().Add(impl_);
}

void HttpRequest::Detach() {
  if (!impl_ || !impl_->easy) return;
  auto& p = P();
  auto it = p.running.find(impl_.get());
  if (it == p.running.end()) return;
  p.running.erase(it);
  if (!impl_->ended.load(std::memory_order_acquire)) {
    impl_->abort.store(true);
    // Every lane is woken: the aborted transfer's lane removes it at once.
    std::lock_guard<std::mutex> lock(p.lanesMutex);
    for (Lane* l : p.lanes) l->Wake();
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

void HttpRequest::TakeProgress() {
  http::Transfer& im = *impl_;
  downloaded_ = im.received.load(std::memory_order_relaxed);
  const int64_t length = im.contentLength.load(std::memory_order_relaxed);
  if (length > 0) {
    contentLength_ = length;
    const uint64_t now = std::min<uint64_t>(downloaded_, static_cast<uint64_t>(length));
    SetProgress(static_cast<float>(static_cast<double>(now) / static_cast<double>(length)));
  }
  const int64_t ulTotal = im.ulTotal.load(std::memory_order_relaxed);
  if (ulTotal > 0) {
    const int64_t ulNow = std::min(im.ulNow.load(std::memory_order_relaxed), ulTotal);
    uploadProgress_ = static_cast<float>(static_cast<double>(ulNow) / static_cast<double>(ulTotal));
  }
}

void HttpRequest::TakeResult() {
  http::Transfer& im = *impl_;
  curl_easy_getinfo(im.easy, CURLINFO_RESPONSE_CODE, &responseCode_);
  std::string error;
  if (im.tooLarge) {
    error = "Body too large";
  } else if (im.receiverStopped) {
    error = "Receiver stopped";
  } else if (im.result != CURLE_OK) {
    error = im.errbuf[0] ? std::string(im.errbuf) : std::string(curl_easy_strerror(im.result));
  } else if (responseCode_ >= 400) {
    error = "HTTP error " + std::to_string(responseCode_);
  } else if (im.certificateRejected) {
    error = "Certificate rejected";
  } else if (!im.sinkError.empty()) {
    error = im.sinkError;
  }
  const bool keepBody = !im.tooLarge && !im.certificateRejected;
  if (keepBody) body_ = std::move(im.body);
  im.body = {};
  if (error.empty() && contentLength_ < 0) contentLength_ = static_cast<int64_t>(downloaded_);
  Finish(std::move(error));
}

void HttpRequest::PumpAll() {
  auto& p = P();
  if (p.running.empty()) return;
  // Collect first: finishing runs callbacks, which may start or drop requests.
  std::vector<std::shared_ptr<HttpRequest>> ended;
  for (auto& [impl, req] : p.running) {
    req->TakeProgress();
    if (!impl->ended.load(std::memory_order_acquire)) continue;
    try {
      ended.push_back(req->shared_from_this());
    } catch (const std::bad_weak_ptr&) {
      continue;
    }
  }
  for (auto& req : ended) {
    if (req->isDone()) continue;
    req->TakeProgress();
    req->TakeResult();
  }
}

size_t HttpRequest::RunningCount() { return P().running.size(); }

}  // namespace engine
