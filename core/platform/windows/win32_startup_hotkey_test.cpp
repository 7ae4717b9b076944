// The start-up's hotkey fallbacks against another program holding keys.

#include <gtest/gtest.h>

#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_hotkey.hpp"
#include "core/shell/startup.hpp"

namespace quib::windows_platform {
namespace {

// Each case lists the combinations peer processes hold and the one the start-up should end up
// with: the setting first, then Ctrl+Alt+F, then Ctrl+Alt+Backslash, and none when all three are
// held.
TEST(Win32StartupHotkey, FallsBackPastCombinationsOtherProgramsHold) {
    struct Case {
        std::vector<std::wstring> held;
        std::optional<std::string> registered;
    };
    const std::vector<Case> cases{
        {{}, "Ctrl+Shift+Space"},
        {{L"Ctrl+Shift+Space"}, "Ctrl+Alt+F"},
        {{L"Ctrl+Shift+Space", L"Ctrl+Alt+F"}, "Ctrl+Alt+Backslash"},
        {{L"Ctrl+Shift+Space", L"Ctrl+Alt+F", L"Ctrl+Alt+Backslash"}, std::nullopt},
    };
    state::Settings settings;
    settings.hotkey = "Ctrl+Shift+Space";
    for (const auto& c : cases) {
        // The holders are destroyed at the end of each pass, freeing their combinations for the
        // next case.
        std::vector<std::unique_ptr<testing::PeerProcess>> holders;
        for (const auto& accelerator : c.held) {
            holders.push_back(std::make_unique<testing::PeerProcess>(L"hold-hotkey " + accelerator));
            ASSERT_TRUE(holders.back()->ready());
        }
        Win32Hotkey hotkey([](platform::KeyState) {});
        EXPECT_EQ(shell::register_startup_hotkey(hotkey, settings), c.registered) << c.held.size() << " held";
        // Falling back registers another combination but never rewrites the saved setting.
        EXPECT_EQ(settings.hotkey, "Ctrl+Shift+Space");
    }
}

}  // namespace
}  // namespace quib::windows_platform
