#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "relay/redis_link.hpp"

namespace quib::relay_service::testing {

// A redis-server of the test's own: a free loopback port, a scratch folder,
// nothing saved, stopped by its PID. Never a Redis already on the machine.
class RedisTestServer {
public:
    RedisTestServer();  // started and answering; throws std::runtime_error if it cannot be
    ~RedisTestServer();
    RedisTestServer(const RedisTestServer&) = delete;
    RedisTestServer& operator=(const RedisTestServer&) = delete;

    RedisAddress address() const { return {"127.0.0.1", port_, 0}; }
    // Ends it at once (as a crash would) and starts it again on the same port.
    void stop();
    void start();
    // Freezes it (SIGSTOP): connections stay open, nothing is answered.
    void pause();
    void resume();
    // A value read with a blocking connection of the test's own ("" when absent).
    std::string get(const std::string& key) const;

private:
    std::string dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace quib::relay_service::testing
