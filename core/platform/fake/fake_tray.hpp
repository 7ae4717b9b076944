#pragma once

#include <string>
#include <vector>

#include "core/platform/tray.hpp"

namespace quib::fake {

class FakeTray final : public platform::Tray {
public:
    std::optional<std::string> install(std::vector<platform::TrayMenuItem> menu, platform::TrayEvents& handler) override {
        if (install_error) return install_error;
        items = std::move(menu);
        events = &handler;
        return std::nullopt;
    }
    void set_status(std::string_view text) override { statuses.emplace_back(text); }
    void set_item(std::string_view id, std::string_view label, bool enabled) override {
        item_changes.push_back(std::string(id) + ":" + std::string(label) + (enabled ? "" : " (off)"));
    }

    std::optional<std::string> install_error;
    std::vector<platform::TrayMenuItem> items;
    platform::TrayEvents* events = nullptr;
    std::vector<std::string> statuses;  // every text set, oldest first
    std::vector<std::string> item_changes;  // "id:label", " (off)" when it cannot be chosen
};

}  // namespace quib::fake
