/*
 * Turns accelerator text into the modifier mask and virtual-key code that RegisterHotKey takes.
 * split_accelerator does the splitting. This file maps each modifier bit to its MOD_ flag and the
 * key name to a code: a fixed one, or, for punctuation, one asked of the current keyboard layout
 * through VkKeyScanW. A key name it does not know makes the whole parse fail.
 */
#include "core/platform/windows/win32_accelerator.hpp"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

#include "core/common/accelerator_text.hpp"

namespace quib::windows_platform {
namespace {

// Each modifier bit of AcceleratorText is paired with its Win32 flag. The order does not matter,
// since each bit is tested on its own.
constexpr std::array<std::pair<std::uint8_t, unsigned>, 4> kModifiers{{
    {AcceleratorText::kCtrl, MOD_CONTROL},
    {AcceleratorText::kAlt, MOD_ALT},
    {AcceleratorText::kShift, MOD_SHIFT},
    {AcceleratorText::kSuper, MOD_WIN},
}};

// Keys with a fixed virtual-key code on every layout.
constexpr std::array<std::pair<std::string_view, unsigned>, 28> kFixedKeys{{
    {"space", VK_SPACE},          {"tab", VK_TAB},
    {"enter", VK_RETURN},         {"return", VK_RETURN},
    {"escape", VK_ESCAPE},        {"esc", VK_ESCAPE},
    {"backspace", VK_BACK},       {"delete", VK_DELETE},
    {"del", VK_DELETE},           {"insert", VK_INSERT},
    {"home", VK_HOME},            {"end", VK_END},
    {"pageup", VK_PRIOR},         {"pagedown", VK_NEXT},
    {"up", VK_UP},                {"down", VK_DOWN},
    {"left", VK_LEFT},            {"right", VK_RIGHT},
    {"printscreen", VK_SNAPSHOT}, {"pause", VK_PAUSE},
    {"scrolllock", VK_SCROLL},    {"numpad0", VK_NUMPAD0},
    {"numpadadd", VK_ADD},        {"numpadsubtract", VK_SUBTRACT},
    {"numpadmultiply", VK_MULTIPLY}, {"numpaddivide", VK_DIVIDE},
    {"numpaddecimal", VK_DECIMAL}, {"plus", VK_OEM_PLUS},
}};

// Keys named by the character they type: where they sit depends on the layout.
constexpr std::array<std::pair<std::string_view, wchar_t>, 11> kCharacterKeys{{
    {"backslash", L'\\'},
    {"minus", L'-'},
    {"equal", L'='},
    {"comma", L','},
    {"period", L'.'},
    {"slash", L'/'},
    {"semicolon", L';'},
    {"quote", L'\''},
    {"backquote", L'`'},
    {"bracketleft", L'['},
    {"bracketright", L']'},
}};

std::optional<unsigned> virtual_key(const std::string& key) {
    // Virtual-key codes for letters and digits equal the uppercase ASCII characters, so 'f' maps
    // to 'F' and '7' to '7'. Only lowercase names match here and in the tables below.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return 'A' + (key[0] - 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return '0' + (key[0] - '0');
    // F1 maps to VK_F1 and the rest follow in order, so 12 gives VK_F1 + 11, which is VK_F12.
    if (const auto number = function_key_number(key)) return VK_F1 + (*number - 1);
    for (const auto& [known, code] : kFixedKeys) {
        if (known == key) return code;
    }
    for (const auto& [known, character] : kCharacterKeys) {
        if (known != key) continue;
        const SHORT scan = VkKeyScanW(character);
        // Low byte: the key; high byte: the shift state it needs (-1: no key).
        if (scan == -1 || (scan & 0xFF) == 0xFF) return std::nullopt;
        return static_cast<unsigned>(scan & 0xFF);
    }
    return std::nullopt;
}

}  // namespace

std::optional<HotkeyCombination> parse_hotkey(std::string_view text) {
    const auto written = split_accelerator(text);
    if (!written) return std::nullopt;
    const auto key = virtual_key(written->key);
    if (!key) return std::nullopt;
    HotkeyCombination combination;
    // Modifier bits with no entry in kModifiers are ignored.
    for (const auto& [bit, flag] : kModifiers) {
        if ((written->modifiers & bit) != 0) combination.modifiers |= flag;
    }
    combination.virtual_key = *key;
    return combination;
}

}  // namespace quib::windows_platform
