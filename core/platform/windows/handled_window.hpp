#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace quib::windows_platform {

struct WindowStyle {
    DWORD ex_style = 0;
    DWORD style = 0;
    int width = 0;
    int height = 0;
    // Message-only windows (parent HWND_MESSAGE) hear no broadcasts and
    // never come to the front; top-level ones do.
    bool message_only = true;
};

// A window made on the calling thread whose messages go to a handler. Every
// window of this program is one: the clipboard's owner and listener, the
// hotkey's target, the tray's callback window, the single-instance mailbox
// and the popup. It is destroyed on the thread that made it, as Win32
// requires.
class HandledWindow {
public:
    // Answers the message's result, or nothing to leave it to DefWindowProcW.
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    // `class_name` is registered once per process with the shared window
    // procedure; a window that cannot be made leaves handle() null.
    HandledWindow(const std::wstring& class_name, const std::wstring& window_name, Handler handler,
                  WindowStyle style = {});
    ~HandledWindow();
    HandledWindow(const HandledWindow&) = delete;
    HandledWindow& operator=(const HandledWindow&) = delete;

    HWND handle() const { return window_; }
    // Destroys the window now (its thread only); the handler sees WM_DESTROY.
    void destroy();

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    Handler handler_;
    HWND window_ = nullptr;
};

}  // namespace quib::windows_platform
