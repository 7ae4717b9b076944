#pragma once

#include <string_view>

namespace quib::platform {

// The system-wide keyboard shortcut service. The program holds at most one
// shortcut at a time.
class Hotkey {
public:
    virtual ~Hotkey() = default;

    // Parses the accelerator ("Ctrl+Alt+F"); if it parses, drops the shortcut
    // held so far and registers this one. False when it does not parse (the
    // old one stays) or the system refuses it (then none is held).
    virtual bool register_hotkey(std::string_view accelerator) = 0;
};

}  // namespace quib::platform
