#pragma once

#include <cstdint>
#include <functional>

#include "core/platform/clipboard.hpp"

namespace quib::platform {

// The listening window of a running clipboard listener; 0 for none.
using ListenerWindow = std::uint64_t;

// Hears every change of the clipboard, on a thread that the caller provides,
// through a connection to the window system of its own.
class ClipboardListener {
public:
    virtual ~ClipboardListener() = default;

    // Runs on the calling thread until a stop message reaches the listening
    // window: creates the window, calls `on_ready` with it once changes are
    // being heard, then `on_change` for every change of the clipboard's
    // owner, with a reader that works on this thread. Destroys the window and
    // returns after the stop message; returns at once, without `on_ready`,
    // when it cannot listen.
    virtual void run(const std::function<void(ListenerWindow)>& on_ready,
                     const std::function<void(ClipboardReader&)>& on_change) = 0;

    // Sends the stop message to a listening window; callable from any thread.
    // A window that no longer exists is ignored.
    virtual void post_stop(ListenerWindow window) = 0;
};

}  // namespace quib::platform
