#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/common/crypto.hpp"

namespace quib::relay_service::testing {

struct Answer {
    long status = 0;  // 0: no answer (connection or TLS failure, time limit)
    std::string body;
    std::string error;  // libcurl's text when status is 0
};

// A small HTTP client that signs like the desktop core does, for tests and
// benchmarks. Keeps its connection between calls; one per thread.
class SigningClient {
public:
    // ca_file: trust exactly this PEM for https URLs.
    explicit SigningClient(std::string base_url, std::optional<std::string> ca_file = std::nullopt);
    ~SigningClient();
    SigningClient(const SigningClient&) = delete;
    SigningClient& operator=(const SigningClient&) = delete;

    const Ed25519KeyPair& key() const { return key_; }
    std::string pubkey_text() const;

    // POSTs the body signed with this client's key at the given time (whole seconds).
    Answer post(const std::string& path, const std::string& body, std::int64_t timestamp_s);

    // Sends exactly these headers and body, nothing signed.
    Answer raw(const std::string& method, const std::string& path, const std::map<std::string, std::string>& headers,
               const std::string& body);

    // Gives up on a call after this long (a guard against a hung test, not a measurement).
    void set_time_limit_ms(long ms) { time_limit_ms_ = ms; }
    // Connects from this local address (e.g. another loopback address).
    void set_local_address(std::string address) { local_address_ = std::move(address); }
    // Connections the last call had to open: 0 when it went over a kept one.
    long new_connections() const { return new_connections_; }

private:
    std::string base_url_;
    std::optional<std::string> ca_file_;
    Ed25519KeyPair key_;
    void* curl_;
    long time_limit_ms_ = 30'000;
    std::string local_address_;
    long new_connections_ = 0;
};

// Headers that sign `body` for `path` with `key` at `timestamp_s`.
std::map<std::string, std::string> signed_headers(const Ed25519KeyPair& key, const std::string& path,
                                                  const std::string& body, std::int64_t timestamp_s);

}  // namespace quib::relay_service::testing
