#include "core/platform/windows/win32_accelerator.hpp"

#include <windows.h>

#include <array>
#include <string>
#include <utility>

namespace quib::windows_platform {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, unsigned>, 8> kModifiers{{
    {"ctrl", MOD_CONTROL},
    {"control", MOD_CONTROL},
    {"alt", MOD_ALT},
    {"shift", MOD_SHIFT},
    {"super", MOD_WIN},
    {"meta", MOD_WIN},
    {"win", MOD_WIN},
    {"cmd", MOD_WIN},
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

std::optional<unsigned> virtual_key(std::string_view name) {
    const std::string key = lower(name);
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return 'A' + (key[0] - 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return '0' + (key[0] - '0');
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (key[1] != '0' && number >= 1 && number <= 24) return VK_F1 + (number - 1);
        return std::nullopt;
    }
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
    HotkeyCombination combination;
    bool have_key = false;
    for (;;) {
        const auto plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        if (part.empty() || have_key) return std::nullopt;  // "Ctrl++F", "F+Ctrl", a trailing "+"
        bool modifier = false;
        for (const auto& [name, bit] : kModifiers) {
            if (lower(part) == name) {
                if ((combination.modifiers & bit) != 0) return std::nullopt;
                combination.modifiers |= bit;
                modifier = true;
            }
        }
        if (!modifier) {
            auto key = virtual_key(part);
            if (!key) return std::nullopt;
            combination.virtual_key = *key;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!have_key) return std::nullopt;
    return combination;
}

}  // namespace quib::windows_platform
