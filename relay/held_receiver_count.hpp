#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "relay/http_server.hpp"

namespace quib::relay_service::testing {

// How many recv requests a relay has started holding, for tests and
// benchmarks that must act only once a receiver is held (a send before that
// would be found by its first look, not by a wake-up).
class HeldReceiverCount {
public:
    // Hooks for the server to be counted.
    ServerHooks hooks() {
        return ServerHooks{[this] {
            std::lock_guard lock(mutex_);
            ++held_;
            changed_.notify_all();
        }};
    }

    int now() {
        std::lock_guard lock(mutex_);
        return held_;
    }

    // Blocks until the relay has held its n-th receiver since start; false if
    // that never happens within `guard` (a guard against a hung test, not a
    // measurement).
    bool reaches(int n, std::chrono::milliseconds guard = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return held_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
};

}  // namespace quib::relay_service::testing
