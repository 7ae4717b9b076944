#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/secret_store.hpp"

namespace quib::fake {

// In-memory credential store that records every call and can be told to fail
// an operation on an account.
class FakeSecretStore final : public platform::SecretStore {
public:
    struct Call {
        std::string op;  // "read", "write" or "remove"
        std::string account;
        bool operator==(const Call&) const = default;
    };

    Result<std::optional<std::string>> read(std::string_view account) override;
    Status write(std::string_view account, std::string_view value) override;
    Status remove(std::string_view account) override;
    // Answers what `answer_unlock` set (success by default) and, on
    // success, makes the store readable again.
    Status unlock(std::stop_token stop) override;

    // Makes the next and every later `op` on `account` fail with `error`.
    void fail(std::string op, std::string account, CoreError error);
    // While locked, every read, write and removal fails as a locked keyring does.
    void set_locked(bool locked);
    void answer_unlock(std::function<Status(std::stop_token)> answer);
    int unlock_calls() const;
    void put(std::string account, std::string value);
    std::optional<std::string> get(const std::string& account) const;
    std::vector<Call> calls() const;
    void clear_calls();

private:
    std::optional<CoreError> failure_for(std::string_view op, std::string_view account) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::map<std::pair<std::string, std::string>, CoreError> failures_;
    std::vector<Call> calls_;
    bool locked_ = false;
    std::function<Status(std::stop_token)> unlock_answer_;
    int unlock_calls_ = 0;
};

}  // namespace quib::fake
