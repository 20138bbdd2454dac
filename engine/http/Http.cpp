#include "engine/http/Http.h"

#include <curl/curl.h>

#include <mutex>

#include "client_config.h"

namespace engine {
namespace {

HttpDefaults BuildDefaults() {
  HttpDefaults d;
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
  return S().defaults;
}
void HttpDefaults::Set(const HttpDefaults& d) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().defaults = d;
}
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

std::vector<uint8_t> LeafCertificate(CURL* easy) {
  struct curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) return {};
  static constexpr char kTag[] = "Cert:";
  for (curl_slist* s = info->certinfo[0]; s; s = s->next) {
    std::string line = s->data ? s->data : "";
    if (line.rfind(kTag, 0) == 0) {
      std::string pem = line.substr(sizeof(kTag) - 1);
      return std::vector<uint8_t>(pem.begin(), pem.end());
    }
  }
  return {};
}

bool CheckCertificate(CURL* easy, const std::string& url, const std::shared_ptr<CertificateHandler>& handler) {
  if (!handler || !IsHttps(url)) return true;
  return handler->ValidateCertificate(LeafCertificate(easy));
}

}  // namespace http
}  // namespace engine
