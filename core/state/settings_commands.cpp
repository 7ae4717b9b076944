#include "core/state/settings_commands.hpp"

#include "core/desktop/browser_address_access.hpp"
#include "core/desktop/hotkey_control.hpp"

namespace quib::state {

Result<OrderedJson> settings_load(EntryStore& entries) {
    return settings_to_json(load_settings(entries));
}

Result<OrderedJson> settings_save(EntryStore& entries, const Settings& next, platform::Hotkey& hotkey,
                           platform::Autostart& autostart, platform::AccessibilitySwitch* accessibility) {
    const Settings previous = load_settings(entries);
    auto stored = store_settings(entries, next);
    if (!stored) return stored.error();
    if (next.hotkey != previous.hotkey) (void)desktop::set_hotkey(hotkey, entries, next.hotkey);
    if (next.start_on_login != previous.start_on_login) {
        (void)(next.start_on_login ? autostart.enable() : autostart.disable());
    }
    if (accessibility != nullptr && next.read_browser_addresses != previous.read_browser_addresses) {
        if (next.read_browser_addresses) {
            desktop::allow_browser_addresses(*accessibility, entries);
        } else {
            desktop::withdraw_browser_addresses(*accessibility, entries);
        }
    }
    return OrderedJson(nullptr);
}

}  // namespace quib::state
