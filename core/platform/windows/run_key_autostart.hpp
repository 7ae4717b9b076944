#pragma once

#include <string>

#include "core/platform/autostart.hpp"

namespace quib::windows_platform {

// Sign-in autostart through the value "Quib Security" of the user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run): the
// program's full path in quotes, with no arguments.
class RunKeyAutostart final : public platform::Autostart {
public:
    // `program`: the executable's full path, UTF-8.
    explicit RunKeyAutostart(std::string program, std::wstring value_name = L"Quib Security")
        : program_(std::move(program)), value_name_(std::move(value_name)) {}

    bool enable() override;
    // Removing a value that is not there succeeds.
    bool disable() override;

    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    // The command line the value holds.
    std::wstring command_line() const;

private:
    std::string program_;
    std::wstring value_name_;
};

// The full path of the running executable, UTF-8; empty when it cannot be read.
std::string this_program_path();

}  // namespace quib::windows_platform
