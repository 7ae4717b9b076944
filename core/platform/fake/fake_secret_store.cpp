/*
 * Keeps secrets in a map: read, write and remove each log a Call, then consult failure_for before
 * touching the map, so an injected failure or the locked state stops the operation and leaves
 * entries as they were. unlock runs the test's answer outside the lock and clears the locked flag
 * only on success; put and get reach the map directly without logging, so a test can arrange and
 * inspect state.
 */
#include "core/platform/fake/fake_secret_store.hpp"

namespace quib::fake {

// Runs with mutex_ already held by the caller. The lock outranks any per-account failure, and a
// failure set for ("write", "a") leaves reads of "a" untouched.
std::optional<CoreError> FakeSecretStore::failure_for(std::string_view op, std::string_view account) const {
    if (locked_) return CoreError::keyring("Couldn't access platform secure storage: the collection is locked");
    const auto it = failures_.find({std::string(op), std::string(account)});
    if (it == failures_.end()) return std::nullopt;
    return it->second;
}

Result<std::optional<std::string>> FakeSecretStore::read(std::string_view account) {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so calls() lists attempts, failed ones included.
    calls_.push_back({"read", std::string(account)});
    if (auto error = failure_for("read", account)) return *error;
    const auto it = entries_.find(account);
    // A missing account is success with no value, not an error.
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

Status FakeSecretStore::write(std::string_view account, std::string_view value) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"write", std::string(account)});
    if (auto error = failure_for("write", account)) return *error;
    entries_.insert_or_assign(std::string(account), std::string(value));
    return ok_status();
}

Status FakeSecretStore::remove(std::string_view account) {
    std::lock_guard lock(mutex_);
    calls_.push_back({"remove", std::string(account)});
    if (auto error = failure_for("remove", account)) return *error;
    // Removing an absent account still succeeds.
    if (const auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
    return ok_status();
}

void FakeSecretStore::fail(std::string op, std::string account, CoreError error) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign({std::move(op), std::move(account)}, std::move(error));
}

void FakeSecretStore::set_locked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void FakeSecretStore::answer_unlock(std::function<Status(std::stop_token)> answer) {
    std::lock_guard lock(mutex_);
    unlock_answer_ = std::move(answer);
}

int FakeSecretStore::unlock_calls() const {
    std::lock_guard lock(mutex_);
    return unlock_calls_;
}

Status FakeSecretStore::unlock(std::stop_token stop) {
    std::function<Status(std::stop_token)> answer;
    {
        std::lock_guard lock(mutex_);
        ++unlock_calls_;
        answer = unlock_answer_;
    }
    // Outside the lock: an answer may wait for the test to let it go.
    Status result = answer ? answer(stop) : ok_status();
    // Only a successful result unlocks, so a failed or cancelled answer leaves the store locked;
    // set_locked takes mutex_ itself, which is why this runs after the earlier scope has released
    // it.
    if (result) set_locked(false);
    return result;
}

void FakeSecretStore::put(std::string account, std::string value) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::move(account), std::move(value));
}

std::optional<std::string> FakeSecretStore::get(const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(account);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::vector<FakeSecretStore::Call> FakeSecretStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeSecretStore::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace quib::fake
