#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "core/common/json.hpp"
#include "relay/fake_clock.hpp"
#include "relay/held_receiver_count.hpp"
#include "relay/http_server.hpp"
#include "relay/memory_store.hpp"
#include "relay/test_client.hpp"

namespace quib::relay_service::testing {

// A relay on the embedded store serving on its own thread, with a clock the
// test steps and a count of receivers it is holding.
class RunningRelay {
public:
    explicit RunningRelay(const ServerConfig& config, StoreLimits limits = {}, ServerShared shared = {})
        : store_(clock, limits),
          server_(config, store_, clock, held.hooks(), nullptr, std::move(shared)),
          thread_([this] { server_.run(); }) {}
    ~RunningRelay() { stop(); }
    RunningRelay(const RunningRelay&) = delete;
    RunningRelay& operator=(const RunningRelay&) = delete;

    // As on SIGTERM; returns once the server's loop has ended.
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    const std::string& url() const { return server_.url(); }
    std::uint16_t port() const { return server_.port(); }

    Answer post(SigningClient& client, const std::string& path, const Json& body) {
        return client.post(path, body.dump(), clock.now_s());
    }

    bool held_receivers_reach(int n) { return held.reaches(n); }

    FakeClock clock;
    HeldReceiverCount held;

private:
    MemoryStore store_;
    RelayServer server_;
    std::thread thread_;
};

}  // namespace quib::relay_service::testing
