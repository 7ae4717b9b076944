#include "relay/self_signed_cert.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

namespace quib::relay_service::testing {

SelfSignedCert::SelfSignedCert(const std::string& common_name) {
    // mkdtemp fills in the six Xs in place, so the array must be writable; afterwards it holds the
    // folder's path.
    char dir_template[] = "/tmp/quib-relay-tls-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    dir_ = dir_template;
    cert_file = (dir_ / "cert.pem").string();
    key_file = (dir_ / "key.pem").string();

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // A version value of 2 means X.509 v3, which is required for the subject alt name extension.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    // The issuer is set to the subject, which is what makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());

    FILE* out = std::fopen(cert_file.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(key_file.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

SelfSignedCert::~SelfSignedCert() { std::filesystem::remove_all(dir_); }

void SelfSignedCert::copy_over(const SelfSignedCert& other) const {
    using std::filesystem::copy_options;
    std::filesystem::copy_file(cert_file, other.cert_file, copy_options::overwrite_existing);
    std::filesystem::copy_file(key_file, other.key_file, copy_options::overwrite_existing);
}

}  // namespace quib::relay_service::testing
