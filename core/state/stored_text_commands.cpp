/*
 * Loads, saves and deletes the roster and clipboard-group entries as raw JSON text, and deletes
 * the known entries for a reset. Saving parses the text only to refuse what is not JSON, then
 * stores the caller's exact text. Results that carry no data answer a JSON null.
 */
#include "core/state/stored_text_commands.hpp"

#include <array>

namespace quib::state {
namespace {

// The parsed value is discarded: it only decides whether the given text may be written, so the
// stored text keeps its spacing and member order.
Result<OrderedJson> save_json_text(EntryStore& entries, std::string_view entry, std::string_view json_text) {
    auto read = read_json(json_text);
    if (!read) return read.error();
    auto written = entries.write_entry(entry, json_text);
    if (!written) return written.error();
    return OrderedJson(nullptr);
}

Result<OrderedJson> delete_entry(EntryStore& entries, std::string_view entry) {
    auto deleted = entries.delete_entry(entry);
    if (!deleted) return deleted.error();
    return OrderedJson(nullptr);
}

}  // namespace

Result<OrderedJson> roster_load(EntryStore& entries) {
    auto read = entries.read_entry(kRosterEntry);
    if (!read) return read.error();
    // The stored text is answered wrapped as a string value, not parsed. A missing roster answers
    // the text "[]".
    return OrderedJson(read.value().value_or("[]"));
}

Result<OrderedJson> roster_save(EntryStore& entries, std::string_view json_text) {
    return save_json_text(entries, kRosterEntry, json_text);
}

Result<OrderedJson> roster_clear(EntryStore& entries) { return delete_entry(entries, kRosterEntry); }

Result<OrderedJson> clip_group_load(EntryStore& entries) {
    auto read = entries.read_entry(kClipGroupEntry);
    if (!read) return read.error();
    // A missing clip group answers null rather than a text.
    if (!read.value()) return OrderedJson(nullptr);
    return OrderedJson(*read.value());
}

Result<OrderedJson> clip_group_save(EntryStore& entries, std::string_view json_text) {
    return save_json_text(entries, kClipGroupEntry, json_text);
}

Result<OrderedJson> clip_group_clear(EntryStore& entries) { return delete_entry(entries, kClipGroupEntry); }

Result<OrderedJson> reset_all(EntryStore& entries) {
    // Stops at the first failed deletion and leaves that entry and the later ones in place.
    // Deleting an absent entry is not a failure, as the empty-store test expects.
    constexpr std::array kOrder{kRosterEntry, kSettingsEntry, kClipGroupEntry, kDeviceIdentityEntry};
    for (const auto entry : kOrder) {
        auto deleted = entries.delete_entry(entry);
        if (!deleted) return deleted.error();
    }
    return OrderedJson(nullptr);
}

}  // namespace quib::state
