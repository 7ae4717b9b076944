/*
 * Exercises ThreadPoolTasks: pool jobs run off the test thread and report back on it, main-thread
 * jobs keep their order, delayed jobs wait, and destruction waits for a running job while dropping
 * a delayed one. The test thread's messages are pumped so that posted main-thread jobs run.
 */
#include "core/platform/windows/thread_pool_tasks.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quib::windows_platform {
namespace {

// Runs this thread's message loop until the condition holds.
template <typename Condition>
void pump_until(Condition condition) {
    MSG message;
    while (!condition()) {
        // GetMessageW blocks until a message comes; 0 (WM_QUIT) or -1 (error) ends the pump with
        // the condition unmet.
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) return;
        DispatchMessageW(&message);
    }
}

TEST(ThreadPoolTasks, AsyncJobsRunOffTheCallingThreadAndReportBackOnIt) {
    ThreadPoolTasks tasks;
    const auto main_thread = std::this_thread::get_id();
    std::promise<std::thread::id> worker;
    std::atomic<bool> back_on_main{false};
    std::thread::id reported_on;
    tasks.run_async([&] {
        worker.set_value(std::this_thread::get_id());
        tasks.post_main([&] {
            reported_on = std::this_thread::get_id();
            back_on_main = true;
        });
    });
    // Blocks until the pool job has run, then checks it ran on another thread.
    EXPECT_NE(worker.get_future().get(), main_thread);
    // The posted job runs only when this thread dispatches its kRunMainJobs message.
    pump_until([&] { return back_on_main.load(); });
    EXPECT_EQ(reported_on, main_thread);
}

TEST(ThreadPoolTasks, MainJobsRunInTheOrderPosted) {
    ThreadPoolTasks tasks;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) tasks.post_main([&order, i] { order.push_back(i); });
    pump_until([&] { return order.size() == 5; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ThreadPoolTasks, ADelayedJobRunsNotBeforeItsDelay) {
    ThreadPoolTasks tasks;
    std::promise<std::chrono::steady_clock::time_point> ran;
    const auto posted = std::chrono::steady_clock::now();
    tasks.run_async_after(std::chrono::milliseconds(200), [&] { ran.set_value(std::chrono::steady_clock::now()); });
    // Only a lower bound is checked; how late the pool runs the job is not.
    EXPECT_GE(ran.get_future().get() - posted, std::chrono::milliseconds(200));
}

TEST(ThreadPoolTasks, GoingAwayWaitsForRunningJobsAndDropsWaitingOnes) {
    auto tasks = std::make_unique<ThreadPoolTasks>();
    std::promise<void> started;
    std::atomic<bool> finished{false};
    std::atomic<bool> delayed_ran{false};
    tasks->run_async([&] {
        started.set_value();
        // Work that outlasts the call below unless that call waits for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    // An hour's delay guarantees the job is still waiting when the tasks go.
    tasks->run_async_after(std::chrono::hours(1), [&] { delayed_ran = true; });
    // Waits until the first job is running, not merely queued; a queued job could be cancelled and
    // `finished` would stay false.
    started.get_future().get();

    // The destructor's stop must wait out the 100 ms sleep and cancel the hour-long timer.
    tasks.reset();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(delayed_ran);
}

}  // namespace
}  // namespace quib::windows_platform
