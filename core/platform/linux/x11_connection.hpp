#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::linux_platform {

struct FreeDeleter {
    void operator()(void* p) const;
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

// One connection to the X server (the display named by $DISPLAY) through
// XCB. Errors come back per request, never through a process-wide handler.
// Requests may be sent from any thread; events are read by one thread.
class X11Connection {
public:
    // No value when the display cannot be opened.
    static std::unique_ptr<X11Connection> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }
    xcb_visualid_t root_visual() const { return root_visual_; }
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }

    xcb_atom_t atom(std::string_view name);
    std::string atom_name(xcb_atom_t atom);

    // An unmapped input-only window for selections and messages, reporting
    // property changes.
    xcb_window_t create_message_window();

    // A property's bytes (any format), read from `offset` with at most
    // `max_bytes`; no value when the window or the property does not exist.
    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::vector<std::uint8_t> bytes;
        bool more = false;  // longer than what was read
    };
    std::optional<Property> read_property(xcb_window_t window, xcb_atom_t property, bool remove,
                                          std::size_t max_bytes = 1u << 20);

    // The next event, waiting up to `timeout`: events put back come first.
    XcbEvent next_event(std::chrono::milliseconds timeout);
    // The next event, waiting without limit; no event when the connection
    // broke. Other threads may send requests and wait for replies meanwhile
    // (XCB hands the events they read over to this waiter).
    XcbEvent wait_event();
    // Sends a client message of `type` to a window of this connection, from
    // any thread: how a thread waiting for events is told to stop.
    void send_message(xcb_window_t window, xcb_atom_t type);
    // Keeps an event for the next `next_event`/`wait_event`.
    void put_back(XcbEvent event);

private:
    explicit X11Connection(xcb_connection_t* connection, int screen_number);

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_visualid_t root_visual_ = 0;
    std::deque<XcbEvent> put_back_;
};

}  // namespace quib::linux_platform
