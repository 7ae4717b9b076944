#pragma once

#include <string_view>

namespace quib::platform {

// The notification-area icon and its menu.
class Tray {
public:
    virtual ~Tray() = default;

    // Sets the text of the greyed status line at the top of the menu.
    virtual void set_status(std::string_view text) = 0;
};

}  // namespace quib::platform
