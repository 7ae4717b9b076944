/*
 * Wraps the platform secret store so that every entry is UTF-8 text under one size limit, and
 * tells an unreachable store apart from other store failures.
 */
#include "core/state/entry_store.hpp"

#include "core/common/crypto.hpp"
#include "core/common/utf8.hpp"

namespace quib::state {

bool store_unreachable(const CoreError& error) {
    // Every platform's store words this case the same way.
    constexpr std::string_view kUnreachable = "keyring: Couldn't access platform secure storage";
    // Matches only the message prefix, so any reason after it, such as ": locked", still counts.
    return error.kind == ErrorKind::Keyring && std::string_view(error.message).starts_with(kUnreachable);
}

Result<std::optional<std::string>> EntryStore::read_entry(std::string_view name) {
    auto read = secrets_.read(name);
    if (!read) return read.error();
    auto& value = read.value();
    // A missing entry passes through as no value; an invalid value is wiped before the error is
    // returned.
    if (value && !is_valid_utf8(*value)) {
        secure_zero(value->data(), value->size());
        return CoreError::keyring("Data is not UTF-8 encoded");
    }
    return std::move(read).value();
}

Status EntryStore::write_entry(std::string_view name, std::string_view text) {
    // Counted in UTF-16 units, not bytes: for example 1281 ASCII characters are refused before the
    // store is called.
    if (utf16_length(text) > kMaxEntryUtf16Units) {
        return CoreError::keyring("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    }
    return secrets_.write(name, text);
}

Status EntryStore::delete_entry(std::string_view name) { return secrets_.remove(name); }

}  // namespace quib::state
