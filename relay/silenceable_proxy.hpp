#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quib::relay_service::testing {

// A TCP forwarder on 127.0.0.1 for tests: passes bytes between its clients
// and a target port until told to silence the connections it has; those then
// pass nothing more, and are neither reset nor closed (as on a network that
// drops packets), while new connections are forwarded as usual.
class SilenceableProxy {
public:
    explicit SilenceableProxy(std::uint16_t target_port);
    ~SilenceableProxy();
    SilenceableProxy(const SilenceableProxy&) = delete;
    SilenceableProxy& operator=(const SilenceableProxy&) = delete;

    std::uint16_t port() const { return port_; }
    void silence_current();

private:
    struct Pair {
        int client;
        int upstream;
        bool silent;
    };
    void run();
    void accept_one();

    std::uint16_t target_port_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

}  // namespace quib::relay_service::testing
