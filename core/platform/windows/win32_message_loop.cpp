/*
 * Runs the calling thread's message loop until WM_QUIT arrives, and lets any thread end it.
 */
#include "core/platform/windows/win32_message_loop.hpp"

namespace quib::windows_platform {

int Win32MessageLoop::run() {
    MSG message;
    BOOL got = FALSE;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW answers -1 on failure, which becomes status 1; on WM_QUIT the status is its
    // wParam.
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

void Win32MessageLoop::quit() { PostThreadMessageW(thread_, WM_QUIT, 0, 0); }

}  // namespace quib::windows_platform
