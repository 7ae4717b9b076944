#pragma once

#include "core/platform/tray.hpp"

namespace quib::platform {

// For programs without a notification area (consoles, probes): the icon is
// "shown" nowhere and status texts have nowhere to go.
class NullTray final : public Tray {
public:
    Status install(TrayMenu, TrayEvents&) override { return ok_status(); }
    void set_status(std::string_view) override {}
};

// Nobody clicks a tray that is not there.
class NullTrayEvents final : public TrayEvents {
public:
    void on_activate() override {}
    void on_menu(std::string_view) override {}
};

}  // namespace quib::platform
