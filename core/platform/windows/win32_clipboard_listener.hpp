#pragma once

#include "core/platform/clipboard_listener.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::windows_platform {

// Hears clipboard changes with AddClipboardFormatListener on a message-only
// window "QuibClipWatch" made on the thread that runs it. The stop message
// (WM_APP + 1) destroys the window, which removes the listener and ends the
// thread's loop.
class Win32ClipboardListener final : public platform::ClipboardListener {
public:
    static constexpr unsigned kStopMessage = 0x8001;  // WM_APP + 1

    explicit Win32ClipboardListener(platform::PngCodec& png) : png_(png) {}

    void run(const std::function<void(platform::ListenerWindow)>& on_ready,
             const std::function<void(platform::ClipboardReader&)>& on_change) override;
    void post_stop(platform::ListenerWindow window) override;

private:
    platform::PngCodec& png_;
};

}  // namespace quib::windows_platform
