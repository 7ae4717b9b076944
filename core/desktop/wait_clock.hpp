#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quib::desktop {

// The clock that the updater's time limits run on; tests turn it by hand.
class WaitClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WaitClock() = default;

    virtual TimePoint now() = 0;
    // Waits on `wake` (with `lock` held) until `done()` holds or the clock
    // reaches `deadline`; answers done().
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline,
                            const std::function<bool()>& done) = 0;
};

class SteadyWaitClock final : public WaitClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline,
                    const std::function<bool()>& done) override {
        return wake.wait_until(lock, deadline, done);
    }
};

}  // namespace quib::desktop
