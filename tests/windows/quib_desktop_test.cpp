// quib-desktop.exe as the user meets it, under Wine with a fresh prefix (no
// phone paired): the popup opens at the first start, the tray icon shows,
// the hotkey is held, a second launch only shows the popup again, and "Quit
// Quib" ends the program with status 0 and takes the icon away.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_tray.hpp"
#include "core/shell/tray_menu.hpp"

namespace quib::windows_platform {
namespace {

using testing::pump_until;

// A program started beside the tests, ended when this goes.
class Launched {
public:
    explicit Launched(const std::wstring& program) {
        std::wstring line = L"\"" + testing::PeerProcess::beside_me(program) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
    }
    ~Launched() {
        if (process_ == nullptr) return;
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
    }
    bool started() const { return process_ != nullptr; }
    bool running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // Waits for the program to end; its exit status, or -1.
    int exit_code() const {
        if (!pump_until([this] { return !running(); })) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }

private:
    HANDLE process_ = nullptr;
};

HWND popup() { return FindWindowW(L"QuibPopupWindow", L"Quib Security"); }
HWND tray_window() { return FindWindowW(L"QuibTrayWindow", L"Quib Security"); }
bool popup_shown() { return popup() != nullptr && IsWindowVisible(popup()); }

int tray_windows() {
    int count = 0;
    for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, L"QuibTrayWindow", nullptr)) != nullptr;) ++count;
    return count;
}

UINT menu_command(std::string_view id) {
    const auto items = shell::tray_menu().items;
    const auto found = std::find_if(items.begin(), items.end(), [id](const auto& item) { return item.id == id; });
    return Win32Tray::kFirstCommand + 1 + static_cast<UINT>(found - items.begin());
}

TEST(QuibDesktop, RunsInTheTrayHandsOverAndQuits) {
    Launched first(L"quib-desktop.exe");
    ASSERT_TRUE(first.started());
    // Not paired: the popup opens at once.
    ASSERT_TRUE(pump_until([] { return popup_shown() && tray_window() != nullptr; }));
    EXPECT_TRUE(testing::tray_icon_shown(tray_window(), Win32Tray::kIconId));
    {
        testing::PeerProcess taker(L"hold-hotkey Ctrl+Alt+F");
        EXPECT_EQ(taker.exit_code(), 2);  // the program holds its default hotkey
    }

    // Alt+F4 only hides the popup.
    PostMessageW(popup(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_until([] { return !popup_shown(); }));
    EXPECT_TRUE(first.running());

    Launched second(L"quib-desktop.exe");
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_TRUE(pump_until([] { return popup_shown(); }));
    EXPECT_EQ(tray_windows(), 1);

    const HWND tray = tray_window();
    PostMessageW(tray, WM_COMMAND, menu_command("quit"), 0);
    EXPECT_EQ(first.exit_code(), 0);
    EXPECT_FALSE(testing::tray_icon_shown(tray, Win32Tray::kIconId));
}

}  // namespace
}  // namespace quib::windows_platform
