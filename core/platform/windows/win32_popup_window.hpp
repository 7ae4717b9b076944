#pragma once

#include <functional>
#include <memory>

#include "core/platform/window.hpp"
#include "core/platform/windows/handled_window.hpp"

namespace quib::windows_platform {

// The popup window "main": 408 × 566 logical pixels (scaled to the
// monitor's DPI), no frame, layered, always on top, a tool window (so no
// taskbar button), created hidden on the calling thread (the main thread).
// A close request (Alt+F4) only hides it; losing the focus while shown calls
// `on_focus_lost`. Until a web view fills it, it paints a plain card that
// says the page is not available.
class Win32PopupWindow final : public platform::PopupWindow {
public:
    static constexpr int kWidth = 408;
    static constexpr int kHeight = 566;

    explicit Win32PopupWindow(std::function<void()> on_focus_lost);
    ~Win32PopupWindow() override;
    Win32PopupWindow(const Win32PopupWindow&) = delete;
    Win32PopupWindow& operator=(const Win32PopupWindow&) = delete;

    std::optional<platform::PixelSize> outer_size() override;
    std::optional<platform::PixelPoint> pointer() override;
    std::optional<platform::PixelRect> monitor() override;
    Status move_to(int x, int y) override;
    Status center() override;
    Status show() override;
    Status focus() override;
    void hide() override;
    bool is_visible() override;

    HWND handle() const { return window_ ? window_->handle() : nullptr; }

private:
    std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void fit_to_dpi();
    void paint();

    std::function<void()> on_focus_lost_;
    std::unique_ptr<HandledWindow> window_;
};

}  // namespace quib::windows_platform
