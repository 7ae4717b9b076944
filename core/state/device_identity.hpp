#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/common/crypto.hpp"
#include "core/common/result.hpp"
#include "core/state/entry_store.hpp"

namespace quib::state {

inline constexpr std::string_view kIdentityAlgorithm = "ed25519-v1";

// The device's Ed25519 key pair, kept in the "device-identity" entry as
// {"algorithm":"ed25519-v1","publicKey":…,"privateKey":…} (Base64 texts).
// Nothing is cached: every use reads the entry again, so a key replaced by a
// reset is used from the next operation on.
class DeviceIdentity {
public:
    explicit DeviceIdentity(EntryStore& entries) : entries_(entries) {}

    // The stored key pair; a missing, unreadable or foreign record is replaced
    // by a new key pair. Two threads using the identity for the first time at
    // once still end up with one key pair.
    Result<Ed25519KeyPair> load_or_create();

private:
    // The key of the stored text, a "crypto" error for a damaged key, or no
    // value when the record must be replaced.
    std::optional<Result<Ed25519KeyPair>> use_stored(std::optional<std::string>& text);

    EntryStore& entries_;
    std::mutex creation_;
};

}  // namespace quib::state
