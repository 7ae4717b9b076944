#include "core/desktop/hotkey_control.hpp"

#include "core/state/settings.hpp"

namespace quib::desktop {

std::string set_hotkey(platform::Hotkey& hotkey, state::EntryStore& entries, std::string_view accelerator) {
    std::string registered;
    if (hotkey.register_hotkey(accelerator)) {
        registered = accelerator;
    } else if (hotkey.register_hotkey(kFallbackHotkey)) {
        registered = kFallbackHotkey;
    } else {
        return "";
    }
    auto settings = state::load_settings(entries);
    settings.hotkey = registered;
    (void)state::store_settings(entries, settings);
    return registered;
}

}  // namespace quib::desktop
