#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/platform/hotkey.hpp"
#include "core/platform/linux/x11_connection.hpp"

namespace quib::linux_platform {

// The global shortcut as a passive key grab on the root window, held on a
// connection of its own whose thread reports presses and releases to the
// handler. The combination is grabbed with and without Caps Lock and Num
// Lock, so those do not stop it. Each grab is a checked request: when
// another program holds the combination the server answers BadAccess to that
// very request, the grabs already made are released, and none is held.
// Key repeats are made detectable (XKB), so a held key reports one press.
class X11Hotkey final : public platform::Hotkey {
public:
    explicit X11Hotkey(platform::HotkeyHandler handler);
    ~X11Hotkey() override;
    X11Hotkey(const X11Hotkey&) = delete;
    X11Hotkey& operator=(const X11Hotkey&) = delete;

    bool register_hotkey(std::string_view accelerator) override;

private:
    struct Grab {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
    };

    void listen();
    std::optional<xcb_keycode_t> keycode_for(std::uint32_t keysym);
    std::uint16_t modifier_mask_for(std::uint32_t keysym);
    void ungrab(const std::vector<Grab>& grabs);

    platform::HotkeyHandler handler_;
    std::unique_ptr<X11Connection> x_;
    std::mutex mutex_;
    std::optional<Grab> current_;  // without the lock variants
    std::vector<Grab> held_;       // every grab made for it
    std::uint16_t num_lock_ = 0;
    xcb_keycode_t pressed_key_ = 0;  // the hotkey's key while it is down; listener thread only
    xcb_window_t message_window_ = XCB_NONE;  // takes the stop message
    xcb_atom_t stop_message_ = XCB_NONE;
    std::thread listener_;
};

}  // namespace quib::linux_platform
