#pragma once

#include <chrono>
#include <cstdint>

namespace quib::relay_service {

// Wall-clock time in milliseconds since the Unix epoch. Everything in the
// relay that ages (frames, items, presence, request timestamps, rate buckets)
// reads time through this, so tests can step it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace quib::relay_service
