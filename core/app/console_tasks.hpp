#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/tasks.hpp"

namespace quib::app {

// Tasks for a short-lived program without an event loop: each async job gets
// a thread, main-thread jobs wait in a queue until the main thread asks.
class ConsoleTasks final : public platform::Tasks {
public:
    ~ConsoleTasks() override {
        for (;;) {
            std::thread worker;
            {
                std::lock_guard lock(mutex_);
                if (workers_.empty()) return;
                worker = std::move(workers_.front());
                workers_.pop_front();
            }
            worker.join();
        }
    }

    void run_async(std::function<void()> job) override { start(std::move(job)); }

    void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) override {
        start([delay, job = std::move(job)] {
            std::this_thread::sleep_for(delay);
            job();
        });
    }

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
    // Jobs may start further jobs from their own threads.
    void start(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        workers_.emplace_back(std::move(job));
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> main_jobs_;
    std::deque<std::thread> workers_;
};

}  // namespace quib::app
