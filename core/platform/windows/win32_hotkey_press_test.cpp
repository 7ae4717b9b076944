// A press of the global hotkey through the real services: the key goes
// through the system's input, the hotkey's thread reports it, and the core
// tells the page "quib://hotkey" and then the window that was in front.

#include <gtest/gtest.h>

#include "core/common/event_names.hpp"
#include "core/desktop/hotkey_press.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_foreground.hpp"
#include "core/platform/windows/win32_hotkey.hpp"

namespace quib::windows_platform {
namespace {

void press_ctrl_alt(WORD key) {
    std::vector<INPUT> inputs;
    for (WORD down : {WORD(VK_CONTROL), WORD(VK_MENU), key}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = down;
        inputs.push_back(input);
    }
    for (WORD up : {key, WORD(VK_MENU), WORD(VK_CONTROL)}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = up;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Win32HotkeyPress, TellsThePressThenTheWindowInFront) {
    testing::PeerProcess peer(L"window \"Bank - Sign in\"");
    ASSERT_TRUE(peer.ready()) << peer.state();
    Win32Foreground foreground;
    ASSERT_TRUE(testing::pump_until(
        [&] { return foreground.window_title(foreground.active_window()) == "Bank - Sign in"; }));

    fake::FakeEventSink events;
    desktop::HotkeyPress press(foreground, events);
    Win32Hotkey hotkey([&press](platform::KeyState state) { press.on_hotkey_pressed(state); });
    ASSERT_TRUE(hotkey.register_hotkey("Ctrl+Alt+F8"));
    press_ctrl_alt(VK_F8);
    ASSERT_TRUE(testing::pump_until([&] { return events.events().size() == 2; }));
    const auto told = events.events();
    EXPECT_EQ(told[0], std::string(event::kHotkey) + " null");
    const auto context = Json::parse(told[1].substr(told[1].find(' ') + 1));
    EXPECT_EQ(told[1].substr(0, told[1].find(' ')), event::kContext);
    EXPECT_EQ(context["process"], "quib-test-win32-peer.exe");
    EXPECT_EQ(context["title"], "Bank - Sign in");
}

}  // namespace
}  // namespace quib::windows_platform
