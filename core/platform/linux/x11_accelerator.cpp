/*
 * Turns accelerator text into the modifiers and X11 keysym that a key grab needs.
 * split_accelerator separates the modifiers from the key name, and key_symbol maps that name to a
 * keysym. parse_accelerator gives no value if either step fails.
 */
#include "core/platform/linux/x11_accelerator.hpp"

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <array>
#include <string>
#include <utility>

#include "core/common/accelerator_text.hpp"

namespace quib::linux_platform {
namespace {

// Key names are in lower case and compared exactly; aliases such as enter and return map to the
// same keysym.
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

std::optional<std::uint32_t> key_symbol(const std::string& key) {
    // Latin-1 keysyms run from a to z in order, so 'f' becomes XK_a + 5, which is XK_f; an upper
    // case letter does not match here.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return XK_a + (key[0] - 'a');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
    // F keysyms run in order too: the number 12 gives XK_F1 + 11, which is XK_F12.
    if (const auto number = function_key_number(key)) return XK_F1 + (*number - 1);
    for (const auto& [known, symbol] : kNamedKeys) {
        if (known == key) return symbol;
    }
    // Anything else, such as "nope", has no keysym.
    return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    const auto written = split_accelerator(text);
    if (!written) return std::nullopt;
    const auto symbol = key_symbol(written->key);
    if (!symbol) return std::nullopt;
    return Accelerator{written->modifiers, *symbol};
}

}  // namespace quib::linux_platform
