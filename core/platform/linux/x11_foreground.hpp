#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "core/platform/foreground.hpp"
#include "core/platform/linux/x11_connection.hpp"

namespace quib::linux_platform {

// The foreground window from the window manager's _NET_ACTIVE_WINDOW; its
// title from _NET_WM_NAME, else WM_NAME; its process from _NET_WM_PID, else
// the X-Resource extension's client id, and the process's /proc/PID/exe. The
// text fields come from the accessibility tree (AT-SPI) of the process's
// frame that shows the window's title. One connection, opened on first use,
// serves every thread.
class X11Foreground final : public platform::Foreground {
public:
    platform::WindowId active_window() override;
    std::string window_title(platform::WindowId window) override;
    std::optional<std::string> process_image_path(platform::WindowId window) override;
    void visit_text_fields(platform::WindowId window, std::size_t limit,
                           const std::function<bool(const std::optional<std::string>&)>& visit) override;

    // The id of the process that owns the window, if it can be found.
    std::optional<std::uint32_t> window_process(platform::WindowId window);

private:
    // The shared connection, opened again when it broke; callers keep it
    // alive while they use it.
    std::shared_ptr<X11Connection> connection();

    std::mutex mutex_;
    std::shared_ptr<X11Connection> x_;
};

}  // namespace quib::linux_platform
