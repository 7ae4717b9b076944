#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quib::windows_platform {

// An accelerator such as "Ctrl+Alt+F" (written as `split_accelerator` reads
// it) as RegisterHotKey takes it. Keys: letters, digits,
// F1–F24, Space, Backslash, and the usual named keys (Tab, Enter, Escape,
// arrows, Home, PageUp, Minus, …). Punctuation keys are looked up in the
// keyboard layout of the calling thread.
struct HotkeyCombination {
    unsigned modifiers = 0;  // MOD_CONTROL, MOD_ALT, MOD_SHIFT, MOD_WIN
    unsigned virtual_key = 0;

    bool operator==(const HotkeyCombination&) const = default;
};

// No value when the text is not an accelerator, or no key of the keyboard
// makes its key.
std::optional<HotkeyCombination> parse_hotkey(std::string_view text);

}  // namespace quib::windows_platform
