#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/platform/tray.hpp"

namespace quib::linux_platform {

// The tray icon as a StatusNotifierItem with a DBusMenu, over GDBus. A left
// click arrives as Activate; the menu is the host's to show. The item
// registers with the StatusNotifierWatcher whenever one appears, so a panel
// started after the program still finds the icon.
//
// Without a StatusNotifierItem host (GNOME without its extension, say) no
// icon shows, so the tray says so once through `warn`.
class SniTray final : public platform::Tray {
public:
    using Warn = std::function<void(const std::string& line)>;
    explicit SniTray(Warn warn = {}) : warn_(std::move(warn)) {}
    ~SniTray() override;

    std::optional<std::string> install(std::vector<platform::TrayMenuItem> items, platform::TrayEvents& events) override;
    void set_status(std::string_view text) override;
    void set_item(std::string_view id, std::string_view label, bool enabled) override;

    struct State;

private:
    Warn warn_;
    State* state_ = nullptr;
};

}  // namespace quib::linux_platform
