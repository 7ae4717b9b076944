/*
 * Tests Win32Hotkey against the real system: a combination another process holds is refused, a
 * fresh one is taken, and re-registering the held one still answers true. Registering a new
 * combination gives up the previous one, and an accelerator that fails to parse leaves the old one
 * registered. Holding is checked from outside by a PeerProcess trying to take the same
 * combination. A press is synthesized through the system input queue and must reach the callback
 * exactly once.
 */
#include "core/platform/windows/win32_hotkey.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/platform/windows/testing/win32_test_support.hpp"

namespace quib::windows_platform {
namespace {

using testing::PeerProcess;
using testing::pump_until;

// Presses the keys as the keyboard would, through the system's input queue.
void press(std::initializer_list<WORD> keys) {
    // All downs and ups go into one SendInput call, so no other input lands between them;
    // press({VK_CONTROL, VK_MENU, VK_F9}) makes six events: Ctrl, Alt, F9 down, then F9, Alt, Ctrl
    // up.
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    // Walks the keys backwards with pre-decrement, so keys are released in the reverse of the
    // order they were pressed and modifiers stay down until the main key is up.
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--it;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Win32Hotkey, RefusesACombinationAnotherProgramHoldsAndTakesAnother) {
    PeerProcess holder(L"hold-hotkey Ctrl+Alt+F");
    ASSERT_TRUE(holder.ready()) << holder.state();
    Win32Hotkey hotkey([](platform::KeyState) {});
    // The peer already holds Ctrl+Alt+F, so the system refuses it here.
    EXPECT_FALSE(hotkey.register_hotkey("Ctrl+Alt+F"));
    EXPECT_TRUE(hotkey.register_hotkey("Ctrl+Alt+Backslash"));
    EXPECT_TRUE(hotkey.register_hotkey("Ctrl+Alt+Backslash"));  // the one it holds already
}

// Registering a second combination must release the first, or the peer below could not take
// Ctrl+Alt+P.
TEST(Win32Hotkey, HoldsOneCombinationAtATime) {
    Win32Hotkey hotkey([](platform::KeyState) {});
    ASSERT_TRUE(hotkey.register_hotkey("Ctrl+Alt+P"));
    ASSERT_TRUE(hotkey.register_hotkey("Ctrl+Shift+Space"));
    // The first is free again: another program may take it.
    PeerProcess taker(L"hold-hotkey Ctrl+Alt+P");
    EXPECT_TRUE(taker.ready());
}

TEST(Win32Hotkey, AnAcceleratorThatDoesNotParseKeepsTheOldOne) {
    Win32Hotkey hotkey([](platform::KeyState) {});
    ASSERT_TRUE(hotkey.register_hotkey("Ctrl+Alt+P"));
    // "Hyper" is not a modifier the parser accepts, so registration fails before the held
    // Ctrl+Alt+P is given up.
    EXPECT_FALSE(hotkey.register_hotkey("Ctrl+Hyper+P"));
    PeerProcess taker(L"hold-hotkey Ctrl+Alt+P");
    EXPECT_FALSE(taker.ready());
    EXPECT_EQ(taker.exit_code(), 2) << taker.state();  // refused: still held here
}

TEST(Win32Hotkey, ReportsEachPressOnce) {
    // Atomic because the callback and the waiting predicate both touch the count.
    std::atomic<int> presses{0};
    Win32Hotkey hotkey([&presses](platform::KeyState state) {
        if (state == platform::KeyState::Pressed) ++presses;
    });
    ASSERT_TRUE(hotkey.register_hotkey("Ctrl+Alt+F9"));
    press({VK_CONTROL, VK_MENU, VK_F9});
    // pump_until keeps the test's messages flowing until the count reaches 1; a second press must
    // raise it to exactly 2, not more.
    ASSERT_TRUE(pump_until([&presses] { return presses.load() == 1; }));
    press({VK_CONTROL, VK_MENU, VK_F9});
    ASSERT_TRUE(pump_until([&presses] { return presses.load() == 2; }));
}

}  // namespace
}  // namespace quib::windows_platform
