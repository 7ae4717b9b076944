/*
 * Registers a global hotkey, trying the fallback only after the requested accelerator is refused,
 * and reports which one took.
 */
#include "core/desktop/hotkey_control.hpp"

namespace quib::desktop {

std::string register_hotkey_with_fallback(platform::Hotkey& hotkey, std::string_view accelerator) {
    if (hotkey.register_hotkey(accelerator)) return std::string(accelerator);
    if (hotkey.register_hotkey(kFallbackHotkey)) return std::string(kFallbackHotkey);
    return "";
}

}  // namespace quib::desktop
