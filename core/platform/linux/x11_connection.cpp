#include "core/platform/linux/x11_connection.hpp"

#include <poll.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace quib::linux_platform {

void FreeDeleter::operator()(void* p) const { std::free(p); }

std::unique_ptr<X11Connection> X11Connection::open() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, screen));
}

X11Connection::X11Connection(xcb_connection_t* connection, int screen_number) : connection_(connection) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) {
        root_ = screens.data->root;
        root_visual_ = screens.data->root_visual;
    }
}

X11Connection::~X11Connection() {
    put_back_.clear();
    xcb_disconnect(connection_);
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::string X11Connection::atom_name(xcb_atom_t atom) {
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
    if (!reply) return "";
    return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

xcb_window_t X11Connection::create_message_window() {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection_);
    return window;
}

std::optional<X11Connection::Property> X11Connection::read_property(xcb_window_t window, xcb_atom_t property,
                                                                    bool remove, std::size_t max_bytes) {
    const auto words = static_cast<std::uint32_t>((max_bytes + 3) / 4);
    auto cookie = xcb_get_property(connection_, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words);
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    Property out;
    out.type = reply->type;
    out.format = reply->format;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    out.bytes.assign(data, data + std::max(0, length));
    out.more = reply->bytes_after != 0;
    return out;
}

void X11Connection::put_back(XcbEvent event) { put_back_.push_back(std::move(event)); }

XcbEvent X11Connection::next_event(std::chrono::milliseconds timeout) {
    if (!put_back_.empty()) {
        auto event = std::move(put_back_.front());
        put_back_.pop_front();
        return event;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto* event = xcb_poll_for_event(connection_)) return XcbEvent(event);
        if (broken()) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
}

XcbEvent X11Connection::wait_event() {
    if (!put_back_.empty()) {
        auto event = std::move(put_back_.front());
        put_back_.pop_front();
        return event;
    }
    return XcbEvent(xcb_wait_for_event(connection_));
}

void X11Connection::send_message(xcb_window_t window, xcb_atom_t type) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

}  // namespace quib::linux_platform
