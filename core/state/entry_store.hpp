#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/common/result.hpp"
#include "core/platform/secret_store.hpp"

namespace quib::state {

// The service name every entry is stored under.
inline constexpr std::string_view kServiceName = "com.quibsecurity.desktop";

// The four entries the program keeps.
inline constexpr std::string_view kDeviceIdentityEntry = "device-identity";
inline constexpr std::string_view kRosterEntry = "roster";
inline constexpr std::string_view kClipGroupEntry = "clip-group";
inline constexpr std::string_view kSettingsEntry = "settings";

// A value may take at most this many UTF-16 code units (2560 bytes), the
// limit of the strictest platform store; enforced here so that every platform
// accepts and refuses the same texts.
inline constexpr std::size_t kMaxEntryUtf16Units = 1280;

// The store could not be reached at all (locked, no provider, no bus), as
// opposed to a failure of the store itself.
bool store_unreachable(const CoreError& error);

// Text entries of the credential store: a missing entry reads as no value and
// deletes as done; values must be UTF-8 text.
class EntryStore {
public:
    explicit EntryStore(platform::SecretStore& secrets) : secrets_(secrets) {}

    Result<std::optional<std::string>> read_entry(std::string_view name);
    Status write_entry(std::string_view name, std::string_view text);
    Status delete_entry(std::string_view name);

private:
    platform::SecretStore& secrets_;
};

}  // namespace quib::state
