#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/tasks.hpp"

namespace quib::app {

// Tasks for a program without an event loop: async jobs get a thread each,
// main-thread jobs wait in a queue until the main thread asks for them.
class ConsoleTasks final : public platform::Tasks {
public:
    ~ConsoleTasks() override {
        for (auto& worker : workers_) worker.join();
    }

    void run_async(std::function<void()> job) override { workers_.emplace_back(std::move(job)); }

    void post_main(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            main_jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    // Waits for the next main-thread job and runs it.
    void run_next_main_job() {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !main_jobs_.empty(); });
            job = std::move(main_jobs_.front());
            main_jobs_.pop_front();
        }
        job();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> main_jobs_;
    std::deque<std::thread> workers_;
};

}  // namespace quib::app
