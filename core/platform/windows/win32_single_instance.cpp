/*
 * Keeps one running instance per session under name_: claim takes a named mutex in the Local
 * namespace, and listen, allowed only after a successful claim, opens a message-only mailbox
 * window of the same name. A later launch calls hand_over, which looks for that mailbox, polling
 * for up to five seconds if it is not there yet, and posts it the hand-over message; the mailbox
 * then calls on_second_launch. release closes the mailbox, then the mutex.
 */
#include "core/platform/windows/win32_single_instance.hpp"

namespace quib::windows_platform {
namespace {

constexpr const wchar_t* kMailboxClass = L"QuibInstanceMailbox";
// A private message number for the hand-over, above WM_APP so it cannot clash with system
// messages.
constexpr UINT kHandOverMessage = WM_APP + 30;
// A running instance that has the name but no mailbox yet is still starting.
constexpr DWORD kStartingWaitMs = 5000;
constexpr DWORD kLookAgainMs = 50;

}  // namespace

bool Win32SingleInstance::claim() {
    // Claiming again after a success answers true without opening a second handle.
    if (mutex_ != nullptr) return true;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name_).c_str());
    if (mutex == nullptr) return false;
    // The name already existed, so this handle refers to another instance's mutex; closing it
    // makes a failed claim hold nothing.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    mutex_ = mutex;
    return true;
}

bool Win32SingleInstance::listen(std::function<void()> on_second_launch) {
    if (mutex_ == nullptr) return false;
    mailbox_ = std::make_unique<HandledWindow>(
        kMailboxClass, name_,
        [on_second_launch = std::move(on_second_launch)](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != kHandOverMessage) return std::nullopt;
            if (on_second_launch) on_second_launch();
            return 0;
        });
    return mailbox_->handle() != nullptr;
}

bool Win32SingleInstance::hand_over() {
    // Unsigned subtraction below gives the right elapsed time even when the tick count wraps; at
    // 50 ms a look, that is about 100 looks.
    const DWORD started = GetTickCount();
    for (;;) {
        if (HWND mailbox = FindWindowExW(HWND_MESSAGE, nullptr, kMailboxClass, name_.c_str())) {
            // The running instance may then bring its popup to the front.
            DWORD process = 0;
            GetWindowThreadProcessId(mailbox, &process);
            // Lets the running process take the front, which a background process is otherwise
            // refused.
            AllowSetForegroundWindow(process);
            // Posted, not sent: the answer only says the message was queued, not that it was
            // handled.
            return PostMessageW(mailbox, kHandOverMessage, 0, 0) != FALSE;
        }
        if (GetTickCount() - started >= kStartingWaitMs) return false;
        Sleep(kLookAgainMs);
    }
}

void Win32SingleInstance::release() {
    mailbox_.reset();
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
}

}  // namespace quib::windows_platform
