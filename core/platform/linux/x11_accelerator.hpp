#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quib::linux_platform {

// An accelerator such as "Ctrl+Alt+F": modifier names and one key name
// joined by "+", in any case. Modifiers: Ctrl (Control), Alt, Shift, Super
// (Meta, Win). Keys: letters, digits, F1–F24, Space, Backslash, and the
// usual named keys (Tab, Enter, Escape, arrows, Home, PageUp, Minus, …).
struct Accelerator {
    enum Modifier : std::uint8_t { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
    std::uint8_t modifiers = 0;
    std::uint32_t keysym = 0;  // X11 keysym of the key (lower case for letters)

    bool operator==(const Accelerator&) const = default;
};

// No value when the text is not an accelerator.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quib::linux_platform
