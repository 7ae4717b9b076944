#include "core/platform/linux/x11_foreground.hpp"

#include <unistd.h>
#include <xcb/res.h>

#include <climits>
#include <cstring>
#include <cstdlib>

#include "core/common/utf8.hpp"
#include "core/platform/linux/atspi_text_fields.hpp"

namespace quib::linux_platform {

std::shared_ptr<X11Connection> X11Foreground::connection() {
    std::lock_guard lock(mutex_);
    if (!x_ || x_->broken()) x_ = X11Connection::open();
    return x_;
}

platform::WindowId X11Foreground::active_window() {
    auto x = connection();
    if (x == nullptr) return 0;
    auto active = x->read_property(x->root(), x->atom("_NET_ACTIVE_WINDOW"), false, 4);
    if (!active || active->type != XCB_ATOM_WINDOW || active->format != 32 || active->bytes.size() < 4) return 0;
    std::uint32_t window = 0;
    std::memcpy(&window, active->bytes.data(), 4);
    return window;
}

std::string X11Foreground::window_title(platform::WindowId window) {
    auto x = connection();
    if (x == nullptr || window == 0) return "";
    const auto id = static_cast<xcb_window_t>(window);
    if (auto name = x->read_property(id, x->atom("_NET_WM_NAME"), false); name && name->format == 8) {
        return utf8_lossy(std::string(name->bytes.begin(), name->bytes.end()));
    }
    auto name = x->read_property(id, XCB_ATOM_WM_NAME, false);
    if (!name || name->format != 8) return "";
    if (name->type == XCB_ATOM_STRING) return latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(name->bytes.data()), name->bytes.size()));
    return utf8_lossy(std::string(name->bytes.begin(), name->bytes.end()));
}

std::optional<std::uint32_t> X11Foreground::window_process(platform::WindowId window) {
    auto x = connection();
    if (x == nullptr || window == 0) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window);
    if (auto pid = x->read_property(id, x->atom("_NET_WM_PID"), false, 4);
        pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 && pid->bytes.size() >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pid->bytes.data(), 4);
        if (value != 0) return value;
    }
    // The server knows which local process made the window's connection.
    auto* c = x->get();
    xcb_res_client_id_spec_t wanted{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    XcbReply<xcb_res_query_client_ids_reply_t> ids(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &wanted), nullptr));
    if (!ids) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return *xcb_res_client_id_value_value(it.data);
        }
    }
    return std::nullopt;
}

std::optional<std::string> X11Foreground::process_image_path(platform::WindowId window) {
    const auto pid = window_process(window);
    if (!pid) return std::nullopt;
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(*pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    std::string image(path, static_cast<std::size_t>(length));
    // An executable replaced while it runs (a browser updated under it) is
    // still the same program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (image.ends_with(kDeleted)) image.resize(image.size() - kDeleted.size());
    return image;
}

void X11Foreground::visit_text_fields(platform::WindowId window, std::size_t limit,
                                      const std::function<bool(const std::optional<std::string>&)>& visit) {
    const auto pid = window_process(window);
    if (!pid) return;
    visit_atspi_text_fields(*pid, window_title(window), limit, visit);
}

}  // namespace quib::linux_platform
