#pragma once

#include <memory>
#include <string>

#include <openssl/ssl.h>

namespace quib::relay_service {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context for TLS 1.2 and later from a PEM certificate chain and its
// PEM private key. Throws std::runtime_error naming the file and OpenSSL's reason.
SslCtxPtr make_server_tls_context(const std::string& cert_file, const std::string& key_file);

}  // namespace quib::relay_service
