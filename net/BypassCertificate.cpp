/*
 * Decides whether a server's certificate chain is accepted for a host, using OpenSSL. Raw
 * certificates are parsed first, the leaf at index 0 and the others as helpers for building the
 * path. The last Validate overload then checks the chain against the system store plus an optional
 * extra file, and after that the host name against the leaf. The extra file's path is process-wide
 * and guarded by a mutex.
 */
#include "net/BypassCertificate.h"

#include <cctype>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/LOG.h"
#include "engine/ResetHooks.h"

namespace VelGame {

namespace {

std::mutex g_trustMutex;
std::string g_extraTrust;

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Accepts PEM or DER and returns null for anything else. The size cap of 1 MiB also keeps the
// casts to int and long in range.
X509Ptr FromBytes(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > 1u << 20) return nullptr;
  static constexpr char kPem[] = "-----BEGIN";
  if (der.size() > sizeof kPem && std::equal(kPem, kPem + sizeof kPem - 1, der.begin())) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(der.data(), int(der.size())), BIO_free);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  }
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, long(der.size()));
  // d2i_X509 moves p past what it parsed, so p short of the end reveals leftover bytes.
  if (x && p != der.data() + der.size()) {  // trailing bytes: not one certificate
    X509_free(x);
    return nullptr;
  }
  return X509Ptr(x);
}

void Refuse(const char* why) {
  if (VelHelper::LOG::UseError()) VelHelper::LOG::LogError(std::string("certificate refused: ") + why);
}

}  // namespace

void BypassCertificate::SetExtraTrustFile(std::string pemFile) {
  std::lock_guard<std::mutex> l(g_trustMutex);
  g_extraTrust = std::move(pemFile);
}

bool BypassCertificate::ValidateChain(const std::vector<std::vector<uint8_t>>& chain, const std::string& host) {
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // A non-empty host_ pins this object to one host, ignoring case: "Example.com" accepts
  // "example.com". A mismatch returns false without a log entry.
  if (!host_.empty() && lower(host_) != lower(host)) return false;
  return Validate(chain, host);
}

// With no intermediates supplied, the issuer has to come from the trust store, and an empty host_
// is refused.
bool BypassCertificate::ValidateCertificate(const std::vector<uint8_t>& certificate) {
  return Validate({certificate}, host_);
}

bool BypassCertificate::Validate(const std::vector<std::vector<uint8_t>>& chainDer, const std::string& host) {
  if (chainDer.empty()) {
    Refuse("no certificate");
    return false;
  }
  std::vector<X509Ptr> owned;
  for (const auto& der : chainDer) {
    owned.push_back(FromBytes(der));
    if (!owned.back()) {
      Refuse("not a certificate");
      return false;
    }
  }
  // Borrowed pointers: owned must outlive the call below.
  std::vector<X509*> rest;
  for (size_t i = 1; i < owned.size(); ++i) rest.push_back(owned[i].get());
  return Validate(owned[0].get(), rest, host);
}

bool BypassCertificate::Validate(X509* leaf, const std::vector<X509*>& intermediates, const std::string& host) {
  if (leaf == nullptr) {
    Refuse("no certificate");
    return false;
  }
  if (host.empty()) {
    Refuse("no host name to match");
    return false;
  }
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // sk_X509_free releases only the stack, leaving the certificates to their owners.
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>
      chain(sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_free(s); });
  if (!store || !ctx || !chain) {
    Refuse("out of memory");
    return false;
  }
  if (X509_STORE_set_default_paths(store.get()) != 1) {
    Refuse("no system trust store");
    return false;
  }
  {
    // Held through the load so that SetExtraTrustFile cannot replace the string while its c_str()
    // is in use.
    std::lock_guard<std::mutex> l(g_trustMutex);
    if (!g_extraTrust.empty() && X509_STORE_load_file(store.get(), g_extraTrust.c_str()) != 1) {
      Refuse("extra trust file unreadable");
      return false;
    }
  }
  // These are passed as untrusted helpers: they can link the leaf to a root but do not become
  // trust anchors themselves.
  for (X509* x : intermediates)
    if (x) sk_X509_push(chain.get(), x);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, chain.get()) != 1) {
    Refuse("verification context");
    return false;
  }
  // The peer's role: a TLS server.
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  // Only 1 means verified; 0 and negative results are both refused.
  if (X509_verify_cert(ctx.get()) != 1) {
    Refuse(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    return false;
  }
  // An address literal is matched against the IP entries, a name against the DNS names.
  unsigned char addr[16];
  const bool isIp = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
  const int matched = isIp ? X509_check_ip_asc(leaf, host.c_str(), 0)
                           : X509_check_host(leaf, host.data(), host.size(), 0, nullptr);
  if (matched != 1) {
    Refuse("host name does not match");
    return false;
  }
  return true;
}

}  // namespace VelGame

namespace {
// No extra trusted certificate file.
const engine::ResetHook kResetNetCertificates(engine::ResetLayer::Services, "net.certificates", [] {
  // Clears the process-wide path, so a file set before the reset no longer adds anchors to later
  // validations.
  VelGame::BypassCertificate::SetExtraTrustFile({});
});
}  // namespace
