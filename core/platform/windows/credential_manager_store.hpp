#pragma once

#include <string>

#include "core/platform/secret_store.hpp"

namespace quib::windows_platform {

// The Windows Credential Manager of the signed-in user: each entry is a
// generic credential whose target name is "{entry}.{service}" and whose user
// name is the entry, holding the value as UTF-16 (little-endian, no
// terminator). Values pass in and out as UTF-8; the size limit is checked by
// the layer above, the same on every platform.
class CredentialManagerStore final : public platform::SecretStore {
public:
    explicit CredentialManagerStore(std::string service) : service_(std::move(service)) {}

    Result<std::optional<std::string>> read(std::string_view account) override;
    Status write(std::string_view account, std::string_view value) override;
    Status remove(std::string_view account) override;

    // The target name of an entry's credential.
    std::string target_name(std::string_view account) const;

private:
    std::string service_;
};

}  // namespace quib::windows_platform
