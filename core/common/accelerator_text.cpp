/*
 * Parses accelerator text into a modifier bit set and one lower-case key name, and reads
 * function-key numbers from key names. Modifier names map to bits through a fixed table that gives
 * several spellings for one bit.
 */
#include "core/common/accelerator_text.hpp"

#include <array>
#include <utility>

namespace quib {
namespace {

// Lowers ASCII letters only; every other byte passes through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> kModifiers{{
    {"ctrl", AcceleratorText::kCtrl},
    {"control", AcceleratorText::kCtrl},
    {"alt", AcceleratorText::kAlt},
    {"shift", AcceleratorText::kShift},
    {"super", AcceleratorText::kSuper},
    {"meta", AcceleratorText::kSuper},
    {"win", AcceleratorText::kSuper},
    {"cmd", AcceleratorText::kSuper},
}};

std::optional<std::uint8_t> modifier_bit(std::string_view name) {
    for (const auto& [known, bit] : kModifiers) {
        if (known == name) return bit;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AcceleratorText> split_accelerator(std::string_view text) {
    AcceleratorText accelerator;
    bool have_key = false;
    for (;;) {
        const auto plus = text.find('+');
        const std::string part = lower(text.substr(0, plus));
        // A key ends the text, so any part after it is refused: in "F+Ctrl" the part "ctrl"
        // arrives after the key.
        if (part.empty() || have_key) return std::nullopt;  // "Ctrl++F", "F+Ctrl", a trailing "+"
        if (const auto bit = modifier_bit(part)) {
            // The test is on the bit, not the spelling, so "Win+Cmd+F" is refused as a repeat.
            if ((accelerator.modifiers & *bit) != 0) return std::nullopt;
            accelerator.modifiers |= *bit;
        } else {
            accelerator.key = part;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!have_key) return std::nullopt;
    return accelerator;
}

std::optional<int> function_key_number(std::string_view key) {
    // "f01" is refused here because its second character is '0', and "f100" because it has four
    // characters. "f25" passes this check but fails the 1 to 24 range below.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f' || key[1] == '0') return std::nullopt;
    int number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 24) return std::nullopt;
    return number;
}

}  // namespace quib
