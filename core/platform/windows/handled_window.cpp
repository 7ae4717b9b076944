/*
 * Makes a Win32 window whose messages pass through one static procedure to the handler of the
 * object that made it. The object's address travels as the creation parameter and is stored in
 * GWLP_USERDATA on WM_NCCREATE. Later messages find it there. It is cleared on WM_NCDESTROY, so
 * messages after that go to DefWindowProcW.
 */
#include "core/platform/windows/handled_window.hpp"

namespace quib::windows_platform {

HandledWindow::HandledWindow(const std::wstring& class_name, const std::wstring& window_name, Handler handler,
                             WindowStyle style)
    : handler_(std::move(handler)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &HandledWindow::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name.c_str();
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A class registered before (by another window of this program) is fine:
    // it has the same procedure.
    if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    window_ = CreateWindowExW(style.ex_style, class_name.c_str(), window_name.c_str(), style.style, 0, 0,
                              style.width, style.height, style.message_only ? HWND_MESSAGE : nullptr, nullptr,
                              instance, this);
}

HandledWindow::~HandledWindow() { destroy(); }

void HandledWindow::destroy() {
    // window_ is cleared by procedure on WM_NCDESTROY, not here, so the destructor after an
    // explicit destroy finds it null and does not destroy twice.
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK HandledWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<HandledWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that can come before WM_NCCREATE find no pointer stored yet.
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    // Messages sent while CreateWindowExW runs come before it has answered.
    if (self->window_ == nullptr && message != WM_NCDESTROY) self->window_ = window;
    std::optional<LRESULT> answer;
    if (self->handler_) answer = self->handler_(window, message, wparam, lparam);
    // Unlinks only after the handler has seen WM_NCDESTROY, so no later message reaches this
    // object.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    return answer ? *answer : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quib::windows_platform
