/*
 * Builds the tray's menu and turns clicks on the icon and its items into actions. Those actions
 * are showing the popup with a named view, locking and hiding it, running the update action, or
 * quitting. The two entries with empty ids and labels sit between the groups of items.
 */
#include "core/shell/tray_menu.hpp"

#include "core/common/event_names.hpp"
#include "core/shell/popup.hpp"

namespace quib::shell {

platform::TrayMenu tray_menu() {
    return {std::string(kNotPairedStatus),
            {
                {"", "", true, true},
                {"get", "Get a password\u2026", true, false},
                {"settings", "Settings\u2026", true, false},
                {"lock", "Lock", true, false},
                {"", "", true, true},
                {"update", "Check for updates", true, false},
                {"quit", "Quit Quib", true, false},
            }};
}

void TrayActions::show_with_view(std::string_view view) {
    (void)show_popup(window_);
    // The view event is emitted even if showing the popup failed, since that result is discarded.
    events_.emit(event::kView, Json(view));
}

void TrayActions::on_activate() { show_with_view("home"); }

void TrayActions::on_menu(std::string_view id) {
    if (id == "get") {
        show_with_view("get");
    } else if (id == "settings") {
        show_with_view("settings");
    } else if (id == "lock") {
        events_.emit(event::kLock, Json(nullptr));
        (void)hide_popup(window_);
    } else if (id == "update") {
        // An empty update action makes the update item do nothing.
        if (update_action_) update_action_();
    } else if (id == "quit") {
        app_.quit();
    }
    // Any other id does nothing.
}

}  // namespace quib::shell
