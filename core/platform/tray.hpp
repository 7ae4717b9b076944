#pragma once

#include "core/common/result.hpp"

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

// The menu under the icon: a greyed status line at the top, then the items.
struct TrayMenu {
    std::string status;
    std::vector<TrayMenuItem> items;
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
    virtual Status install(TrayMenu menu, TrayEvents& events) = 0;
    // Sets the text of the menu's status line.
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
