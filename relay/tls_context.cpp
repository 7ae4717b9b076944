/*
 * Builds an OpenSSL server context from a PEM chain and PEM key and turns each OpenSSL failure
 * into std::runtime_error carrying the reason taken from OpenSSL's error queue.
 */
#include "relay/tls_context.hpp"

#include <openssl/err.h>

#include <stdexcept>

namespace quib::relay_service {
namespace {

// Takes the oldest queued error and clears the rest, so a later failure never shows a stale
// reason; an empty queue gives "unknown error".
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

SslCtxPtr make_server_tls_context(const std::string& cert_file, const std::string& key_file) {
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) throw std::runtime_error("TLS: " + openssl_reason());
    // Refuses handshakes below TLS 1.2 and turns off renegotiation.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1)
        throw std::runtime_error("cannot use certificate " + cert_file + ": " + openssl_reason());
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot use private key " + key_file + ": " + openssl_reason());
    // Confirms the key matches the certificate; this message names both files but carries no
    // OpenSSL reason.
    if (SSL_CTX_check_private_key(ctx.get()) != 1)
        throw std::runtime_error("private key " + key_file + " does not match certificate " + cert_file);
    return ctx;
}

}  // namespace quib::relay_service
