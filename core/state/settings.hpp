#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/state/entry_store.hpp"

namespace quib::state {

// The user's choices, stored as compact JSON in the "settings" entry with the
// members in exactly this order.
struct Settings {
    std::string relay_url;
    std::string hotkey = "Ctrl+Alt+F";
    std::uint64_t clipboard_clear_secs = 30;
    std::string theme = "system";
    bool start_on_login = true;
    bool clipboard_sync = false;
    // Whether the address of the browser in front may be read, which needs
    // the desktop's accessibility support on.
    bool read_browser_addresses = false;

    bool operator==(const Settings&) const = default;
};

// The defaults; the relay address is a build setting.
Settings default_settings();

// Reads a record from an already parsed value: an object, or an array of the
// values in member order (at most seven). Missing members take their defaults, other
// names are ignored; a member of the wrong type is an error whose text says
// which member and why.
std::variant<Settings, std::string> settings_from_json(const Json& value);

// Reads a stored text; every failure (not JSON, a member given twice, a wrong
// type, text after the value) gives the complete defaults.
Settings parse_settings_text(std::string_view text);

OrderedJson settings_to_json(const Settings& settings);

// Never fails: a missing or unreadable entry reads as the defaults.
Settings load_settings(EntryStore& entries);
// As load_settings, except that a store that cannot be read answers its
// error: start-up must not act on defaults the user may have changed.
Result<Settings> read_settings(EntryStore& entries);
Status store_settings(EntryStore& entries, const Settings& settings);

}  // namespace quib::state
