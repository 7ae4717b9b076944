#include "relay/tls_credentials.hpp"

#include <stdexcept>
#include <utility>

#include "relay/tls_context.hpp"

namespace quib::relay_service {
namespace {

std::shared_ptr<SSL_CTX> shared(SslCtxPtr ctx) { return std::shared_ptr<SSL_CTX>(ctx.release(), SSL_CTX_free); }

}  // namespace

TlsCredentials::TlsCredentials(std::string cert_file, std::string key_file)
    : cert_file_(std::move(cert_file)), key_file_(std::move(key_file)),
      current_(shared(make_server_tls_context(cert_file_, key_file_))) {}

std::optional<std::string> TlsCredentials::reload() {
    try {
        auto fresh = shared(make_server_tls_context(cert_file_, key_file_));
        std::lock_guard lock(mutex_);
        current_ = std::move(fresh);
        return std::nullopt;
    } catch (const std::runtime_error& e) {
        return std::string(e.what());
    }
}

SSL* TlsCredentials::new_connection() const {
    std::shared_ptr<SSL_CTX> ctx;
    {
        std::lock_guard lock(mutex_);
        ctx = current_;
    }
    // The connection holds its own reference to the context, so a reload
    // that drops ours leaves it working.
    return SSL_new(ctx.get());
}

}  // namespace quib::relay_service
