/*
 * Tests `KeyringUnlock` with a fake store whose unlock the test answers. Callers during one prompt
 * share its outcome, a failed attempt can be retried while a success job waits, and destruction
 * dismisses a pending prompt. `Prompt` blocks the attempt's thread until `reply` or a stop
 * request. Promises carry results back to the test thread.
 */
#include "core/state/keyring_unlock.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "core/platform/fake/fake_secret_store.hpp"

namespace quib::state {
namespace {

// Holds the fake's unlock until the test answers, as a prompt waits for the user.
struct Prompt {
    std::mutex mutex;
    // The `_any` variant is needed for the wait overload that takes a stop token.
    std::condition_variable_any changed;
    bool shown = false;
    std::optional<Status> answer;

    Status wait(std::stop_token stop) {
        std::unique_lock lock(mutex);
        // Marks the prompt as shown so `wait_shown` can return before the test checks the
        // standing.
        shown = true;
        changed.notify_all();
        changed.wait(lock, stop, [this] { return answer.has_value(); });
        // A stop with no answer reports the unreachable-store error, as a dismissed prompt would.
        if (stop.stop_requested() && !answer) return CoreError::keyring("Couldn't access platform secure storage: dismissed");
        return *answer;
    }
    void wait_shown() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return shown; });
    }
    void reply(Status status) {
        {
            std::lock_guard lock(mutex);
            answer = std::move(status);
        }
        changed.notify_all();
    }
};

TEST(KeyringUnlock, CallersDuringOnePromptShareItsOutcome) {
    fake::FakeSecretStore secrets;
    Prompt prompt;
    secrets.answer_unlock([&prompt](std::stop_token stop) { return prompt.wait(stop); });
    std::promise<bool> first;
    std::promise<bool> second;
    std::promise<void> job;
    {
        KeyringUnlock unlock(secrets);
        unlock.after_next_success([&job] { job.set_value(); });
        unlock.request([&first](Status s) { first.set_value(s.ok()); });
        prompt.wait_shown();
        // The second request is made while the first attempt waits, so it must join that attempt
        // rather than start another.
        EXPECT_EQ(unlock.standing().state, KeyringUnlock::State::Waiting);
        unlock.request([&second](Status s) { second.set_value(s.ok()); });
        prompt.reply(ok_status());
        EXPECT_TRUE(first.get_future().get());
        EXPECT_TRUE(second.get_future().get());
        job.get_future().get();
    }
    // Checked after the scope ends, once the destructor has joined the thread, so the count is
    // final.
    EXPECT_EQ(secrets.unlock_calls(), 1);
}

TEST(KeyringUnlock, ADismissedPromptCanBeAskedAgainAndTheJobWaitsForSuccess) {
    fake::FakeSecretStore secrets;
    int answers = 0;
    secrets.answer_unlock([&answers](std::stop_token) -> Status {
        // The first call fails and every later one succeeds.
        if (answers++ == 0) return CoreError::keyring("Couldn't access platform secure storage: the keyring was not unlocked");
        return ok_status();
    });
    KeyringUnlock unlock(secrets);
    EXPECT_EQ(unlock.standing().state, KeyringUnlock::State::Idle);
    std::promise<void> job;
    unlock.after_next_success([&job] { job.set_value(); });
    std::promise<std::string> dismissed;
    unlock.request([&dismissed](Status s) { dismissed.set_value(s ? "" : s.error().message); });
    EXPECT_EQ(dismissed.get_future().get(), "keyring: Couldn't access platform secure storage: the keyring was not unlocked");
    // The outcome is handed out after the standing is recorded.
    EXPECT_EQ(unlock.standing().state, KeyringUnlock::State::Failed);
    EXPECT_EQ(unlock.standing().failure, "keyring: Couldn't access platform secure storage: the keyring was not unlocked");
    std::promise<bool> again;
    unlock.request([&again](Status s) { again.set_value(s.ok()); });
    EXPECT_TRUE(again.get_future().get());
    // The job registered before the failed attempt runs only after the later success.
    job.get_future().get();
    EXPECT_EQ(unlock.standing().state, KeyringUnlock::State::Unlocked);
    EXPECT_EQ(secrets.unlock_calls(), 2);
}

TEST(KeyringUnlock, GoingAwayDismissesAWaitingPrompt) {
    fake::FakeSecretStore secrets;
    Prompt prompt;
    secrets.answer_unlock([&prompt](std::stop_token stop) { return prompt.wait(stop); });
    std::optional<bool> outcome;
    {
        KeyringUnlock unlock(secrets);
        // The outcome runs on the attempt's thread; the destructor joins that thread before the
        // scope ends, so `outcome` is set when read afterwards.
        unlock.request([&outcome](Status s) { outcome = s.ok(); });
        prompt.wait_shown();
    }
    ASSERT_TRUE(outcome.has_value());
    // The stop request ends the wait with no answer, so the outcome is a failure.
    EXPECT_FALSE(*outcome);
}

}  // namespace
}  // namespace quib::state
