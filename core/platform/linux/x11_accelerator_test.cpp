/*
 * Tests parse_accelerator on the combinations it should read and on malformed text it must refuse.
 */
#include "core/platform/linux/x11_accelerator.hpp"

#include <gtest/gtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace quib::linux_platform {
namespace {

TEST(Accelerator, ReadsTheOfferedCombinationsAndTheUsualGrammar) {
    using A = Accelerator;
    // Modifier names are read regardless of case and with aliases: control for Ctrl, Meta for
    // Super.
    const std::vector<std::pair<std::string, Accelerator>> cases{
        {"Ctrl+Alt+F", {A::kCtrl | A::kAlt, XK_f}},
        {"Ctrl+Alt+Backslash", {A::kCtrl | A::kAlt, XK_backslash}},
        {"Ctrl+Alt+P", {A::kCtrl | A::kAlt, XK_p}},
        {"Ctrl+Shift+Space", {A::kCtrl | A::kShift, XK_space}},
        {"control+super+7", {A::kCtrl | A::kSuper, XK_7}},
        {"Shift+Alt+f12", {A::kShift | A::kAlt, XK_F12}},
        {"F24", {0, XK_F24}},
        {"Meta+PageDown", {A::kSuper, XK_Page_Down}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_accelerator(text), expected) << text;
}

TEST(Accelerator, RefusesWhatIsNotOne) {
    // Covers missing or doubled parts, a key before a modifier, two keys, unknown names, and F
    // numbers out of range or with a leading zero.
    for (auto text : {"", "Ctrl", "Ctrl+Alt", "Ctrl+Alt+", "+F", "Ctrl++F", "Ctrl+Ctrl+F", "F+Ctrl", "Ctrl+F+G",
                      "Ctrl+Alt+Nope", "Hyper+F", "F0", "F25", "F01", "Ctrl Alt F"}) {
        EXPECT_EQ(parse_accelerator(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quib::linux_platform
