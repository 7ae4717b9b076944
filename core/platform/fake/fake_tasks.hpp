#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/platform/tasks.hpp"

namespace quib::fake {

// Queues jobs instead of running them, so a test decides when async work and
// main-thread callbacks happen.
class FakeTasks final : public platform::Tasks {
public:
    void run_async(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        async_jobs_.push_back(std::move(job));
    }
    // Delays are recorded, not waited for: the job queues at once.
    void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        async_jobs_.push_back(std::move(job));
    }
    void post_main(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        main_jobs_.push_back(std::move(job));
    }

    // Runs queued jobs (and those they queue) until none is left; answers how many ran.
    int run_all() {
        int ran = 0;
        while (auto job = take()) {
            job();
            ++ran;
        }
        return ran;
    }
    // Runs the oldest queued job alone; false when none is queued.
    bool run_one() {
        auto job = take();
        if (!job) return false;
        job();
        return true;
    }
    std::vector<std::chrono::milliseconds> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }
    std::size_t pending_async() const {
        std::lock_guard lock(mutex_);
        return async_jobs_.size();
    }

private:
    std::function<void()> take() {
        std::lock_guard lock(mutex_);
        for (auto* queue : {&async_jobs_, &main_jobs_}) {
            if (!queue->empty()) {
                auto job = std::move(queue->front());
                queue->pop_front();
                return job;
            }
        }
        return {};
    }

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> async_jobs_;
    std::deque<std::function<void()>> main_jobs_;
    std::vector<std::chrono::milliseconds> delays_;
};

}  // namespace quib::fake
