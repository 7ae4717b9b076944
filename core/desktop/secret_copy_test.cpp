#include "core/desktop/secret_copy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"

namespace quib::desktop {
namespace {

using namespace std::chrono_literals;

TEST(ClearDelay, IsTheSettingBetweenOneSecondAndAnHour) {
    for (const auto& [setting, delay] : {std::pair<std::uint64_t, std::chrono::seconds>{0, 1s},
                                         {1, 1s}, {30, 30s}, {3600, 3600s}, {3601, 3600s}, {100000, 3600s}}) {
        EXPECT_EQ(clear_delay(setting), delay) << setting;
    }
}

struct Fixture {
    fake::FakeClipboard clipboard;
    fake::FakeSecretStore secrets;
    state::EntryStore entries{secrets};
    fake::FakeTasks tasks;
    SecretCopy copies{clipboard, entries, tasks};
};

TEST(CopySecret, WritesAMarkedTextAndSchedulesTheClearWithTheStoredDelay) {
    Fixture f;
    f.secrets.put("settings", R"({"clipboard_clear_secs":0})");
    ASSERT_TRUE(f.copies.copy_secret("hunter2"));
    EXPECT_EQ(f.clipboard.text(), "hunter2");
    EXPECT_TRUE(f.clipboard.marked_secret());
    EXPECT_TRUE(f.copies.is_last_copied("hunter2"));
    EXPECT_EQ(f.copies.generation(), 1u);
    EXPECT_EQ(f.tasks.delays(), (std::vector<std::chrono::milliseconds>{1s}));
}

TEST(CopySecret, UnreadableSettingsGiveTheDefaultDelay) {
    Fixture f;
    f.secrets.fail("read", "settings", CoreError::keyring("locked"));
    ASSERT_TRUE(f.copies.copy_secret("pw"));
    EXPECT_EQ(f.tasks.delays(), (std::vector<std::chrono::milliseconds>{30s}));
}

TEST(CopySecret, AFailedWriteReportsTheClipboardAndSchedulesNothing) {
    Fixture f;
    f.clipboard.fail_writes("the X server refused the clipboard");
    const auto result = f.copies.copy_secret("pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::other("clipboard: the X server refused the clipboard"));
    EXPECT_EQ(f.copies.generation(), 0u);
    EXPECT_EQ(f.tasks.pending_async(), 0u);
    // Remembered before the write, so the watcher never reports it.
    EXPECT_TRUE(f.copies.is_last_copied("pw"));
}

TEST(ClearTimer, OnlyTheNewestCopyClears) {
    Fixture f;
    ASSERT_TRUE(f.copies.copy_secret("password"));
    ASSERT_TRUE(f.copies.copy_secret("username"));
    f.clipboard.clear_calls();
    f.tasks.run_all();
    // The first timer sees a newer copy and leaves; the second one clears.
    EXPECT_EQ(f.clipboard.calls(), (std::vector<std::string>{"read_text", "empty", "write_text "}));
    EXPECT_EQ(f.clipboard.text(), "");
    EXPECT_FALSE(f.clipboard.marked_secret());
}

// The same text twice: the first timer finds its own text still there, so
// only the newer copy's claim on the clear keeps it.
TEST(ClearTimer, ASecondCopyOfTheSameTextMovesTheClear) {
    Fixture f;
    ASSERT_TRUE(f.copies.copy_secret("password"));
    ASSERT_TRUE(f.copies.copy_secret("password"));
    ASSERT_TRUE(f.tasks.run_one());
    EXPECT_EQ(f.clipboard.text(), "password");
    EXPECT_TRUE(f.clipboard.marked_secret());
    ASSERT_TRUE(f.tasks.run_one());
    EXPECT_EQ(f.clipboard.text(), "");
}

TEST(ClearTimer, ACopyMadeWhileTheTimerReadsTheClipboardStays) {
    Fixture f;
    ASSERT_TRUE(f.copies.copy_secret("old"));
    // The timer has seen its own text and the current generation; the user
    // copies again before it empties.
    f.clipboard.during_next_read([&f] { ASSERT_TRUE(f.copies.copy_secret("new")); });
    ASSERT_TRUE(f.tasks.run_one());
    EXPECT_EQ(f.clipboard.text(), "new");
    EXPECT_TRUE(f.clipboard.marked_secret());
    // The newer copy's own timer clears it.
    ASSERT_TRUE(f.tasks.run_one());
    EXPECT_EQ(f.clipboard.text(), "");
}

struct TimerCase {
    const char* name;
    std::function<void(fake::FakeClipboard&)> meanwhile;
    std::optional<std::string> left;
};

TEST(ClearTimer, ClearsItsOwnTextOrNoTextButNotTheUsersText) {
    const std::vector<TimerCase> cases{
        {"nothing happened", [](fake::FakeClipboard&) {}, ""},
        {"the user copied text", [](fake::FakeClipboard& c) { c.user_copies_text("mine"); }, "mine"},
        {"the user copied an image", [](fake::FakeClipboard& c) { c.user_copies_image({1, 1, {1, 2, 3, 4}}); }, ""},
        {"the clipboard cannot be read", [](fake::FakeClipboard& c) { c.fail_text_reads(1); }, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.copies.copy_secret("s3cret"));
        c.meanwhile(f.clipboard);
        f.tasks.run_all();
        EXPECT_EQ(f.clipboard.text(), c.left) << c.name;
    }
}

// Every clearing timer fires at once on a thread of its own, so the timers
// race the copies that follow theirs; joined by the test. Each timer is
// tagged with the copy that was being made when it was set.
class ImmediateThreadTasks final : public platform::Tasks {
public:
    ~ImmediateThreadTasks() override { join_all(); }
    void run_async(std::function<void()> job) override { start(std::move(job)); }
    void run_async_after(std::chrono::milliseconds, std::function<void()> job) override { start(std::move(job)); }
    void post_main(std::function<void()> job) override { start(std::move(job)); }
    void join_all() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    std::atomic<int> copy_being_made{-1};
    // Whether the timer of copy n has begun.
    bool timer_began(int n) {
        std::lock_guard lock(mutex_);
        return began_.count(n) != 0;
    }

private:
    void start(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back([this, job = std::move(job), copy = copy_being_made.load()] {
            {
                std::lock_guard lock(mutex_);
                began_.insert(copy);
            }
            job();
        });
    }
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::set<int> began_;
};

// Copies one after another while every earlier copy's timer fires meanwhile
// on a thread of its own. A copy found emptied before its own timer began
// was wiped by an older timer; and once all timers have run, the newest
// copy is cleared too, so no secret stays on the clipboard.
TEST(ClearTimer, TimersRacingNewCopiesNeverWipeANewerOneAndLeaveNoSecret) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        fake::FakeClipboard clipboard;
        fake::FakeSecretStore secrets;
        state::EntryStore entries{secrets};
        ImmediateThreadTasks tasks;
        SecretCopy copies{clipboard, entries, tasks};
        std::vector<int> wiped_early;
        for (int n = 0; n < 200; ++n) {
            tasks.copy_being_made = n;
            ASSERT_TRUE(copies.copy_secret("secret-" + std::to_string(n)));
            const auto text = clipboard.text();
            // Read before the flag: a flag still down means the own timer
            // had not begun when the text was read.
            if (text != "secret-" + std::to_string(n) && !tasks.timer_began(n)) wiped_early.push_back(n);
        }
        tasks.join_all();  // before `copies` goes: the timers use it
        EXPECT_EQ(wiped_early, std::vector<int>{});
        EXPECT_EQ(clipboard.text(), "");
        EXPECT_EQ(copies.generation(), 200u);
    }
}

}  // namespace
}  // namespace quib::desktop
