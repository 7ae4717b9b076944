#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quib::platform {

// The operating system's per-user credential store, holding one secret value
// per account name under the application's service name. Values are raw bytes
// here; checking that they are text and within the size limit happens above.
// Failures are "keyring" errors carrying the store's own error text.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or no value when the account has no entry.
    virtual Result<std::optional<std::string>> read(std::string_view account) = 0;
    // Replaces any earlier value.
    virtual Status write(std::string_view account, std::string_view value) = 0;
    // Removing an account that has no entry succeeds.
    virtual Status remove(std::string_view account) = 0;

    // Asks the desktop to unlock whatever holds this application's entries,
    // with the desktop's own prompt, and waits until the user has answered
    // or `stop` is requested. Never call it on the main thread. A store that
    // cannot be locked has nothing to do.
    virtual Status unlock(std::stop_token /*stop*/) { return ok_status(); }
};

}  // namespace quib::platform
