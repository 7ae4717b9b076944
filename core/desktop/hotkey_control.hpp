#pragma once

#include <string>
#include <string_view>

#include "core/platform/hotkey.hpp"

namespace quib::desktop {

// Tried when the user's own choice cannot be registered.
inline constexpr std::string_view kFallbackHotkey = "Ctrl+Alt+Backslash";

// Registers the requested accelerator, else the fallback; answers whichever
// was registered, or "" when neither could be.
std::string register_hotkey_with_fallback(platform::Hotkey& hotkey, std::string_view accelerator);

}  // namespace quib::desktop
