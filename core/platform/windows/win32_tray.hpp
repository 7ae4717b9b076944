#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/platform/png_codec.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/windows/handled_window.hpp"

namespace quib::windows_platform {

// The notification-area icon through Shell_NotifyIconW, with a hidden window
// of its own on the thread that installs it (the main thread) for the icon's
// mouse messages and the menu's choices. A left click (on release) or double
// click activates; a right click opens the menu at the pointer. When Explorer
// restarts, the icon is added again.
class Win32Tray final : public platform::Tray {
public:
    static constexpr UINT kCallbackMessage = WM_APP + 20;
    static constexpr UINT kIconId = 1;
    // The menu's command ids: the status line's, then one per item in order.
    static constexpr UINT kFirstCommand = 100;

    // `icon_png`: the icon as a PNG file (RGBA, any size; Windows scales it).
    Win32Tray(platform::PngCodec& png, std::span<const std::uint8_t> icon_png);
    // Removes the icon.
    ~Win32Tray() override;
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    Status install(platform::TrayMenu menu, platform::TrayEvents& events) override;
    void set_status(std::string_view text) override;
    void set_item(std::string_view id, std::string_view label, bool enabled) override;

    // For tests: the window that takes the icon's messages, and the menu.
    HWND callback_window() const { return window_ ? window_->handle() : nullptr; }
    HMENU menu() const { return menu_; }

private:
    std::optional<LRESULT> handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    bool add_icon();
    void show_menu();
    void set_entry(UINT command, std::string_view label, bool enabled);

    platform::PngCodec& png_;
    std::vector<std::uint8_t> icon_png_;
    platform::TrayEvents* events_ = nullptr;
    std::unique_ptr<HandledWindow> window_;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    bool icon_added_ = false;
    std::vector<std::string> item_ids_;  // by command id less the first; "" for the status line and separators
};

}  // namespace quib::windows_platform
