/*
 * Shows the notification-area icon and its menu through Shell_NotifyIconW. install decodes the PNG
 * icon, builds the menu with a greyed status line first and then one entry per item, creates a
 * hidden window for the icon's messages and adds the icon; it refuses a second call. handle turns
 * clicks into on_activate or the menu, turns menu choices into on_menu with the item's id, and
 * adds the icon again when Explorer restarts. item_ids_ ties each menu command id to an item id,
 * so set_status and set_item can change a label or its enabled state later.
 */
#include "core/platform/windows/win32_tray.hpp"

#include <shellapi.h>

#include <algorithm>

#include "core/platform/windows/icon_image.hpp"
#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {
namespace {

constexpr const wchar_t* kTooltip = L"Quib Security";
// The icon's pixels are read to this bound; a larger icon is a build error.
constexpr platform::ImageLimits kIconLimits{512, 512, 512 * 512 * 4};

// The shell identifies the icon by window and uID, so adding and deleting must build the same
// pair.
NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = Win32Tray::kIconId;
    return data;
}

}  // namespace

Win32Tray::Win32Tray(platform::PngCodec& png, std::span<const std::uint8_t> icon_png)
    : png_(png), icon_png_(icon_png.begin(), icon_png.end()) {}

Win32Tray::~Win32Tray() {
    // Deleted before the window, since the shell knows the icon by that window's handle.
    if (icon_added_) {
        NOTIFYICONDATAW data = icon_data(callback_window());
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    window_.reset();
    if (menu_ != nullptr) DestroyMenu(menu_);
    if (icon_ != nullptr) DestroyIcon(icon_);
}

Status Win32Tray::install(platform::TrayMenu menu, platform::TrayEvents& events) {
    if (window_) return CoreError::other("the tray icon is already shown");
    auto pixels = png_.decode(icon_png_, kIconLimits, platform::PngInput::AnyConverted);
    if (!pixels) return CoreError::other("the tray icon cannot be read: " + pixels.error().message);
    icon_ = icon_from_rgba(pixels.value());
    if (icon_ == nullptr) return CoreError::other("the tray icon cannot be made");

    menu_ = CreatePopupMenu();
    if (menu_ == nullptr) return CoreError::other("the tray menu cannot be made");
    // Slot 0 stands for the status line at kFirstCommand; its empty id is never reported.
    item_ids_.assign(1, "");
    AppendMenuW(menu_, MF_STRING | MF_GRAYED, kFirstCommand, to_utf16(menu.status).c_str());
    for (const auto& item : menu.items) {
        // Items take the next ids in order: the first item is 101, the second 102; separators take
        // an id as well so slots stay aligned.
        const UINT command = kFirstCommand + static_cast<UINT>(item_ids_.size());
        item_ids_.push_back(item.separator ? std::string() : item.id);
        if (item.separator) {
            AppendMenuW(menu_, MF_SEPARATOR, command, nullptr);
        } else {
            AppendMenuW(menu_, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command,
                        to_utf16(item.label).c_str());
        }
    }

    events_ = &events;
    // The same message number for every program that registers this name; 0 on failure disables
    // the re-add below.
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // A top-level window (never shown): the menu needs one that can come to
    // the front, and only top-level windows hear that Explorer restarted.
    window_ = std::make_unique<HandledWindow>(
        L"QuibTrayWindow", L"Quib Security",
        [this](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
            return handle(window, message, wparam, lparam);
        },
        WindowStyle{WS_EX_TOOLWINDOW, WS_POPUP, 0, 0, false});
    if (callback_window() == nullptr) return CoreError::other("the tray window cannot be made");
    if (!add_icon()) return CoreError::other("the notification area refused the icon");
    return ok_status();
}

bool Win32Tray::add_icon() {
    NOTIFYICONDATAW data = icon_data(callback_window());
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon_;
    // data was zeroed, so copying at most size − 1 characters always leaves a terminator.
    wcsncpy(data.szTip, kTooltip, std::size(data.szTip) - 1);
    icon_added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return icon_added_;
}

std::optional<LRESULT> Win32Tray::handle(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCallbackMessage && events_ != nullptr) {
        // Without a newer icon version set, lparam holds the mouse message that happened on the
        // icon.
        switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            events_->on_activate();
            break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            show_menu();
            break;
        default:
            break;
        }
        return 0;
    }
    if (message == WM_COMMAND && events_ != nullptr) {
        const UINT command = LOWORD(wparam);
        // Skips the status line (command 100) and any id past the table; for example command 102
        // maps to item_ids_[2].
        if (command > kFirstCommand && command - kFirstCommand < item_ids_.size()) {
            const std::string id = item_ids_[command - kFirstCommand];
            if (!id.empty()) events_->on_menu(id);
        }
        return 0;
    }
    // Explorer broadcasts this after a restart, when every icon has gone; the icon is added again.
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        (void)add_icon();
        return 0;
    }
    return std::nullopt;
}

void Win32Tray::show_menu() {
    POINT at{};
    GetCursorPos(&at);
    // Without the front the menu would not close when the user clicks away.
    SetForegroundWindow(callback_window());
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, callback_window(), nullptr);
    // Sent after the menu closes so the window processes a message once the menu is gone;
    // otherwise the next time the menu is opened it may not behave correctly.
    PostMessageW(callback_window(), WM_NULL, 0, 0);
}

void Win32Tray::set_entry(UINT command, std::string_view label, bool enabled) {
    if (menu_ == nullptr) return;
    std::wstring text = to_utf16(label);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text.data();
    info.fState = enabled ? MFS_ENABLED : MFS_GRAYED;
    // FALSE means command is a command id, not a position in the menu.
    SetMenuItemInfoW(menu_, command, FALSE, &info);
}

void Win32Tray::set_status(std::string_view text) { set_entry(kFirstCommand, text, false); }

void Win32Tray::set_item(std::string_view id, std::string_view label, bool enabled) {
    // The search starts after the status line; min keeps the start valid when install has not
    // filled the table yet.
    const auto found = std::find(item_ids_.begin() + std::min<std::size_t>(1, item_ids_.size()), item_ids_.end(), id);
    // An empty id would match a separator's slot, so it is rejected.
    if (id.empty() || found == item_ids_.end()) return;
    set_entry(kFirstCommand + static_cast<UINT>(found - item_ids_.begin()), label, enabled);
}

}  // namespace quib::windows_platform
