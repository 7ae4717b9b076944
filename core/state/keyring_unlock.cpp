#include "core/state/keyring_unlock.hpp"

namespace quib::state {

KeyringUnlock::~KeyringUnlock() {
    std::jthread ending;
    {
        std::lock_guard lock(mutex_);
        ending = std::move(thread_);
    }
    // The jthread asks the attempt to stop and joins it.
}

void KeyringUnlock::request(Outcome outcome) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(outcome));
    if (running_) return;
    running_ = true;
    // An earlier attempt has already handed out its outcome (it cleared
    // `running_` first), so joining it here is quick.
    if (thread_.joinable()) thread_.join();
    thread_ = std::jthread([this](std::stop_token stop) { attempt(stop); });
}

KeyringUnlock::Standing KeyringUnlock::standing() {
    std::lock_guard lock(mutex_);
    if (running_) return {State::Waiting, ""};
    if (!last_) return {State::Idle, ""};
    if (*last_) return {State::Unlocked, ""};
    return {State::Failed, last_->error().message};
}

void KeyringUnlock::after_next_success(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    on_success_.push_back(std::move(job));
}

void KeyringUnlock::attempt(std::stop_token stop) {
    const Status result = secrets_.unlock(stop);
    std::vector<Outcome> answered;
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        answered.swap(waiting_);
        if (result) jobs.swap(on_success_);
        running_ = false;
        last_ = result;
    }
    for (auto& job : jobs) job();
    for (auto& outcome : answered) outcome(result);
}

}  // namespace quib::state
