#pragma once

#include <string>

#include "core/platform/secret_store.hpp"

namespace quib::linux_platform {

// The Secret Service (gnome-keyring, KWallet…) through libsecret. Each entry
// is one item with the attributes service = the application id and account =
// the entry name. Items are found by those two attributes alone, whatever
// schema name they carry, so an item stored by another tool is found too.
class LibsecretStore final : public platform::SecretStore {
public:
    explicit LibsecretStore(std::string service) : service_(std::move(service)) {}

    Result<std::optional<std::string>> read(std::string_view account) override;
    Status write(std::string_view account, std::string_view value) override;
    Status remove(std::string_view account) override;
    // Unlocks every locked item of ours and the default collection (where
    // new entries go) through the Secret Service's prompt.
    Status unlock(std::stop_token stop) override;

private:
    std::string service_;
};

}  // namespace quib::linux_platform
