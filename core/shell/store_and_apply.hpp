#pragma once

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/accessibility_switch.hpp"
#include "core/platform/autostart.hpp"
#include "core/platform/hotkey.hpp"
#include "core/platform/tray.hpp"
#include "core/state/entry_store.hpp"
#include "core/state/settings.hpp"

namespace quib::shell {

// The commands whose stored change the desktop must follow. The state layer
// only reads and writes; what the desktop does about a change is decided here.

// Stores `next`, then applies what changed: a new hotkey is registered (with
// its fallback, which is then stored in its place), a new sign-in choice
// updates the autostart entry, and a new choice about browser addresses turns
// the desktop's accessibility support on or back off (not with a null
// switch). Failures of those are not reported; a failed store applies nothing.
Result<OrderedJson> save_settings(state::EntryStore& entries, const state::Settings& next, platform::Hotkey& hotkey,
                                  platform::Autostart& autostart, platform::AccessibilitySwitch* accessibility);

// Registers the accelerator, else the fallback; stores whichever was
// registered as the `hotkey` setting (a failing save is ignored) and answers
// it, or "" when neither could be registered (settings unchanged).
std::string set_hotkey(platform::Hotkey& hotkey, state::EntryStore& entries, std::string_view accelerator);

// Forgets the paired phones; the tray then says "Not paired".
Result<OrderedJson> roster_clear(state::EntryStore& entries, platform::Tray& tray);

// Forgets everything this PC stored; the tray then says "Not paired", and
// accessibility support this program turned on goes off with the choice
// that asked for it.
Result<OrderedJson> reset_all(state::EntryStore& entries, platform::Tray& tray,
                              platform::AccessibilitySwitch* accessibility);

}  // namespace quib::shell
