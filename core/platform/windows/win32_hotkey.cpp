#include "core/platform/windows/win32_hotkey.hpp"

#include "core/platform/windows/handled_window.hpp"
#include "core/platform/windows/win32_accelerator.hpp"

namespace quib::windows_platform {
namespace {

constexpr int kHotkeyId = 1;
constexpr UINT kRegisterMessage = WM_APP + 10;  // lparam: the combination, or null to drop it
constexpr UINT kStopMessage = WM_APP + 11;

}  // namespace

Win32Hotkey::Win32Hotkey(platform::HotkeyHandler handler) : handler_(std::move(handler)) {
    listener_ = std::thread([this] { listen(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
}

Win32Hotkey::~Win32Hotkey() {
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    if (window != nullptr) PostMessageW(window, kStopMessage, 0, 0);
    listener_.join();
}

void Win32Hotkey::listen() {
    HandledWindow window(L"QuibHotkeyWindow", L"QuibHotkey",
                         [this](HWND handle, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
                             switch (message) {
                             case kRegisterMessage: {
                                 UnregisterHotKey(handle, kHotkeyId);
                                 const auto* combination = reinterpret_cast<const HotkeyCombination*>(lparam);
                                 if (combination == nullptr) return TRUE;
                                 return RegisterHotKey(handle, kHotkeyId, combination->modifiers | MOD_NOREPEAT,
                                                       combination->virtual_key);
                             }
                             case WM_HOTKEY:
                                 if (wparam == kHotkeyId && handler_) handler_(platform::KeyState::Pressed);
                                 return 0;
                             case kStopMessage:
                                 DestroyWindow(handle);
                                 return 0;
                             case WM_DESTROY:
                                 UnregisterHotKey(handle, kHotkeyId);
                                 PostQuitMessage(0);
                                 return 0;
                             default:
                                 return std::nullopt;
                             }
                         });
    {
        std::lock_guard lock(mutex_);
        window_ = window.handle();
        started_ = true;
    }
    ready_.notify_all();
    if (window.handle() == nullptr) return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

bool Win32Hotkey::register_hotkey(std::string_view accelerator) {
    const auto combination = parse_hotkey(accelerator);
    if (!combination) return false;
    HWND window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    if (window == nullptr) return false;
    // Sent, not posted: the answer is the registration's outcome.
    return SendMessageW(window, kRegisterMessage, 0, reinterpret_cast<LPARAM>(&*combination)) != FALSE;
}

}  // namespace quib::windows_platform
