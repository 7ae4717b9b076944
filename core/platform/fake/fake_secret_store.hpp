#pragma once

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

    // Makes the next and every later `op` on `account` fail with `error`.
    void fail(std::string op, std::string account, CoreError error);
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
};

}  // namespace quib::fake
