#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/platform/windows/handled_window.hpp"

namespace quib::windows_platform {

// One running instance per user session under a name: a named mutex says
// whether one runs, and a message-only window of that name takes the
// hand-over from a later launch.
class Win32SingleInstance {
public:
    explicit Win32SingleInstance(std::wstring name) : name_(std::move(name)) {}
    ~Win32SingleInstance() { release(); }
    Win32SingleInstance(const Win32SingleInstance&) = delete;
    Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

    // Whether this process is now the running instance (false: another one is).
    bool claim();

    // In the running instance, on the main thread: a later launch's hand-over
    // calls `on_second_launch` there.
    bool listen(std::function<void()> on_second_launch);

    // In a later launch: asks the running instance to show itself, waiting a
    // little for it to listen when it is only starting. Answers whether it
    // was reached.
    bool hand_over();

    // Gives up the name, so that a program started next (a new version)
    // becomes the running instance.
    void release();

private:
    std::wstring name_;
    HANDLE mutex_ = nullptr;
    std::unique_ptr<HandledWindow> mailbox_;
};

}  // namespace quib::windows_platform
