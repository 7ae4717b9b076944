#pragma once

#include <windows.h>

#include "core/platform/app_lifecycle.hpp"

namespace quib::windows_platform {

// The main thread's message loop, which the windows, the tray and the
// hotkey's hand-offs run on. Make it on the main thread.
class Win32MessageLoop final : public platform::AppLifecycle {
public:
    Win32MessageLoop() : thread_(GetCurrentThreadId()) {}

    // Runs until quit; answers the exit status.
    int run();
    // Callable from any thread.
    void quit() override;

private:
    DWORD thread_;
};

}  // namespace quib::windows_platform
