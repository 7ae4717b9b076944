#include "core/platform/linux/x11_accelerator.hpp"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <array>
#include <string>
#include <utility>

namespace quib::linux_platform {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> kModifiers{{
    {"ctrl", Accelerator::kCtrl},
    {"control", Accelerator::kCtrl},
    {"alt", Accelerator::kAlt},
    {"shift", Accelerator::kShift},
    {"super", Accelerator::kSuper},
    {"meta", Accelerator::kSuper},
    {"win", Accelerator::kSuper},
    {"cmd", Accelerator::kSuper},
}};

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 39> kNamedKeys{{
    {"space", XK_space},          {"backslash", XK_backslash},     {"tab", XK_Tab},
    {"enter", XK_Return},         {"return", XK_Return},           {"escape", XK_Escape},
    {"esc", XK_Escape},           {"backspace", XK_BackSpace},     {"delete", XK_Delete},
    {"del", XK_Delete},           {"insert", XK_Insert},           {"home", XK_Home},
    {"end", XK_End},              {"pageup", XK_Page_Up},          {"pagedown", XK_Page_Down},
    {"up", XK_Up},                {"down", XK_Down},               {"left", XK_Left},
    {"right", XK_Right},          {"minus", XK_minus},             {"equal", XK_equal},
    {"plus", XK_plus},            {"comma", XK_comma},             {"period", XK_period},
    {"slash", XK_slash},          {"semicolon", XK_semicolon},     {"quote", XK_apostrophe},
    {"backquote", XK_grave},      {"bracketleft", XK_bracketleft}, {"bracketright", XK_bracketright},
    {"printscreen", XK_Print},    {"pause", XK_Pause},             {"scrolllock", XK_Scroll_Lock},
    {"numpad0", XK_KP_0},         {"numpadadd", XK_KP_Add},        {"numpadsubtract", XK_KP_Subtract},
    {"numpadmultiply", XK_KP_Multiply}, {"numpaddivide", XK_KP_Divide}, {"numpaddecimal", XK_KP_Decimal},
}};

std::optional<std::uint32_t> key_symbol(std::string_view name) {
    const std::string key = lower(name);
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return XK_a + (key[0] - 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (key[1] != '0' && number >= 1 && number <= 24) return XK_F1 + (number - 1);
        return std::nullopt;
    }
    for (const auto& [known, symbol] : kNamedKeys) {
        if (known == key) return symbol;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator accelerator;
    bool have_key = false;
    for (;;) {
        const auto plus = text.find('+');
        const std::string_view part = text.substr(0, plus);
        if (part.empty() || have_key) return std::nullopt;  // "Ctrl++F", "F+Ctrl", a trailing "+"
        bool modifier = false;
        for (const auto& [name, bit] : kModifiers) {
            if (lower(part) == name) {
                if ((accelerator.modifiers & bit) != 0) return std::nullopt;
                accelerator.modifiers |= bit;
                modifier = true;
            }
        }
        if (!modifier) {
            auto symbol = key_symbol(part);
            if (!symbol) return std::nullopt;
            accelerator.keysym = *symbol;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    if (!have_key) return std::nullopt;
    return accelerator;
}

}  // namespace quib::linux_platform
