/*
 * Reads, writes and defaults the program settings kept in the settings entry. Parsing accepts a
 * JSON object, whose members are looked up by name, or an array, whose elements are taken by
 * position in member-table order. Fields not given keep their defaults. Each member's reader
 * checks the JSON type and sets one field through a pointer to member. `load_settings` falls back
 * to defaults on any failure, while `read_settings` passes store errors on.
 */
#include "core/state/settings.hpp"

#include <array>
#include <functional>

#ifndef QUIB_DEFAULT_RELAY_URL
#error "QUIB_DEFAULT_RELAY_URL must be set by the build"
#endif

namespace quib::state {
namespace {

using MemberReader = std::function<std::optional<std::string>(const Json&, Settings&)>;

// Builds the message from the value's description and the expected kind; the caller appends the
// member name.
std::string wrong_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

MemberReader text_member(std::string Settings::*member) {
    return [member](const Json& value, Settings& out) -> std::optional<std::string> {
        if (!value.is_string()) return wrong_type(value, "a string");
        out.*member = value.get<std::string>();
        return std::nullopt;
    };
}

MemberReader bool_member(bool Settings::*member) {
    return [member](const Json& value, Settings& out) -> std::optional<std::string> {
        if (!value.is_boolean()) return wrong_type(value, "a boolean");
        out.*member = value.get<bool>();
        return std::nullopt;
    };
}

std::optional<std::string> read_clear_secs(const Json& value, Settings& out) {
    const auto secs = json_as_u64(value);
    if (!secs) {
        // Integers that `json_as_u64` refuses get "invalid value"; any other refused value gets
        // "invalid type".
        if (value.is_number_integer()) return "invalid value: " + describe_json_value(value) + ", expected u64";
        return wrong_type(value, "u64");
    }
    out.clipboard_clear_secs = *secs;
    return std::nullopt;
}

struct Member {
    std::string_view name;
    MemberReader read;
};

const std::array<Member, 7>& members() {
    // The order here fixes which field each array element fills: element 0 is relay_url, element 2
    // is clipboard_clear_secs, and so on.
    static const std::array<Member, 7> table{{
        {"relay_url", text_member(&Settings::relay_url)},
        {"hotkey", text_member(&Settings::hotkey)},
        {"clipboard_clear_secs", read_clear_secs},
        {"theme", text_member(&Settings::theme)},
        {"start_on_login", bool_member(&Settings::start_on_login)},
        {"clipboard_sync", bool_member(&Settings::clipboard_sync)},
        {"read_browser_addresses", bool_member(&Settings::read_browser_addresses)},
    }};
    return table;
}

}  // namespace

Settings default_settings() {
    Settings settings;
    // Only the relay URL is set here; every other field keeps the initial value from `Settings`.
    settings.relay_url = QUIB_DEFAULT_RELAY_URL;
    return settings;
}

std::variant<Settings, std::string> settings_from_json(const Json& value) {
    Settings settings = default_settings();
    if (value.is_object()) {
        for (const auto& member : members()) {
            const auto found = value.find(member.name);
            // Unknown members are ignored, since only names in the table are looked up.
            if (found == value.end()) continue;
            // The first bad member stops parsing, and the message ends with that member's name,
            // such as "at `theme`".
            if (auto error = member.read(*found, settings)) return *error + " at `" + std::string(member.name) + "`";
        }
        return settings;
    }
    if (value.is_array()) {
        // An array of more than seven elements is refused; a shorter one sets only the leading
        // fields, so two elements set relay_url and hotkey.
        if (value.size() > members().size()) {
            return "invalid length " + std::to_string(value.size()) + ", expected at most " +
                   std::to_string(members().size()) + " elements";
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto& member = members()[i];
            if (auto error = member.read(value[i], settings)) return *error + " at `" + std::string(member.name) + "`";
        }
        return settings;
    }
    // Any other JSON kind, such as a string or a number, is a type error.
    return wrong_type(value, "struct Settings");
}

Settings parse_settings_text(std::string_view text) {
    // Duplicate member names fail the read and so yield the defaults.
    auto read = read_json(text, /*refuse_duplicates=*/true);
    if (read) {
        auto settings = settings_from_json(read.value());
        if (auto* parsed = std::get_if<Settings>(&settings)) return std::move(*parsed);
    }
    // Unreadable JSON and any member error both give the full defaults, dropping members that were
    // valid.
    return default_settings();
}

OrderedJson settings_to_json(const Settings& settings) {
    OrderedJson record;
    record["relay_url"] = settings.relay_url;
    record["hotkey"] = settings.hotkey;
    record["clipboard_clear_secs"] = settings.clipboard_clear_secs;
    record["theme"] = settings.theme;
    record["start_on_login"] = settings.start_on_login;
    record["clipboard_sync"] = settings.clipboard_sync;
    record["read_browser_addresses"] = settings.read_browser_addresses;
    return record;
}

Result<Settings> read_settings(EntryStore& entries) {
    auto read = entries.read_entry(kSettingsEntry);
    if (!read) return read.error();
    // A missing entry reads as the defaults rather than an error.
    if (!read.value()) return default_settings();
    return parse_settings_text(*read.value());
}

Settings load_settings(EntryStore& entries) {
    auto read = read_settings(entries);
    // Store errors are dropped here and give the defaults as well.
    return read ? std::move(read).value() : default_settings();
}

Status store_settings(EntryStore& entries, const Settings& settings) {
    // Fields are written in the same order as the member table, so the written record could also
    // be read back in array form.
    auto written = write_json_fixed_order(settings_to_json(settings));
    if (!written) return written.error();
    return entries.write_entry(kSettingsEntry, written.value());
}

}  // namespace quib::state
