/*
 * Checks that the accepted combinations parse to the expected flags and codes in any letter case.
 * It also checks that malformed texts, unknown modifiers and out-of-range function keys are
 * refused.
 */
#include "core/platform/windows/win32_accelerator.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace quib::windows_platform {
namespace {

TEST(Win32Accelerator, ParsesTheOfferedCombinationsAndTheUsualKeys) {
    const std::vector<std::pair<std::string, HotkeyCombination>> cases{
        {"Ctrl+Alt+F", {MOD_CONTROL | MOD_ALT, 'F'}},
        {"Ctrl+Alt+Backslash", {MOD_CONTROL | MOD_ALT, VK_OEM_5}},  // the US layout under test
        {"Ctrl+Alt+P", {MOD_CONTROL | MOD_ALT, 'P'}},
        {"Ctrl+Shift+Space", {MOD_CONTROL | MOD_SHIFT, VK_SPACE}},
        {"control+ALT+f", {MOD_CONTROL | MOD_ALT, 'F'}},
        {"Super+7", {MOD_WIN, '7'}},
        {"Alt+F12", {MOD_ALT, VK_F12}},
        {"Shift+F24", {MOD_SHIFT, VK_F24}},
        {"Ctrl+PageUp", {MOD_CONTROL, VK_PRIOR}},
        {"Escape", {0, VK_ESCAPE}},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parse_hotkey(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Win32Accelerator, RefusesWhatIsNoAccelerator) {
    // Each text is malformed in some way: an empty part, a modifier in the key's place, a repeated
    // or unknown modifier, no key at all, F0 or F25, or a two-letter key.
    for (const char* text : {"", "Ctrl+", "+F", "Ctrl++F", "F+Ctrl", "Ctrl+Ctrl+F", "Ctrl+Alt", "Ctrl+Hyper+F",
                             "Ctrl+F0", "Ctrl+F25", "Ctrl+AB"}) {
        EXPECT_FALSE(parse_hotkey(text)) << text;
    }
}

}  // namespace
}  // namespace quib::windows_platform
