#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result.hpp"
#include "core/platform/secret_store.hpp"

namespace quib::state {

// Asks the desktop to unlock the credential store, one attempt at a time:
// whoever asks while an attempt waits for the user gets that attempt's
// outcome instead of a second prompt. The attempt runs on a thread of its own
// because the desktop's prompt waits for the user for as long as they like.
class KeyringUnlock {
public:
    using Outcome = std::function<void(Status)>;

    explicit KeyringUnlock(platform::SecretStore& secrets) : secrets_(secrets) {}
    // Dismisses a prompt still waiting and joins the attempt's thread.
    ~KeyringUnlock();
    KeyringUnlock(const KeyringUnlock&) = delete;
    KeyringUnlock& operator=(const KeyringUnlock&) = delete;

    // Callable from any thread. `outcome` runs on the attempt's thread once
    // it ends; it must not call `request` itself (post to another thread).
    void request(Outcome outcome);
    // Where the unlock stands: an attempt waits for the user, or how the last
    // one ended (none yet: idle).
    enum class State { Idle, Waiting, Unlocked, Failed };
    struct Standing {
        State state = State::Idle;
        std::string failure;  // the error's message when failed
    };
    Standing standing();

    // Runs `job` once, on the attempt's thread, after the first attempt from
    // now on that succeeds, whoever asked for it.
    void after_next_success(std::function<void()> job);

private:
    void attempt(std::stop_token stop);

    platform::SecretStore& secrets_;
    std::mutex mutex_;
    std::vector<Outcome> waiting_;
    std::vector<std::function<void()>> on_success_;
    bool running_ = false;
    std::optional<Status> last_;
    std::jthread thread_;
};

}  // namespace quib::state
