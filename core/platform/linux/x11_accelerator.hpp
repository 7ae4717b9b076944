#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common/accelerator_text.hpp"

namespace quib::linux_platform {

// An accelerator such as "Ctrl+Alt+F" (written as `split_accelerator` reads
// it) as X11 grabs it. Keys: letters, digits, F1–F24, Space, Backslash, and
// the usual named keys (Tab, Enter, Escape, arrows, Home, PageUp, Minus, …).
struct Accelerator {
    enum Modifier : std::uint8_t {
        kCtrl = AcceleratorText::kCtrl,
        kAlt = AcceleratorText::kAlt,
        kShift = AcceleratorText::kShift,
        kSuper = AcceleratorText::kSuper,
    };
    std::uint8_t modifiers = 0;
    std::uint32_t keysym = 0;  // X11 keysym of the key (lower case for letters)

    bool operator==(const Accelerator&) const = default;
};

// No value when the text is not an accelerator.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quib::linux_platform
