#pragma once

#include <string_view>

#include "core/platform/accessibility_switch.hpp"
#include "core/state/entry_store.hpp"

namespace quib::desktop {

// Remembers, across runs, that this program turned the desktop's
// accessibility support on; holds "true" while it is so.
inline constexpr std::string_view kAccessibilitySwitchedOnEntry = "accessibility-switched-on";

// Applies the user's choice to let the program read the address of the
// browser in front. Browsers show their address field to other programs only
// while the desktop's accessibility support is on, so allowing it turns that
// support on when it is off, and remembers that it was us. Withdrawing it
// turns the support off again only if we turned it on: support the user or
// the desktop turned on stays on. Nothing is reported; a switch that cannot
// be reached, or a memory that cannot be written, leaves things as they are.
void allow_browser_addresses(platform::AccessibilitySwitch& accessibility, state::EntryStore& entries);
void withdraw_browser_addresses(platform::AccessibilitySwitch& accessibility, state::EntryStore& entries);

}  // namespace quib::desktop
