#pragma once

#include <functional>
#include <memory>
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
    explicit SniTray(Warn warn = {});
    ~SniTray() override;
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    Status install(platform::TrayMenu menu, platform::TrayEvents& events) override;
    void set_status(std::string_view text) override;
    void set_item(std::string_view id, std::string_view label, bool enabled) override;

    struct State;

private:
    // Tells the menu's host that the entry `menu_id` changed.
    void announce_change(int menu_id);

    Warn warn_;
    std::unique_ptr<State> state_;  // once installed
};

}  // namespace quib::linux_platform
