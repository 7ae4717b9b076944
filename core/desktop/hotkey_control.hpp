#pragma once

#include <string>
#include <string_view>

#include "core/platform/hotkey.hpp"
#include "core/state/entry_store.hpp"

namespace quib::desktop {

// Tried when the user's own choice cannot be registered.
inline constexpr std::string_view kFallbackHotkey = "Ctrl+Alt+Backslash";

// Registers the requested accelerator, else the fallback; stores whichever
// was registered as the `hotkey` setting (a failing save is ignored) and
// answers it, or "" when neither could be registered (settings unchanged).
std::string set_hotkey(platform::Hotkey& hotkey, state::EntryStore& entries, std::string_view accelerator);

}  // namespace quib::desktop
