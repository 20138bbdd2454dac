// Helper: the DES cipher of the configuration files and MD5 texts.
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "client_config.h"
#include "core/Helper.h"
#include "core/LOG.h"

// Single DES is served by OpenSSL 3 only through its legacy provider or the low-level DES_*
// calls; the low-level calls are deprecated but need no provider configuration.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace VelHelper {
namespace {

// RunDes copies exactly 8 bytes from each of its key and iv pointers, and an array parameter
// carries no length, so the sizes of the two constants are checked here at compile time.
static_assert(sizeof(client_config::CONFIG_DES_KEY) == 8, "CONFIG_DES_KEY must be 8 bytes");
static_assert(sizeof(client_config::CONFIG_DES_IV) == 8, "CONFIG_DES_IV must be 8 bytes");

// Runs one CBC pass over whole blocks. The size must be a multiple of 8 and out must hold that
// many bytes; DesCbc ensures both, by padding before encryption and by turning away uneven input
// before decryption.
CipherStatus RunDes(bool encrypt, const uint8_t* data, size_t size, const uint8_t key[8], const uint8_t iv[8],
                    uint8_t* out) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule schedule;
  // The unchecked call skips the parity and weak-key tests, so any 8 bytes give a schedule and
  // this step has no failure to report.
  DES_set_key_unchecked(&k, &schedule);
  // DES_ncbc_encrypt writes the last cipher block back into the vector it is given, so it works on
  // a copy and the caller's iv can be used again.
  DES_cblock ivec;
  std::memcpy(ivec, iv, 8);
  DES_ncbc_encrypt(data, out, static_cast<long>(size), &schedule, &ivec, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  // A plain memset on locals that are about to go out of scope may be optimised away;
  // OPENSSL_cleanse is not, so the key and its schedule do not stay behind on the stack.
  OPENSSL_cleanse(&schedule, sizeof schedule);
  OPENSSL_cleanse(k, sizeof k);
  return CipherStatus::Ok;
}

// Two lower-case digits for each byte, high half first: 0xe5 becomes "e5".
std::string Hex(const unsigned char* md, unsigned len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kDigits[md[i] >> 4]);
    out.push_back(kDigits[md[i] & 15]);
  }
  return out;
}

}  // namespace

// Both directions build their result in a local buffer and move it to out only on success. A
// failed call therefore leaves out as it was, and data and out may be the same object.
CipherStatus Helper::DesCbc(bool encrypt, const Bytes& data, const uint8_t key[8], const uint8_t iv[8], Bytes& out) {
  constexpr size_t kMaxSize = size_t{1} << 30;  // DES_ncbc_encrypt takes a long length
  if (data.size() > kMaxSize) return CipherStatus::BadLength;
  if (encrypt) {
    // The pad is 1 to 8 bytes, each holding the pad length: 5 bytes get three bytes of 3, while 24
    // bytes get a whole block of 8s and become 32. Aligned input is padded too, so that decryption
    // can take the last byte as a count.
    size_t pad = 8 - data.size() % 8;
    Bytes padded(data);
    padded.insert(padded.end(), pad, static_cast<uint8_t>(pad));
    Bytes result(padded.size());
    CipherStatus st = RunDes(true, padded.data(), padded.size(), key, iv, result.data());
    if (st != CipherStatus::Ok) return st;
    out = std::move(result);
    return CipherStatus::Ok;
  }
  // Encryption gives at least one whole block, so other lengths cannot be its output. The empty
  // test also protects result.back() below.
  if (data.empty() || data.size() % 8 != 0) return CipherStatus::BadLength;
  Bytes result(data.size());
  CipherStatus st = RunDes(false, data.data(), data.size(), key, iv, result.data());
  if (st != CipherStatus::Ok) return st;
  uint8_t pad = result.back();
  // The range test comes before the subtraction below: with at least 8 bytes in result, a pad of
  // at most 8 cannot make the start index wrap.
  if (pad < 1 || pad > 8) return CipherStatus::BadPadding;
  for (size_t i = result.size() - pad; i < result.size(); ++i)
    if (result[i] != pad) return CipherStatus::BadPadding;
  result.resize(result.size() - pad);
  out = std::move(result);
  return CipherStatus::Ok;
}

CipherStatus Helper::TryEncryptDES(const Bytes& data, Bytes& out) {
  return DesCbc(true, data, client_config::CONFIG_DES_KEY, client_config::CONFIG_DES_IV, out);
}

CipherStatus Helper::TryDecryptDES(const Bytes& data, Bytes& out) {
  return DesCbc(false, data, client_config::CONFIG_DES_KEY, client_config::CONFIG_DES_IV, out);
}

// On failure the input comes back unchanged, and the result does not show this; a caller that must
// know uses TryEncryptDES.
Bytes Helper::EncryptDES(const Bytes& data) {
  Bytes out;
  return TryEncryptDES(data, out) == CipherStatus::Ok ? out : data;
}

// Data that is not cipher text passes through when its length or padding does not fit: 10 bytes
// give BadLength and the same 10 bytes are returned.
Bytes Helper::DecryptDES(const Bytes& data) {
  Bytes out;
  return TryDecryptDES(data, out) == CipherStatus::Ok ? out : data;
}

bool Helper::DesSelfTest() {
  // The published CBC example of the DES modes of operation: "Now is the time for all ".
  static const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  static const uint8_t iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
  static const uint8_t expected[24] = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c, 0x43, 0xe9, 0x34, 0x00,
                                       0x8c, 0x38, 0x9c, 0x0f, 0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};
  const char* text = "Now is the time for all ";
  Bytes plain(text, text + 24);
  Bytes cipher, back;
  // The 24 bytes of text gain a full pad block, hence 32. The expected bytes cover only the first
  // 24, and the size is tested before memcmp reads them. Decrypting back to the same text checks
  // the pad block as well.
  bool ok = DesCbc(true, plain, key, iv, cipher) == CipherStatus::Ok && cipher.size() == 32 &&
            std::memcmp(cipher.data(), expected, 24) == 0 && DesCbc(false, cipher, key, iv, back) == CipherStatus::Ok &&
            back == plain;
  if (!ok) LOG::LogErrorAlways("DES self-test failed: the configuration files cannot be read or written");
  return ok;
}

// An empty text still has a digest of 32 digits, so an empty result means that the digest could
// not be made.
std::string Helper::StringMD5(std::string_view str) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(str.data(), str.size(), md, &len, EVP_md5(), nullptr) != 1) {
    LOG::LogErrorAlways("StringMD5: digest unavailable");
    return "";
  }
  return Hex(md, len);
}

std::string Helper::GetFileMD5(const std::string& fPath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fPath, ec)) return "";
  std::ifstream in(fPath, std::ios::binary);
  if (!in) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    // EVP_MD_CTX_free accepts null, so one branch serves both a failed allocation and a failed
    // start.
    EVP_MD_CTX_free(ctx);
    LOG::LogErrorAlways("GetFileMD5: digest unavailable");
    return "";
  }
  char buf[65536];
  // The last read usually comes up short and sets the fail state, yet gcount still tells how many
  // bytes arrived, so they are hashed before the loop test ends it. A file of 70000 bytes is
  // hashed as 65536 and then 4464.
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return Hex(md, len);
}

}  // namespace VelHelper

#pragma GCC diagnostic pop
