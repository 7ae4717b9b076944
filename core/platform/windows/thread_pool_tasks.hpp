#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "core/platform/tasks.hpp"

namespace quib::windows_platform {

// Tasks on the process's Windows thread pool; jobs for the main thread go
// through a message-only window of the thread that made the tasks, whose
// message loop runs them.
class ThreadPoolTasks final : public platform::Tasks {
public:
    // Call on the main thread: it owns the window, and its message loop runs
    // the posted jobs.
    ThreadPoolTasks();
    // Waits for the jobs that are running; jobs still waiting (delayed ones
    // whose time has not come) never run. Main-thread jobs not yet run are
    // dropped. Call on the main thread, with no job starting new ones.
    ~ThreadPoolTasks() override;
    ThreadPoolTasks(const ThreadPoolTasks&) = delete;
    ThreadPoolTasks& operator=(const ThreadPoolTasks&) = delete;

    // What going does, while the tasks stay reachable: waits for the jobs
    // that are running, drops those waiting and every job given later. At
    // quit, before what the jobs call into goes. Call on the main thread.
    void stop();

    void run_async(std::function<void()> job) override;
    void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) override;
    void post_main(std::function<void()> job) override;

    // Runs the main-thread jobs posted so far (the window does this itself).
    void run_main_jobs();

private:
    void* environment_ = nullptr;  // TP_CALLBACK_ENVIRON
    void* cleanup_ = nullptr;      // PTP_CLEANUP_GROUP
    void* window_ = nullptr;       // HWND
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::function<void()>> main_jobs_;
};

}  // namespace quib::windows_platform
