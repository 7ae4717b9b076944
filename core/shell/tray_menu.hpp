#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/platform/app_lifecycle.hpp"
#include "core/platform/event_sink.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/window.hpp"

namespace quib::shell {

// The tray's status line whenever no phone is paired.
inline constexpr std::string_view kNotPairedStatus = "Not paired";

// The tray menu from top to bottom; the status line starts as "Not paired".
platform::TrayMenu tray_menu();

// What a click on the icon and each menu item do.
class TrayActions final : public platform::TrayEvents {
public:
    // `update_action` runs for the update item (install a ready update, else check).
    TrayActions(platform::PopupWindow* window, platform::EventSink& events, platform::AppLifecycle& app,
                std::function<void()> update_action)
        : window_(window), events_(events), app_(app), update_action_(std::move(update_action)) {}

    void on_activate() override;
    void on_menu(std::string_view id) override;

private:
    void show_with_view(std::string_view view);

    platform::PopupWindow* window_;
    platform::EventSink& events_;
    platform::AppLifecycle& app_;
    std::function<void()> update_action_;
};

}  // namespace quib::shell
