#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "relay/address_allow_list.hpp"
#include "relay/clock.hpp"
#include "relay/relay_store.hpp"

struct event_base;

namespace quib::relay_service {

struct ServerConfig {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;                          // 0: any free port
    std::string tls_cert;                            // both empty: plain HTTP, loopback only
    std::string tls_key;
    std::size_t max_body = 64 * 1024;                // every path but /clip/put
    std::size_t max_item_body = 4608 * 1024;         // /clip/put: a 3 MiB Base64 image, sealed, with room
    std::int64_t recv_wait_ms = 25'000;              // how long a recv with nothing new is held
    std::size_t max_waiters = 1024;                  // receivers held at once by every loop sharing the
                                                     // metrics; past it recv answers at once
    std::uint32_t rate_per_second = 20;              // requests per device per second
    std::int64_t max_skew_s = 300;                   // accepted distance of X-Timestamp from the clock
    int idle_timeout_s = 60;                         // an idle or stalled connection is closed after this
    int request_timeout_s = 60;                      // a TLS connection not done delivering a request
                                                     // by then is closed: a byte now and then never
                                                     // looks idle. Callers give up sooner anyway.
    bool access_log = false;                         // one line per request on stderr
    std::uint64_t max_connections = 4096;            // TLS connections open at once (over every loop
                                                     // sharing the gate); past it one is closed at once
    AddressAllowList metrics_allow = AddressAllowList::loopback();  // who may read /metrics
    bool reuse_port = false;                         // let other loops bind the same port (SO_REUSEPORT)
    bool sweeps = true;                              // drops what has expired every second
};

class ConnectionGate;
class RelayMetrics;
class TlsCredentials;

// What the event loops of one process share; each part not given is made
// for the server alone (from the config for the certificate and the limit).
struct ServerShared {
    std::shared_ptr<TlsCredentials> tls;
    std::shared_ptr<RelayMetrics> metrics;
    std::shared_ptr<ConnectionGate> connections;
};

// Observation points for tests and benchmarks, called on the server's thread.
struct ServerHooks {
    std::function<void()> receiver_waiting;  // a recv found nothing and is now held
};

// The relay's HTTP(S) front on one event loop: a recv with nothing new is
// held and answered later from the loop, at once when a frame arrives for its
// mailbox, else when its wait runs out. Several servers, each on a loop and
// thread of its own, can serve one port (reuse_port) and one store.
class RelayServer {
public:
    // Binds the listening socket; throws std::runtime_error with a readable
    // reason (plain HTTP off loopback, address in use, unusable certificate…).
    // With a `loop`, serves on it (a store that talks over the network shares
    // it); without one, on a loop of its own.
    RelayServer(const ServerConfig& config, RelayStore& store, const Clock& clock, ServerHooks hooks = {},
                event_base* loop = nullptr, ServerShared shared = {});
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // "http://HOST:PORT" or "https://HOST:PORT" with the port actually bound.
    const std::string& url() const;
    std::uint16_t port() const;

    // Serves until stop(); call from one thread.
    void run();
    // Makes run() return. Safe from any thread and from a signal handler.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quib::relay_service
