// BypassCertificate: the certificate check of the web requests. Despite its name it bypasses
// nothing: the server's chain is verified against the system's trusted roots and its host name
// is matched, as a normal HTTPS client does.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/http/Http.h"

typedef struct x509_st X509;

namespace VelGame {

class BypassCertificate : public engine::CertificateHandler {
 public:
  BypassCertificate() = default;
  // The host name that the requests of this handler go to.
  explicit BypassCertificate(std::string host) : host_(std::move(host)) {}

  const std::string& Host() const { return host_; }
  void SetHost(std::string host) { host_ = std::move(host); }

  // The hook of the web requests: the server's certificate (PEM text or DER) alone, verified
  // against the trusted roots and matched to this handler's host. Without a host name nothing
  // can be matched and the answer is false. A leaf alone verifies only when a trusted root
  // signed it directly; callers that have the whole chain use Validate.
  bool ValidateCertificate(const std::vector<uint8_t>& certificate) override;
  // The hook with the whole chain of a request and its host name (the handler's own host, when
  // set, must match it too).
  bool ValidateChain(const std::vector<std::vector<uint8_t>>& chain, const std::string& host) override;

  // The peer chain as DER or PEM certificates, the server's own first, then its intermediates.
  static bool Validate(const std::vector<std::vector<uint8_t>>& chainDer, const std::string& host);
  // The same with parsed certificates (not taken over): the leaf and its intermediates.
  static bool Validate(X509* leaf, const std::vector<X509*>& intermediates, const std::string& host);
  // Extra trusted roots (PEM files) beside the system store, for a private deployment; empty
  // by default. Tests use it to show a chain that does verify.
  static void SetExtraTrustFile(std::string pemFile);

 private:
  std::string host_;
};

}  // namespace VelGame
