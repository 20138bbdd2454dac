// The certificate check of the web requests: a certificate made here, never any network.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "net/BypassCertificate.h"

using VelGame::BypassCertificate;
using Bytes = std::vector<uint8_t>;

namespace {

// A self-signed certificate for "localhost" (and 127.0.0.1), valid from yesterday for a year.
struct SelfSigned {
  // The order matters: the subject is filled before it is copied to the issuer, and the signature
  // covers the fields, so it follows the last change and comes before the DER encoding.
  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // Versions count from 0, so 2 means v3, the version that allows the extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    // Offsets are seconds from now; a start one day back makes the certificate already valid when
    // the test runs.
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext stores a copy, so ext is still owned here and is freed next; -1 appends it.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    // With a null out, i2d_X509 allocates the buffer itself, so it is copied to der and then
    // released with OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    der.assign(out, out + n);
    OPENSSL_free(out);
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  std::string WritePem(const std::filesystem::path& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
    return path.string();
  }
  Bytes Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // data points into memory owned by the BIO, so the bytes are copied before BIO_free.
    Bytes out(data, data + n);
    BIO_free(bio);
    return out;
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  Bytes der;
};

class Certificate : public ::testing::Test {
 protected:
  void SetUp() override { engine::SetLogToStderr(false); }
  // The extra trust file is set through a static call and would outlast the test; without this
  // reset the self-signed root could still be accepted in a later one.
  void TearDown() override { BypassCertificate::SetExtraTrustFile({}); }
};

// The host matches in these calls, so a refusal comes from the missing trust and not from the
// name.
TEST_F(Certificate, SelfSignedIsRefusedAgainstTheSystemStore) {
  SelfSigned s;
  ASSERT_FALSE(s.der.empty());
  EXPECT_FALSE(BypassCertificate::Validate({s.der}, "localhost"));
  EXPECT_FALSE(BypassCertificate::Validate(s.cert, {}, "localhost"));
  EXPECT_FALSE(BypassCertificate("localhost").ValidateCertificate(s.der));
  EXPECT_FALSE(BypassCertificate("localhost").ValidateCertificate(s.Pem()));
}

TEST_F(Certificate, TrustedChainStillNeedsTheRightHost) {
  SelfSigned s;
  const auto dir = std::filesystem::temp_directory_path() / ("netmgr_cert_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  BypassCertificate::SetExtraTrustFile(s.WritePem(dir / "root.pem"));
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {{"localhost", true}, {"127.0.0.1", true}, {"other.example", false},
               {"127.0.0.2", false}, {"", false}};
  for (const auto& c : cases) {
    BypassCertificate hook(c.host);
    EXPECT_EQ(hook.ValidateCertificate(s.der), c.ok) << c.host;
    EXPECT_EQ(hook.ValidateCertificate(s.Pem()), c.ok) << c.host;  // as the HTTP layer reports it
    // The request hook: the chain of the transfer and the host of its URL.
    EXPECT_EQ(BypassCertificate().ValidateChain({s.Pem()}, c.host), c.ok) << c.host;
  }
  EXPECT_FALSE(BypassCertificate("localhost").ValidateChain({s.Pem()}, "127.0.0.1"));  // not this handler's host
  EXPECT_TRUE(BypassCertificate("LocalHost").ValidateChain({s.Pem()}, "localhost"));
  // Bytes that are no certificate, or a certificate with trailing bytes.
  Bytes trailing = s.der;
  // The same DER passed for localhost above, so this one extra byte is what causes the refusal.
  trailing.push_back(0);
  EXPECT_FALSE(BypassCertificate::Validate({trailing}, "localhost"));
  EXPECT_FALSE(BypassCertificate::Validate({Bytes{0x30, 0x03, 1, 2, 3}}, "localhost"));
  EXPECT_FALSE(BypassCertificate::Validate({}, "localhost"));
  EXPECT_FALSE(BypassCertificate::Validate(nullptr, {}, "localhost"));
  std::filesystem::remove_all(dir);
}

}  // namespace
