#include "core/desktop/browser_address_access.hpp"

#include <optional>

namespace quib::desktop {
namespace {

// Whether the memory says we turned the support on; none when it cannot be read.
std::optional<bool> switched_on_by_us(state::EntryStore& entries) {
    auto read = entries.read_entry(kAccessibilitySwitchedOnEntry);
    if (!read) return std::nullopt;
    return read.value().has_value();
}

}  // namespace

void allow_browser_addresses(platform::AccessibilitySwitch& accessibility, state::EntryStore& entries) {
    const auto ours = switched_on_by_us(entries);
    if (!ours) return;
    if (accessibility.is_enabled() != false) return;  // already on, or no switch to turn
    // Remembered first: support we turned on but forgot would stay on for good.
    if (!*ours && !entries.write_entry(kAccessibilitySwitchedOnEntry, "true")) return;
    if (!accessibility.set_enabled(true) && !*ours) (void)entries.delete_entry(kAccessibilitySwitchedOnEntry);
}

void withdraw_browser_addresses(platform::AccessibilitySwitch& accessibility, state::EntryStore& entries) {
    if (switched_on_by_us(entries) != true) return;
    // A memory kept after a failed switch lets the next withdrawal try again.
    if (accessibility.set_enabled(false)) (void)entries.delete_entry(kAccessibilitySwitchedOnEntry);
}

}  // namespace quib::desktop
