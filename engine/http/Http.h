// Shared pieces of the HTTP layer: process-wide transfer defaults and the certificate hook.
//
// Every transfer checks the server's certificate chain and host name in the normal way of the
// HTTP client (peer and host verification are always on). A certificate handler, when one is
// installed, is asked in addition once those checks have passed; it can only reject.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef void CURL;

namespace engine {

class CertificateHandler {
 public:
  virtual ~CertificateHandler() = default;
  // `certificate` is the server's leaf certificate as the HTTP client reports it (PEM text).
  // Returns whether the response may be used.
  virtual bool ValidateCertificate(const std::vector<uint8_t>& certificate) = 0;
  // The whole peer chain (PEM texts, the server's own first) and the host name of the request.
  // Handlers that can verify a chain override this; by default the leaf alone is judged.
  virtual bool ValidateChain(const std::vector<std::vector<uint8_t>>& chain, const std::string& /*host*/) {
    return !chain.empty() && ValidateCertificate(chain.front());
  }
};

// Platform defaults applied to every new transfer. They start from the build settings
// HTTP_CONNECT_TIMEOUT_MS, HTTP_LOW_SPEED_LIMIT_BYTES and HTTP_LOW_SPEED_TIME_S: a transfer
// slower than the limit for that many seconds fails (this is the read time-out of a stalled
// server). Set them before starting transfers; tests shorten them.
struct HttpDefaults {
  long connectTimeoutMs = 10000;
  long lowSpeedLimitBytes = 1;
  long lowSpeedTimeSeconds = 30;

  static HttpDefaults Get();
  static void Set(const HttpDefaults& d);
  // Back to the build settings.
  static void Restore();
};

namespace http {
// One-time libcurl initialisation (safe from any thread).
void GlobalInit();
// Applies the defaults and the certificate checks to an easy handle.
void ApplyDefaults(CURL* easy, bool wantCertInfo);
// The leaf certificate of a finished https transfer (empty when none was reported).
std::vector<uint8_t> LeafCertificate(CURL* easy);
// Every certificate of the peer chain of a finished https transfer, as PEM texts.
std::vector<std::vector<uint8_t>> CertificateChain(CURL* easy);
// The host part of a URL (no user info, port or brackets).
std::string HostOf(const std::string& url);
// Checks the certificate hook after a finished transfer: true when no hook, not https, or accepted.
bool CheckCertificate(CURL* easy, const std::string& url, const std::shared_ptr<CertificateHandler>& handler);
bool IsHttps(const std::string& url);
}  // namespace http

// The handler new requests get when they set none themselves (null: none).
void SetDefaultCertificateHandler(std::shared_ptr<CertificateHandler> handler);
std::shared_ptr<CertificateHandler> DefaultCertificateHandler();

}  // namespace engine
