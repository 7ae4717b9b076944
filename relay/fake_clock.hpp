#pragma once

#include <atomic>
#include <cstdint>

#include "relay/clock.hpp"

namespace quib::relay_service::testing {

// A clock that moves only when told; safe to step from a test thread while a
// server thread reads it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t now_ms = 1'700'000'000'000) : now_ms_(now_ms) {}
    std::int64_t now_ms() const override { return now_ms_.load(); }
    std::int64_t now_s() const { return now_ms() / 1000; }
    void advance_ms(std::int64_t ms) { now_ms_ += ms; }

private:
    std::atomic<std::int64_t> now_ms_;
};

}  // namespace quib::relay_service::testing
