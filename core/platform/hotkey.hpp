#pragma once

#include <functional>
#include <string_view>

namespace quib::platform {

enum class KeyState { Pressed, Released };

// Called by the shortcut service on every press and release of the held
// shortcut, on a thread of the service's own; it must return quickly. A key
// held down reports one press, not one per key repeat.
using HotkeyHandler = std::function<void(KeyState)>;

// The system-wide keyboard shortcut service. The program holds at most one
// shortcut at a time; each registration reports to the handler the service
// was made with.
class Hotkey {
public:
    virtual ~Hotkey() = default;

    // Parses the accelerator ("Ctrl+Alt+F"); if it parses, drops the shortcut
    // held so far and registers this one. False when it does not parse (the
    // old one stays), or when no key of the keyboard makes it or the system
    // refuses it (then none is held).
    virtual bool register_hotkey(std::string_view accelerator) = 0;
};

}  // namespace quib::platform
