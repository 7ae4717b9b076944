/*
 * Tests OwnedThreads: destroying the owner waits for a job and for a job started from inside it, a
 * stopped owner refuses new jobs, and finished threads are joined when a later job starts.
 */
#include "core/desktop/owned_threads.hpp"

#include <gtest/gtest.h>

#include <future>

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThreads, TheOwnerWaitsForEveryJobAndThoseItStarted) {
    std::atomic<int> done{0};
    {
        OwnedThreads threads;
        std::promise<bool> inner_started;
        ASSERT_TRUE(threads.start([&threads, &done, &inner_started] {
            // Like a capture that starts its address reader.
            inner_started.set_value(threads.start([&done] {
                std::this_thread::sleep_for(50ms);
                ++done;
            }));
            std::this_thread::sleep_for(50ms);
            ++done;
        }));
        // Waiting for the inner start's answer means the inner thread is already listed before the
        // owner is destroyed, so join_all has both threads to join.
        ASSERT_TRUE(inner_started.get_future().get());
    }
    // Two increments are seen only if the destructor joined both threads, including the one
    // started from inside a job.
    EXPECT_EQ(done.load(), 2);
}

TEST(OwnedThreads, RefusesJobsOnceStopped) {
    OwnedThreads threads;
    threads.join_all();
    bool ran = false;
    EXPECT_FALSE(threads.start([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(threads.unjoined(), 0u);
}

TEST(OwnedThreads, FinishedThreadsAreJoinedWhenTheNextStarts) {
    OwnedThreads threads;
    for (int i = 0; i < 50; ++i) {
        std::promise<void> ran;
        ASSERT_TRUE(threads.start([&ran] { ran.set_value(); }));
        // The job has set its promise but may not yet have stored finished, so some threads can
        // stay unjoined and the count only stays below 50.
        ran.get_future().wait();
    }
    // Only the last few may not have returned yet when the next one started.
    EXPECT_LT(threads.unjoined(), 50u);
}

}  // namespace
}  // namespace quib::desktop
