/*
 * install fails with install_error when it is set, otherwise keeps the menu and a pointer to the
 * handler, so a test can fire menu events through `events`; status texts and item changes are
 * appended as strings for later checks.
 */
#pragma once

#include <string>
#include <vector>

#include "core/platform/tray.hpp"

namespace quib::fake {

class FakeTray final : public platform::Tray {
public:
    Status install(platform::TrayMenu installed, platform::TrayEvents& handler) override {
        if (install_error) return CoreError::other(*install_error);
        menu = std::move(installed);
        events = &handler;
        return ok_status();
    }
    void set_status(std::string_view text) override { statuses.emplace_back(text); }
    void set_item(std::string_view id, std::string_view label, bool enabled) override {
        item_changes.push_back(std::string(id) + ":" + std::string(label) + (enabled ? "" : " (off)"));
    }

    std::optional<std::string> install_error;
    platform::TrayMenu menu;
    // Not owned: the handler given to install must outlive any use of this pointer.
    platform::TrayEvents* events = nullptr;
    std::vector<std::string> statuses;  // every text set, oldest first
    std::vector<std::string> item_changes;  // "id:label", " (off)" when it cannot be chosen
};

}  // namespace quib::fake
