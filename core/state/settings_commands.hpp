#pragma once

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/platform/accessibility_switch.hpp"
#include "core/platform/autostart.hpp"
#include "core/platform/hotkey.hpp"
#include "core/state/settings.hpp"

namespace quib::state {

// The stored settings as an object; the defaults on any failure.
Result<OrderedJson> settings_load(EntryStore& entries);

// Stores `next`, then applies what the core itself acts on: a changed hotkey
// is registered (with its fallback), a changed sign-in choice updates the
// autostart entry, and a changed choice about browser addresses turns the
// desktop's accessibility support on or back off (not with a null switch).
// Failures of those are not reported.
Result<OrderedJson> settings_save(EntryStore& entries, const Settings& next, platform::Hotkey& hotkey,
                           platform::Autostart& autostart, platform::AccessibilitySwitch* accessibility);

}  // namespace quib::state
