/*
 * Tests the Updater with a fake update component, a task runner and a clock that the test
 * controls. The task runner runs async jobs on threads of their own, and holds delayed jobs until
 * the test fires them. The clock moves only when the test advances it. Each test builds a Fixture,
 * whose hooks record log lines, tray labels, popups and restarts. Tests that overlap checks or hit
 * the time limit run a check on its own thread and hold the fake download. They wait until the
 * expected number of waits are blocked on the clock, and only then advance time, stop or release,
 * so each step lands at a known point.
 */
#include "core/desktop/updater.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "core/platform/fake/fake_event_sink.hpp"

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

// Async jobs on threads of their own (the check waits for one of them),
// joined at the end; delayed jobs are recorded, and run only when the test
// says so.
class ThreadTasks final : public platform::Tasks {
public:
    // Joins every async thread still running, so none outlives the task runner.
    ~ThreadTasks() override { join_all(); }
    // Each job starts its own thread at once; the thread is kept so join_all can join it later.
    void run_async(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(job));
    }
    // Nothing runs here: the delay is recorded for delays() and the job waits for
    // run_next_delayed.
    void run_async_after(std::chrono::milliseconds delay, std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        delayed_.push_back(std::move(job));
    }
    // Runs the oldest delayed job here, as if its time had come.
    void run_next_delayed() {
        // The job is taken out under the lock but run outside it, because a scheduled check queues
        // its next run through run_async_after, which takes the same mutex.
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            job = std::move(delayed_.front());
            delayed_.pop_front();
        }
        job();
    }
    // Jobs meant for the main thread run at once on the caller's thread.
    void post_main(std::function<void()> job) override { job(); }
    void join_all() {
        // Joins outside the lock, one thread at a time, because a joined job may start more
        // threads (a background check starts an attempt thread); the loop ends only when none is
        // left.
        for (;;) {
            std::thread next;
            {
                std::lock_guard lock(mutex_);
                if (threads_.empty()) return;
                next = std::move(threads_.front());
                threads_.pop_front();
            }
            next.join();
        }
    }
    std::vector<std::chrono::milliseconds> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    std::mutex mutex_;
    std::deque<std::thread> threads_;
    std::vector<std::chrono::milliseconds> delays_;
    std::deque<std::function<void()>> delayed_;
};

// Time moves only when the test turns it; a test can wait until a given
// number of waits are blocked on it.
class ManualClock final : public WaitClock {
public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline,
                    const std::function<bool()>& done) override {
        // Counted as waiting only once it blocks.
        Waiter self{lock.mutex(), &wake};
        bool added = false;
        // now_ moves only through advance, so a wait ends only when done() holds or an advance
        // reaches the deadline. With the 90 000 ms limit, advancing 89 999 ms wakes the waiter but
        // it loops; one more ms makes now() equal the deadline, and it returns done(), false.
        while (!done() && now() < deadline) {
            // Registered only before the first real block, so await_waiters does not count a wait
            // whose done() already held.
            if (!added) add(&self);
            added = true;
            wake.wait(lock);
        }
        // The Waiter lives on this stack frame, so it must leave the list before the function
        // returns.
        if (added) remove(&self);
        return done();
    }
    void advance(std::chrono::milliseconds by) {
        std::vector<Waiter*> waiters;
        {
            std::lock_guard lock(mutex_);
            now_ += by;
            // The list is copied so the notifying happens after mutex_ is released; a waiter calls
            // now() while holding its own lock, and taking the locks in the other order could
            // deadlock.
            waiters = waiters_;
        }
        // Through each waiter's own lock, so no wake-up falls between its look and its wait.
        for (auto* waiter : waiters) {
            { std::lock_guard hold(*waiter->mutex); }
            waiter->wake->notify_all();
        }
    }
    // changed_ is notified only when a waiter is added, so this waits for waits to start, not to
    // end.
    void await_waiters(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiters_.size() >= count; });
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
    };
    void add(Waiter* waiter) {
        {
            std::lock_guard lock(mutex_);
            waiters_.push_back(waiter);
        }
        changed_.notify_all();
    }
    void remove(Waiter* waiter) {
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    // Starts at the epoch; a deadline is always now plus a limit, so the starting value does not
    // matter.
    TimePoint now_{};
    std::vector<Waiter*> waiters_;
};

// Answers each call with what the test set, and can hold downloads so a check stays inside one.
class FakeComponent final : public UpdateComponent {
public:
    std::variant<UpToDate, AvailableUpdate, UpdateFailure> check_answer = UpToDate{};
    std::variant<std::vector<std::uint8_t>, UpdateFailure> download_answer = std::vector<std::uint8_t>{1, 2, 3};
    std::optional<UpdateFailure> install_answer;
    // Atomic because the test reads the counters while checks run on other threads.
    std::atomic<int> checks{0};
    std::atomic<int> installs{0};

    std::variant<UpToDate, AvailableUpdate, UpdateFailure> check() override {
        ++checks;
        return check_answer;
    }
    std::variant<std::vector<std::uint8_t>, UpdateFailure> download(const AvailableUpdate&) override {
        std::unique_lock lock(mutex_);
        // The count is raised and announced before blocking, so await_downloads sees a download
        // begin even while hold_ keeps it from returning; released_ carries both signals.
        ++downloads_;
        released_.notify_all();
        released_.wait(lock, [this] { return !hold_; });
        return download_answer;
    }
    std::optional<UpdateFailure> install(const AvailableUpdate&, const std::vector<std::uint8_t>& package) override {
        ++installs;
        // Checks that the bytes install receives are the ones the fake download returned.
        EXPECT_EQ(package, (std::vector<std::uint8_t>{1, 2, 3}));
        return install_answer;
    }
    // Waits until `count` downloads have begun.
    void await_downloads(int count) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return downloads_ >= count; });
    }
    void hold_downloads() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release_downloads() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    int downloads_ = 0;
};

// The hooks run on check threads as well as the test's, so every record goes through the shared
// mutex. A disabled tray item is recorded with " (off)" appended.
struct Fixture {
    FakeComponent component;
    fake::FakeEventSink events;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> tray;
    int popups = 0;
    int restarts = 0;
    ThreadTasks tasks;
    ManualClock clock;
    // Default timing (first check at 60 000 ms, then every 21 600 000 ms, limit 90 000 ms) on the
    // manual clock, so the test moves every limit by hand.
    Updater updater{component, tasks,
                    Updater::Hooks{[this](const std::string& line) { record(log, line); },
                                   [this](const std::string& label, bool on) { record(tray, label + (on ? "" : " (off)")); },
                                   [this] { std::lock_guard lock(mutex); ++popups; },
                                   [this] { std::lock_guard lock(mutex); ++restarts; }, &events},
                    "1.0.0",
                    Updater::Timing{},
                    &clock};

    void record(std::vector<std::string>& list, std::string line) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(line));
    }
    void offer(std::string version) { component.check_answer = AvailableUpdate{std::move(version), "u", "f", "s"}; }
};

TEST(Updater, StartsWithItsLineThenChecksAMinuteLaterAndEverySixHours) {
    Fixture f;
    // An idle status has no version or message to add.
    EXPECT_EQ(f.updater.status().to_json().dump(), R"({"state":"idle"})");
    f.updater.start();
    EXPECT_EQ(f.log, (std::vector<std::string>{"started, version 1.0.0"}));
    // start only schedules the first check one minute ahead; nothing has run yet.
    EXPECT_EQ(f.tasks.delays(), (std::vector<std::chrono::milliseconds>{60'000ms}));

    // The first check, unasked; the next comes six hours after it ended.
    f.tasks.run_next_delayed();
    EXPECT_EQ(f.log, (std::vector<std::string>{"started, version 1.0.0", "checking", "up to date"}));
    // The six-hour delay is queued by scheduled_check only after run_check has returned.
    EXPECT_EQ(f.tasks.delays(), (std::vector<std::chrono::milliseconds>{60'000ms, 21'600'000ms}));
    f.tasks.run_next_delayed();
    // checks is 2: the second delayed job was the first check's rescheduled run.
    EXPECT_EQ(f.component.checks, 2);
    EXPECT_EQ(f.tasks.delays().back(), 21'600'000ms);
    EXPECT_EQ(f.popups, 0);
}

TEST(Updater, AUserCheckDownloadsANewerVersionAndShowsIt) {
    Fixture f;
    f.offer("1.2.0");
    f.updater.run_check(true);
    EXPECT_EQ(f.log, (std::vector<std::string>{"checking (asked by the person)", "1.2.0 available; downloading",
                                               "1.2.0 downloaded and verified; waiting for a restart"}));
    // The checking label is shown disabled while the check runs, then replaced by the enabled
    // restart label.
    EXPECT_EQ(f.tray, (std::vector<std::string>{"Checking for updates\u2026 (off)", "Restart to update to 1.2.0"}));
    EXPECT_EQ(f.events.events(), (std::vector<std::string>{R"(quib://update {"state":"checking"})",
                                                           R"(quib://update {"state":"ready","version":"1.2.0"})"}));
    // Two popups: the checking status and the ready status both show because the check was asked
    // for.
    EXPECT_EQ(f.popups, 2);

    // Asked again: the pending update answers at once, the endpoint is left alone.
    f.updater.run_check(true);
    // Still one call to check(): find_and_fetch answers from pending_ before asking the component.
    EXPECT_EQ(f.component.checks, 1);
    EXPECT_EQ(f.updater.status().to_json().dump(), R"({"state":"ready","version":"1.2.0"})");
}

TEST(Updater, AnAutomaticCheckSaysNothingUnlessItFindsAnUpdate) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        std::vector<std::string> log;
        std::vector<std::string> events;
    };
    const Case cases[]{
        {"up to date", [](Fixture&) {}, {"checking", "up to date"}, {}},
        {"the endpoint fails",
         [](Fixture& f) { f.component.check_answer = UpdateFailure{"Could not fetch a valid release JSON"}; },
         {"checking", "check failed: Could not fetch a valid release JSON"},
         {}},
        {"the download fails",
         [](Fixture& f) {
             f.offer("1.2.0");
             f.component.download_answer = UpdateFailure{"Download request failed with status: 404"};
         },
         {"checking", "1.2.0 available; downloading", "check failed: Download request failed with status: 404"},
         {}},
        {"a new version",
         [](Fixture& f) { f.offer("2.0.0"); },
         {"checking", "2.0.0 available; downloading", "2.0.0 downloaded and verified; waiting for a restart"},
         {R"(quib://update {"state":"ready","version":"2.0.0"})"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f);
        f.updater.run_check(false);
        EXPECT_EQ(f.log, c.log) << c.name;
        EXPECT_EQ(f.events.events(), c.events) << c.name;
        EXPECT_EQ(f.popups, 0) << c.name;
    }
}

TEST(Updater, AUserCheckThatFailsOrFindsNothingSaysSo) {
    Fixture failing;
    failing.component.check_answer = UpdateFailure{"offline"};
    failing.updater.run_check(true);
    EXPECT_EQ(failing.updater.status().to_json().dump(),
              R"({"state":"failed","message":"Couldn't check for updates. Check your internet connection and try again."})");
    // After a failure the tray item goes back to the enabled check label.
    EXPECT_EQ(failing.tray.back(), "Check for updates");

    Fixture current;
    current.updater.run_check(true);
    EXPECT_EQ(current.updater.status().to_json().dump(), R"({"state":"current","version":"1.0.0"})");
    // One popup for "checking", one for "current".
    EXPECT_EQ(current.popups, 2);
}

TEST(Updater, ADownloadStillRunningWhenTimeIsUpLeavesNothingPending) {
    Fixture f;
    f.offer("1.2.0");
    // The attempt thread will block inside download until released.
    f.component.hold_downloads();
    std::thread check([&f] { f.updater.run_check(false); });
    f.component.await_downloads(1);
    // An unasked check has no first wait, so the single waiter is its wait on the attempt.
    f.clock.await_waiters(1);
    // One millisecond short of the 90 000 ms limit, so the check is still waiting.
    f.clock.advance(89'999ms);
    EXPECT_EQ(f.log.back(), "1.2.0 available; downloading");
    // Now at the deadline: the attempt is marked abandoned and the check fails with 90 000 ms
    // shown as "90 s".
    f.clock.advance(1ms);
    check.join();
    EXPECT_EQ(f.log.back(), "check failed: no answer within 90 s");
    // An unasked check sets no checking label, so only the failure's label appears.
    EXPECT_EQ(f.tray, (std::vector<std::string>{"Check for updates"}));
    f.component.release_downloads();
    // The released download finds its attempt abandoned and stores nothing; joining makes sure it
    // has finished.
    f.tasks.join_all();
    // The late download was dropped: the next check asks the endpoint again.
    f.updater.run_check(false);
    EXPECT_EQ(f.component.checks, 2);
    EXPECT_EQ(f.log.back(), "1.2.0 downloaded and verified; waiting for a restart");
}

TEST(Updater, ASecondUserCheckWaitsForTheFirstAndThenAnswersAtOnce) {
    Fixture f;
    f.offer("1.2.0");
    f.component.hold_downloads();
    // The first check's wait for a running check ends at once, so only its later wait on the
    // attempt counts as a waiter.
    std::thread first([&f] { f.updater.run_check(true); });
    f.component.await_downloads(1);
    f.clock.await_waiters(1);  // the first, on its download
    // An automatic check meanwhile is skipped without a word.
    f.updater.run_check(false);
    EXPECT_EQ(f.component.checks, 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"checking (asked by the person)", "1.2.0 available; downloading"}));
    // This check blocks in its first wait, because checking_ is still true.
    std::thread second([&f] { f.updater.run_check(true); });
    f.clock.await_waiters(2);  // the second, on the first
    // The first check clears checking_ and notifies wake_; the second then finds pending_ set and
    // answers Ready without calling check().
    f.component.release_downloads();
    first.join();
    second.join();
    EXPECT_EQ(f.component.checks, 1);
    EXPECT_EQ(f.updater.status().to_json().dump(), R"({"state":"ready","version":"1.2.0"})");
}

TEST(Updater, StoppingEndsAWaitingCheckWithoutAWord) {
    Fixture f;
    f.offer("1.2.0");
    f.component.hold_downloads();
    std::thread check([&f] { f.updater.run_check(true); });
    f.component.await_downloads(1);
    f.clock.await_waiters(1);
    // stop makes both waits' done() true. The check abandons its attempt, then sees stopping_
    // after clearing checking_ and returns before any status change.
    f.updater.stop();
    check.join();
    // The status keeps the "checking" that the asked check set before it began.
    EXPECT_EQ(f.updater.status().to_json().dump(), R"({"state":"checking"})");
    EXPECT_EQ(f.log.back(), "1.2.0 available; downloading");
    f.component.release_downloads();
    // Released and joined, so the abandoned attempt ends before the fixture goes.
    f.tasks.join_all();
}

TEST(Updater, InstallingWithNothingPendingChecksInstead) {
    Fixture f;
    // With nothing pending, this only starts check_in_background; joining waits for that check and
    // for its attempt thread.
    f.updater.install_pending();
    f.tasks.join_all();
    EXPECT_EQ(f.component.checks, 1);
    EXPECT_EQ(f.component.installs, 0);
    EXPECT_EQ(f.updater.status().to_json().dump(), R"({"state":"current","version":"1.0.0"})");
}

TEST(Updater, AFailedInstallKeepsTheUpdateAndSaysHowToInstallForTheUser) {
    Fixture f;
    f.offer("1.2.0");
    // An unasked check leaves 1.2.0 pending without a popup.
    f.updater.run_check(false);
    f.component.install_answer = UpdateFailure{"this copy does not run from a per-user install"};
    // The failed install puts the taken update back into pending_, so a later install can retry
    // it.
    f.updater.install_pending();
    EXPECT_EQ(f.log.back(), "install of 1.2.0 failed: this copy does not run from a per-user install");
    EXPECT_EQ(f.tray.back(), "Restart to update to 1.2.0");
    EXPECT_EQ(f.updater.status().to_json().dump(),
              R"({"state":"failed","message":"Couldn't install version 1.2.0. If this copy of Quib runs from its build folder or a system package, install it for yourself first (make install), then try again."})");
    EXPECT_EQ(f.restarts, 0);

    f.component.install_answer.reset();
    // The restored update is installed this time and the restart hook runs once.
    f.updater.install_pending();
    EXPECT_EQ(f.component.installs, 2);
    EXPECT_EQ(f.log.back(), "installed 1.2.0; restarting");
    EXPECT_EQ(f.restarts, 1);
}

}  // namespace
}  // namespace quib::desktop
