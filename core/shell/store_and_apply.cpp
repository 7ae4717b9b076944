/*
 * Stores a settings change, a roster clear or a full reset, then makes the desktop follow it.
 * Every function writes through the state layer first and applies side effects only after that
 * write succeeds. save_settings compares the settings loaded before the write with the new ones,
 * and acts only on the hotkey, autostart and browser-address fields that differ. store_hotkey puts
 * a fallback hotkey back into the settings. Failures of those side effects are not reported.
 */
#include "core/shell/store_and_apply.hpp"

#include "core/desktop/browser_address_access.hpp"
#include "core/desktop/hotkey_control.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/state/stored_text_commands.hpp"

namespace quib::shell {
namespace {

void store_hotkey(state::EntryStore& entries, const std::string& registered) {
    auto settings = state::load_settings(entries);
    // The write is skipped when the registered accelerator is already stored, so a hotkey
    // registered as asked costs only one write.
    if (settings.hotkey == registered) return;
    settings.hotkey = registered;
    (void)state::store_settings(entries, settings);
}

}  // namespace

Result<OrderedJson> save_settings(state::EntryStore& entries, const state::Settings& next, platform::Hotkey& hotkey,
                                  platform::Autostart& autostart, platform::AccessibilitySwitch* accessibility) {
    // This is read before the write, because after it the stored values already equal next and
    // nothing would appear changed.
    const state::Settings previous = state::load_settings(entries);
    auto stored = state::store_settings(entries, next);
    // A failed write returns before any hotkey, autostart or accessibility change.
    if (!stored) return stored.error();
    if (next.hotkey != previous.hotkey) {
        const auto registered = desktop::register_hotkey_with_fallback(hotkey, next.hotkey);
        // An empty result means nothing registered, and then the requested hotkey stays stored. A
        // fallback such as Ctrl+Alt+Backslash replaces it with a second write.
        if (!registered.empty()) store_hotkey(entries, registered);
    }
    if (next.start_on_login != previous.start_on_login) {
        (void)(next.start_on_login ? autostart.enable() : autostart.disable());
    }
    // A null switch still stores the choice; it only skips the desktop change.
    if (accessibility != nullptr && next.read_browser_addresses != previous.read_browser_addresses) {
        if (next.read_browser_addresses) {
            desktop::allow_browser_addresses(*accessibility, entries);
        } else {
            desktop::withdraw_browser_addresses(*accessibility, entries);
        }
    }
    return OrderedJson(nullptr);
}

std::string set_hotkey(platform::Hotkey& hotkey, state::EntryStore& entries, std::string_view accelerator) {
    auto registered = desktop::register_hotkey_with_fallback(hotkey, accelerator);
    // On "" nothing is stored, so the earlier hotkey setting remains.
    if (!registered.empty()) store_hotkey(entries, registered);
    return registered;
}

Result<OrderedJson> roster_clear(state::EntryStore& entries, platform::Tray& tray) {
    auto cleared = state::roster_clear(entries);
    // The tray status changes only after a successful clear.
    if (cleared) tray.set_status(kNotPairedStatus);
    return cleared;
}

Result<OrderedJson> reset_all(state::EntryStore& entries, platform::Tray& tray,
                              platform::AccessibilitySwitch* accessibility) {
    auto reset = state::reset_all(entries);
    // On failure, the tray and accessibility are left as they were.
    if (!reset) return reset;
    tray.set_status(kNotPairedStatus);
    // The settings are gone, so browser addresses are no longer allowed.
    if (accessibility != nullptr) desktop::withdraw_browser_addresses(*accessibility, entries);
    return reset;
}

}  // namespace quib::shell
