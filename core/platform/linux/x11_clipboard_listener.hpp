#pragma once

#include <memory>
#include <mutex>

#include "core/platform/clipboard_listener.hpp"
#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::linux_platform {

// Hears clipboard changes through the XFixes selection events of CLIPBOARD,
// on a connection of each run's own, with an unmapped window that also takes
// the stop message (a client message of type QUIB_CLIP_WATCH_STOP).
class X11ClipboardListener final : public platform::ClipboardListener {
public:
    explicit X11ClipboardListener(platform::PngCodec& png) : png_(png) {}

    void run(const std::function<void(platform::ListenerWindow)>& on_ready,
             const std::function<void(platform::ClipboardReader&)>& on_change) override;
    void post_stop(platform::ListenerWindow window) override;

private:
    platform::PngCodec& png_;
    std::mutex sender_mutex_;
    std::unique_ptr<X11Connection> sender_;  // opened for the first stop message
};

}  // namespace quib::linux_platform
