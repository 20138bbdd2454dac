/*
 * Holds the process-wide transfer defaults and certificate handler behind one mutex, and supplies
 * the libcurl helpers a transfer uses around its run. GlobalInit comes first, then ApplyDefaults
 * on the new handle; once the transfer has ended, CheckCertificate passes the reported chain and
 * the host to the handler. Certificates can be read back only if ApplyDefaults was told to collect
 * them and the handle has not yet been cleaned up.
 */
#include "engine/http/Http.h"

#include <curl/curl.h>

#include <mutex>

#include "client_config.h"
#include "engine/ResetHooks.h"

namespace engine {
namespace {

HttpDefaults BuildDefaults() {
  HttpDefaults d;
  // libcurl reads these options as long through a variadic call, so the type must be exact.
  d.connectTimeoutMs = static_cast<long>(client_config::HTTP_CONNECT_TIMEOUT_MS);
  d.lowSpeedLimitBytes = static_cast<long>(client_config::HTTP_LOW_SPEED_LIMIT_BYTES);
  d.lowSpeedTimeSeconds = static_cast<long>(client_config::HTTP_LOW_SPEED_TIME_S);
  return d;
}

struct Shared {
  std::mutex mutex;
  HttpDefaults defaults = BuildDefaults();
  std::shared_ptr<CertificateHandler> handler;
};
Shared& S() {
  static Shared s;
  return s;
}

}  // namespace

HttpDefaults HttpDefaults::Get() {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Returns a copy made under the lock, so callers can go on using it while another thread calls
  // Set.
  return S().defaults;
}
void HttpDefaults::Set(const HttpDefaults& d) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().defaults = d;
}
// Takes no lock itself: Set does, and locking a std::mutex twice on one thread is undefined.
void HttpDefaults::Restore() { Set(BuildDefaults()); }

void SetDefaultCertificateHandler(std::shared_ptr<CertificateHandler> handler) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().handler = std::move(handler);
}
std::shared_ptr<CertificateHandler> DefaultCertificateHandler() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().handler;
}

namespace http {

void GlobalInit() {
  static std::once_flag once;
  // Concurrent first callers wait here until the initialisation has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string head = url.substr(0, 8);
  for (auto& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return head == "https://";
}

void ApplyDefaults(CURL* easy, bool wantCertInfo) {
  HttpDefaults d = HttpDefaults::Get();
  // Keeps libcurl from using signals for time-outs, which is unsuitable when transfers run on
  // their own threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, d.connectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, d.lowSpeedLimitBytes);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, d.lowSpeedTimeSeconds);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Only web transfers: a redirect may not lead to file:// or other schemes.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (wantCertInfo) curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
}

std::vector<std::vector<uint8_t>> CertificateChain(CURL* easy) {
  std::vector<std::vector<uint8_t>> chain;
  struct curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info) return chain;
  static constexpr char kTag[] = "Cert:";
  for (int i = 0; i < info->num_of_certs; ++i) {
    // Each certificate is a list of "name:value" lines; the text after "Cert:" is its PEM form.
    // The lines belong to the handle, hence the copy.
    for (curl_slist* s = info->certinfo[i]; s; s = s->next) {
      std::string line = s->data ? s->data : "";
      if (line.rfind(kTag, 0) == 0) {
        std::string pem = line.substr(sizeof(kTag) - 1);
        chain.emplace_back(pem.begin(), pem.end());
        break;
      }
    }
  }
  return chain;
}

std::vector<uint8_t> LeafCertificate(CURL* easy) {
  auto chain = CertificateChain(easy);
  return chain.empty() ? std::vector<uint8_t>{} : std::move(chain.front());
}

std::string HostOf(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
    size_t close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(1, close - 1);
  }
  size_t colon = authority.find(':');
  return colon == std::string::npos ? authority : authority.substr(0, colon);
}

bool CheckCertificate(CURL* easy, const std::string& url, const std::shared_ptr<CertificateHandler>& handler) {
  if (!handler || !IsHttps(url)) return true;
  // An empty chain is passed on as well; the default ValidateChain rejects it.
  return handler->ValidateChain(CertificateChain(easy), HostOf(url));
}

}  // namespace http

namespace {
const ResetHook kResetHttp(
    ResetLayer::Engine, "engine.http",
    [] {
      // Affects later requests only: a sent request has its options set and holds its own
      // reference to the handler.
      HttpDefaults::Restore();
      SetDefaultCertificateHandler(nullptr);
    },
    reset_place::kParts + 7);
}  // namespace

}  // namespace engine
