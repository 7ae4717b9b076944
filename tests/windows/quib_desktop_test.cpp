// quib-desktop.exe as the user meets it, under Wine with a fresh prefix: with
// no phone paired the popup opens at the first start, the tray icon shows,
// the hotkey is held, a second launch only shows the popup again, and "Quit
// Quib" ends the program with status 0 and takes the icon away; the tray
// shows and locks the popup; a paired PC starts in the tray only; without a
// hotkey to hold the program warns and runs on.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform/windows/credential_manager_store.hpp"
#include "core/platform/windows/testing/win32_test_support.hpp"
#include "core/platform/windows/win32_tray.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/state/entry_store.hpp"

namespace quib::windows_platform {
namespace {

using testing::pump_until;

// A program started beside the tests, ended when this goes. Its standard
// error goes to `error_file` when one is named.
class Launched {
public:
    explicit Launched(const std::wstring& program, const std::wstring& error_file = L"") {
        std::wstring line = L"\"" + testing::PeerProcess::beside_me(program) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        HANDLE error = INVALID_HANDLE_VALUE;
        if (!error_file.empty()) {
            SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
            error = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = error;
            startup.hStdError = error;
        }
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, error != INVALID_HANDLE_VALUE, 0, nullptr, nullptr,
                           &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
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

// The program's main thread has finished its set-up step: it answers
// messages sent to its tray window only from its loop.
bool set_up() {
    if (tray_window() == nullptr) return false;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(tray_window(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer) != 0;
}

void choose(std::string_view id) { PostMessageW(tray_window(), WM_COMMAND, menu_command(id), 0); }

// The credential-store entry "roster" of the program, as the page leaves it.
class StoredRoster {
public:
    explicit StoredRoster(const std::string& text) { (void)store_.write("roster", text); }
    ~StoredRoster() { (void)store_.remove("roster"); }

private:
    CredentialManagerStore store_{std::string(state::kServiceName)};
};

std::string file_text(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
}

TEST(QuibDesktop, RunsInTheTrayHandsOverAndQuits) {
    Launched first(L"quib-desktop.exe");
    ASSERT_TRUE(first.started());
    // Not paired: the popup opens at once.
    ASSERT_TRUE(pump_until([] { return popup_shown() && tray_window() != nullptr; }));
    EXPECT_TRUE(testing::tray_icon_shown(tray_window(), Win32Tray::kIconId));
    {
        testing::PeerProcess taker(L"hold-hotkey Ctrl+Alt+F");
        EXPECT_EQ(taker.exit_code(), 2) << taker.state();  // the program holds its default hotkey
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

TEST(QuibDesktop, TheTrayShowsAndLocksThePopup) {
    Launched program(L"quib-desktop.exe");
    ASSERT_TRUE(pump_until([] { return popup_shown() && set_up(); }));
    choose("lock");
    ASSERT_TRUE(pump_until([] { return !popup_shown(); }));
    SendMessageW(tray_window(), Win32Tray::kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, Win32Tray::kIconId));
    EXPECT_TRUE(pump_until([] { return popup_shown(); }));
    choose("quit");
    EXPECT_EQ(program.exit_code(), 0);
}

TEST(QuibDesktop, APairedPcStartsInTheTrayOnly) {
    StoredRoster paired(R"([{"label":"My phone"}])");
    Launched program(L"quib-desktop.exe");
    ASSERT_TRUE(pump_until(set_up));
    EXPECT_FALSE(popup_shown());
    choose("quit");
    EXPECT_EQ(program.exit_code(), 0);
}

TEST(QuibDesktop, WarnsWhenNoHotkeyCanBeHeld) {
    testing::PeerProcess first(L"hold-hotkey Ctrl+Alt+F");
    testing::PeerProcess fallback(L"hold-hotkey Ctrl+Alt+Backslash");
    ASSERT_TRUE(first.ready()) << first.state();
    ASSERT_TRUE(fallback.ready()) << fallback.state();
    const std::wstring errors = testing::PeerProcess::beside_me(L"quib-desktop-errors.txt");
    {
        Launched program(L"quib-desktop.exe", errors);
        ASSERT_TRUE(pump_until(set_up));
        choose("quit");  // it runs on without a hotkey
        EXPECT_EQ(program.exit_code(), 0);
    }
    // A line of its own (standard error is in text mode: "\r\n" ends it).
    const std::string written = file_text(errors);
    EXPECT_NE(written.find("[quib] warning: no global hotkey could be registered\r\n"), std::string::npos) << written;
    DeleteFileW(errors.c_str());
}

}  // namespace
}  // namespace quib::windows_platform
