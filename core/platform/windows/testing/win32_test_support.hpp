#pragma once

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <string>

namespace quib::windows_platform::testing {

// Runs this thread's messages until `done` holds, or the limit passes (a
// hang, not a timing: the limit is far beyond any real wait). Answers `done`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Whether the notification area holds the icon `id` of `window`: it accepts
// a change only to an icon it holds.
inline bool tray_icon_shown(HWND window, UINT id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = id;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Quib Security");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The other program of the tests (tests/windows/win32_peer.cpp), started
// beside the test program: it holds a hotkey, shows a window in front, hands
// over to a running instance, or copies to the clipboard. Started commands
// that keep running say when they are ready through a named event; the peer
// is ended when this goes.
class PeerProcess {
public:
    // Starts `quib-test-win32-peer.exe COMMAND ARGS… READY-EVENT` and waits
    // (pumping messages) until it is ready or has ended.
    explicit PeerProcess(const std::wstring& command_and_args) {
        static int count = 0;
        const std::wstring event_name =
            L"Local\\quib-test-peer-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        std::wstring line = L"\"" + beside_me(L"quib-test-win32-peer.exe") + L"\" " + command_and_args + L" " + event_name;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            start_error_ = GetLastError();
            return;
        }
        process_ = info.hProcess;
        CloseHandle(info.hThread);
        started_ = pump_until([this] {
            return WaitForSingleObject(ready_, 0) == WAIT_OBJECT_0 || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
        });
    }
    ~PeerProcess() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
            WaitForSingleObject(process_, INFINITE);
            CloseHandle(process_);
        }
        if (ready_ != nullptr) CloseHandle(ready_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool ready() const { return started_ && WaitForSingleObject(ready_, 0) == WAIT_OBJECT_0; }
    // For a failing test's message: how the peer stands.
    std::string state() const {
        if (process_ == nullptr) return "the peer did not start: error " + std::to_string(start_error_);
        if (ready()) return "the peer is ready";
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_, &code);
        return code == STILL_ACTIVE ? "the peer is not ready" : "the peer ended with status " + std::to_string(code);
    }
    // Waits (pumping messages) for the peer to end; its exit status, or -1.
    int exit_code() {
        if (process_ == nullptr || !pump_until([this] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; })) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    DWORD id() const { return process_ ? GetProcessId(process_) : 0; }

    static std::wstring beside_me(const std::wstring& file) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring folder(path);
        return folder.substr(0, folder.find_last_of(L"\\/") + 1) + file;
    }

private:
    HANDLE ready_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD start_error_ = 0;
    bool started_ = false;
};

}  // namespace quib::windows_platform::testing
