#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quib::desktop {

// Threads that each run one job and are joined by their owner: those that
// have finished when the next one starts, all the others when the owner
// stops or is destroyed. Nothing the jobs use may go before the owner.
class OwnedThreads {
public:
    OwnedThreads() = default;
    ~OwnedThreads() { join_all(); }
    OwnedThreads(const OwnedThreads&) = delete;
    OwnedThreads& operator=(const OwnedThreads&) = delete;

    // Runs `job` on a new thread. False when no thread can be made, or once
    // the owner stops (a job may start further jobs until then).
    bool start(std::function<void()> job);

    // Refuses further jobs and waits for every thread to end.
    void join_all();

    // Threads started and not yet joined (finished ones count until the next
    // start joins them).
    std::size_t unjoined() const;

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    mutable std::mutex mutex_;
    std::list<Running> running_;
    bool stopping_ = false;
};

}  // namespace quib::desktop
