#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::platform {

struct TrayMenuItem {
    std::string id;     // empty for a separator
    std::string label;
    bool enabled = true;
    bool separator = false;
};

// What the tray reports back; called on the main thread.
class TrayEvents {
public:
    virtual ~TrayEvents() = default;

    // A left click (or double click) on the icon.
    virtual void on_activate() = 0;
    // A menu item was chosen.
    virtual void on_menu(std::string_view id) = 0;
};

// The notification-area icon and its menu.
class Tray {
public:
    virtual ~Tray() = default;

    // Shows the icon with this menu; answers the error when it cannot.
    virtual std::optional<std::string> install(std::vector<TrayMenuItem> items, TrayEvents& events) = 0;
    // Sets the text of the greyed status line at the top of the menu.
    virtual void set_status(std::string_view text) = 0;
    // Sets the text of a menu item and whether it can be chosen (the
    // updater's item); trays without such items ignore it.
    virtual void set_item(std::string_view id, std::string_view label, bool enabled) {
        (void)id;
        (void)label;
        (void)enabled;
    }
};

}  // namespace quib::platform
