#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/platform/hotkey.hpp"

namespace quib::windows_platform {

// The global shortcut through RegisterHotKey, on a message-only window of a
// thread of its own (a hotkey belongs to the thread of its window, so that
// thread registers it too). Windows reports presses only (WM_HOTKEY), one per
// press with MOD_NOREPEAT; there is no release to report. When another
// program holds the combination the registration is refused and none is held.
class Win32Hotkey final : public platform::Hotkey {
public:
    explicit Win32Hotkey(platform::HotkeyHandler handler);
    // Unregisters and joins the thread.
    ~Win32Hotkey() override;
    Win32Hotkey(const Win32Hotkey&) = delete;
    Win32Hotkey& operator=(const Win32Hotkey&) = delete;

    bool register_hotkey(std::string_view accelerator) override;

private:
    void listen();

    platform::HotkeyHandler handler_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    HWND window_ = nullptr;  // the listening thread's window, set once it listens
    std::thread listener_;
};

}  // namespace quib::windows_platform
