#pragma once

#include <filesystem>
#include <string>

#include "core/platform/autostart.hpp"

namespace quib::linux_platform {

// Sign-in autostart through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.quibsecurity.desktop.desktop (or ~/.config/…).
class XdgAutostart final : public platform::Autostart {
public:
    // `program` is the executable the entry starts, with no arguments.
    explicit XdgAutostart(std::filesystem::path program) : program_(std::move(program)) {}

    bool enable() override;
    bool disable() override;

    static std::filesystem::path entry_path();

private:
    std::filesystem::path program_;
};

// The Exec= value that runs `program` with no arguments, quoted as desktop
// entries require when the path holds anything but plain characters.
std::string desktop_exec_value(const std::string& program);

}  // namespace quib::linux_platform
