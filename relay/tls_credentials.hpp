#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <openssl/ssl.h>

namespace quib::relay_service {

// The server's certificate and key, read from their PEM files and read again
// on request (a renewal): connections already made keep the context they
// started with, the next handshake uses the new one. Shared by every event
// loop of the process.
class TlsCredentials {
public:
    // Throws std::runtime_error with a readable reason when the files are unusable.
    TlsCredentials(std::string cert_file, std::string key_file);

    // Reads both files again. On success the new pair is used from the next
    // handshake on; on failure the current one stays and the reason is returned.
    std::optional<std::string> reload();

    // A new connection's TLS state, from the current context; nullptr when
    // OpenSSL cannot make one.
    SSL* new_connection() const;

private:
    const std::string cert_file_;
    const std::string key_file_;
    mutable std::mutex mutex_;
    std::shared_ptr<SSL_CTX> current_;
};

}  // namespace quib::relay_service
