#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

// An accelerator as the user writes it, such as "Ctrl+Alt+F": modifier names
// and one key name joined by "+", in any case. Modifiers: Ctrl (Control),
// Alt, Shift, Super (Meta, Win, Cmd). Which key names exist is each
// platform's to say; the grammar is the same everywhere, so a text the
// settings accept means the same combination on every system.
struct AcceleratorText {
    enum Modifier : std::uint8_t { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
    std::uint8_t modifiers = 0;
    std::string key;  // lower case: "f", "7", "f12", "space", "backslash", …

    bool operator==(const AcceleratorText&) const = default;
};

// No value for an empty part ("Ctrl++F", a trailing "+"), a modifier given
// twice, a key before a modifier or a second key, or no key at all.
std::optional<AcceleratorText> split_accelerator(std::string_view text);

// The number of a function key name "f1" … "f24" (lower case); none for any
// other name, "f0" and "f01" among them.
std::optional<int> function_key_number(std::string_view key);

}  // namespace quib
