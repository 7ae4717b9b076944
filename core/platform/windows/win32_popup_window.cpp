/*
 * Implements the popup on a layered, topmost tool window that HandledWindow creates and routes to
 * handle_message. The window is sized from logical 408 × 566 to its monitor's DPI and paints a
 * rounded card over a colour-keyed background until other content fills it. The PopupWindow
 * methods read its size, the physical pointer and the nearest monitor, then move, center, show,
 * focus or hide it. When creation fails, handle() is null; show, focus and the geometry queries
 * then answer an error or nullopt.
 */
#include "core/platform/windows/win32_popup_window.hpp"

#include <string>

#include "core/platform/windows/windows_error.hpp"

namespace quib::windows_platform {
namespace {

constexpr const wchar_t* kTitle = L"Quib Security";
// Painted in this colour, the background is see-through (the layered
// window's colour key), so the card shows with its rounded corners.
constexpr COLORREF kSeeThrough = RGB(255, 0, 255);
constexpr COLORREF kCard = RGB(0x16, 0x1d, 0x2f);
constexpr COLORREF kText = RGB(0xe8, 0xec, 0xf4);
constexpr int kCornerRadius = 24;

}  // namespace

// The callback captures this; window_ is declared after on_focus_lost_, so it is destroyed first
// and its messages never reach a destroyed callback.
Win32PopupWindow::Win32PopupWindow(std::function<void()> on_focus_lost) : on_focus_lost_(std::move(on_focus_lost)) {
    window_ = std::make_unique<HandledWindow>(
        L"QuibPopupWindow", kTitle,
        [this](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
            return handle_message(window, message, wparam, lparam);
        },
        WindowStyle{WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP, kWidth, kHeight, false});
    // On a failed creation, stop here and leave the popup with a null handle.
    if (handle() == nullptr) return;
    // With LWA_COLORKEY, every pixel painted exactly kSeeThrough turns transparent; the rest stays
    // opaque.
    SetLayeredWindowAttributes(handle(), kSeeThrough, 255, LWA_COLORKEY);
    fit_to_dpi();
}

Win32PopupWindow::~Win32PopupWindow() = default;

void Win32PopupWindow::fit_to_dpi() {
    // GetDpiForWindow answers 0 for an invalid window, which falls back to 96 DPI, the unscaled
    // size.
    const UINT dpi = GetDpiForWindow(handle());
    const int scale_dpi = dpi == 0 ? USER_DEFAULT_SCREEN_DPI : static_cast<int>(dpi);
    // MulDiv scales with rounding: at 144 DPI the window becomes 612 × 849 pixels; at 96 it stays
    // 408 × 566.
    SetWindowPos(handle(), nullptr, 0, 0, MulDiv(kWidth, scale_dpi, USER_DEFAULT_SCREEN_DPI),
                 MulDiv(kHeight, scale_dpi, USER_DEFAULT_SCREEN_DPI),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<LRESULT> Win32PopupWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        // Alt+F4 only hides: the page and its state live on.
        ShowWindow(window, SW_HIDE);
        return 0;
    // Only a shown window reports losing the focus; nullopt still lets the activation go on as
    // usual.
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE && IsWindowVisible(window) && on_focus_lost_) on_focus_lost_();
        return std::nullopt;
    case WM_DPICHANGED:
        // Resizes from the logical size for the new DPI and keeps the window where it is.
        fit_to_dpi();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // Answering 1 says the background is erased; paint covers every pixel itself, so a
        // separate erase would only flicker.
        return 1;
    default:
        return std::nullopt;
    }
}

void Win32PopupWindow::paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(handle(), &paint);
    RECT client{};
    GetClientRect(handle(), &client);
    HBRUSH see_through = CreateSolidBrush(kSeeThrough);
    // Fills the whole client area with the key colour first, so the parts outside the rounded
    // corners come out transparent.
    FillRect(dc, &client, see_through);
    DeleteObject(see_through);
    HBRUSH card = CreateSolidBrush(kCard);
    HGDIOBJ old_brush = SelectObject(dc, card);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    // RoundRect stops one pixel short of the right and bottom edges, so the +1 lets the card reach
    // both edges.
    RoundRect(dc, client.left, client.top, client.right + 1, client.bottom + 1, kCornerRadius, kCornerRadius);
    SelectObject(dc, old_pen);
    // Restores the previous pen and brush before deleting the card brush, because a brush still
    // selected into the DC must not be deleted.
    SelectObject(dc, old_brush);
    DeleteObject(card);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    RECT text = client;
    // Keeps the text 24 pixels inside the card on every side.
    InflateRect(&text, -24, -24);
    DrawTextW(dc, L"Quib Security\n\nThe page is not available in this build.", -1, &text,
              DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    EndPaint(handle(), &paint);
}

std::optional<platform::PixelSize> Win32PopupWindow::outer_size() {
    RECT rect{};
    if (handle() == nullptr || !GetWindowRect(handle(), &rect)) return std::nullopt;
    return platform::PixelSize{rect.right - rect.left, rect.bottom - rect.top};
}

std::optional<platform::PixelPoint> Win32PopupWindow::pointer() {
    POINT at{};
    // Physical pixel coordinates, the same units as the window and monitor rectangles.
    if (!GetPhysicalCursorPos(&at)) return std::nullopt;
    return platform::PixelPoint{static_cast<double>(at.x), static_cast<double>(at.y)};
}

std::optional<platform::PixelRect> Win32PopupWindow::monitor() {
    if (handle() == nullptr) return std::nullopt;
    // The nearest monitor, so even a window placed off-screen gets one; rcMonitor is the whole
    // monitor, taskbar included.
    HMONITOR monitor = MonitorFromWindow(handle(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    const RECT& whole = info.rcMonitor;
    return platform::PixelRect{whole.left, whole.top, whole.right - whole.left, whole.bottom - whole.top};
}

Status Win32PopupWindow::move_to(int x, int y) {
    // SWP_NOSIZE ignores the zero size, and HWND_TOPMOST keeps the popup above normal windows
    // while it moves.
    if (!SetWindowPos(handle(), HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE)) {
        return CoreError::other("cannot move the window: " + error_text(GetLastError()));
    }
    return ok_status();
}

Status Win32PopupWindow::center() {
    const auto area = monitor();
    const auto size = outer_size();
    if (!area || !size) return CoreError::other("the window's monitor is unknown");
    // Integer halves: a 408 × 566 window on a 1920 × 1080 monitor at (0, 0) goes to (756, 257).
    return move_to(area->x + (area->width - size->width) / 2, area->y + (area->height - size->height) / 2);
}

Status Win32PopupWindow::show() {
    if (handle() == nullptr) return CoreError::other("the window does not exist");
    ShowWindow(handle(), SW_SHOW);
    // Asserts topmost again after showing; once the handle exists this always answers ok.
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return ok_status();
}

Status Win32PopupWindow::focus() {
    if (handle() == nullptr) return CoreError::other("the window does not exist");
    if (GetForegroundWindow() == handle()) return ok_status();
    if (!SetForegroundWindow(handle())) {
        // Windows lets only the program in front hand the front on; joining
        // its input queue for the moment makes this program one of it.
        const DWORD front = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD own = GetCurrentThreadId();
        // front is 0 when no window is in front; attaching a thread to itself is skipped; only a
        // successful attach is undone below.
        const bool joined = front != 0 && front != own && AttachThreadInput(own, front, TRUE);
        SetForegroundWindow(handle());
        if (joined) AttachThreadInput(own, front, FALSE);
    }
    SetFocus(handle());
    // SetForegroundWindow can still be refused, so the result is judged by which window ended up
    // in front.
    if (GetForegroundWindow() != handle()) return CoreError::other("Windows kept another window in front");
    return ok_status();
}

void Win32PopupWindow::hide() {
    if (handle() != nullptr) ShowWindow(handle(), SW_HIDE);
}

bool Win32PopupWindow::is_visible() { return handle() != nullptr && IsWindowVisible(handle()); }

}  // namespace quib::windows_platform
