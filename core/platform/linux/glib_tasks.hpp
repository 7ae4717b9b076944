#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/tasks.hpp"

namespace quib::linux_platform {

// Tasks on the GLib main loop: a small fixed pool of worker threads for async
// jobs, GLib timeouts for delays (no worker waits), and idle sources on the
// default main context for main-thread jobs (run in the order posted).
class GlibTasks final : public platform::Tasks {
public:
    explicit GlibTasks(unsigned workers = 4);
    ~GlibTasks() override;

    // Lets the jobs running now finish, drops those still queued, joins the
    // workers and drops every job given later: at quit, before what the
    // jobs call into goes.
    void stop();

    void run_async(std::function<void()> job) override;
    void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) override;
    void post_main(std::function<void()> job) override;

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quib::linux_platform
