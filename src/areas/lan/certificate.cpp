/*
 * Builds a self-signed TLS server certificate with OpenSSL and computes the fingerprint by which
 * one is recognised. Making one runs in a fixed order: key and empty certificate, random serial,
 * names and validity, extensions, signature, then both parts written out as PEM text. Any step
 * that fails ends in the same failure result, and the smart pointers release whatever was
 * allocated. Nothing is stored here: the caller receives certificate and key as strings, and the
 * fingerprint is computed from the PEM text alone.
 */
#include "areas/lan/certificate.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace cv::lan {
namespace {

// 3660 days, so ten calendar years fit whatever their leap days; 316,224,000 still fits the 32-bit
// long of Windows.
constexpr long kValidSeconds = 10L * 366 * 24 * 60 * 60;

template <typename T, void (*Free)(T*)> struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Copies the bytes out, because the pointer obtained belongs to the BIO and dies with it.
std::string textOf(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. The certificate is passed as both issuer and subject, as it signs itself. X509_add_ext
// stores a copy, so the extension is freed here whether or not it was added.
bool addExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

// "DNS:name,IP:a,IP:b": the host name only when it is a plain DNS label, which a name with
// other characters (a Windows computer name in Chinese) is not.
std::string subjectAltNames(const std::string& hostName,
                            const std::vector<std::string>& addresses) {
  const bool plainName =
      !hostName.empty() &&
      hostName.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") == std::string::npos;
  std::string names = plainName ? "DNS:" + hostName : "";
  for (const auto& address : addresses)
    names += (names.empty() ? "IP:" : ",IP:") + address;
  return names;
}

} // namespace

Result<Certificate> makeCertificate(const std::string& hostName,
                                    const std::vector<std::string>& addresses) {
  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  if (!key || !cert) return failure("生成证书失败");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return failure("生成证书失败");
  serial[0] &= 0x7f; // a positive serial number
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serialNumber(
      BN_bin2bn(serial, sizeof serial, nullptr));
  // Points into the certificate, so entries added to it set the subject directly and it must not
  // be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string commonName = hostName.substr(0, 64); // the field's limit
  const std::string names = subjectAltNames(hostName, addresses);
  // The chain stops at the first failure. The issuer is copied from the subject, so both name
  // entries come before it, and signing comes last because the signature covers every field set
  // earlier. Starting the validity a day back tolerates a station whose clock runs behind.
  const bool built =
      serialNumber && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
      BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get())) &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 60 * 60) &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds) &&
      X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("Corvanta"), -1, -1,
                                 0) == 1 &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1 &&
      addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      addExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
      addExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
      (names.empty() || addExtension(cert.get(), NID_subject_alt_name, names)) &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!built) return failure("生成证书失败");
  // The key is written without a cipher or passphrase, so whoever stores the text must restrict
  // access to it.
  Bio certOut(BIO_new(BIO_s_mem())), keyOut(BIO_new(BIO_s_mem()));
  if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return failure("生成证书失败");
  return Certificate{textOf(certOut.get()), textOf(keyOut.get())};
}

std::string fingerprintOf(const std::string& certPem) {
  Bio in(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
  Cert cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The empty result also serves loadOrMakeCertificate as the sign that a stored certificate is
  // unreadable and a new pair is needed.
  if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &size) != 1) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    if (i > 0) text += ':';
    // High half first: 0x3C gives "3", then "C". The 32 digest bytes become 95 characters with
    // their colons.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

} // namespace cv::lan
