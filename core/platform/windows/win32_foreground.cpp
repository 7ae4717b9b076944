#include "core/platform/windows/win32_foreground.hpp"

#include <windows.h>

#include "core/platform/windows/uia_text_fields.hpp"
#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {
namespace {

// A longer image path counts as unreadable.
constexpr DWORD kImagePathBuffer = 260;

HWND handle_of(platform::WindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

}  // namespace

platform::WindowId Win32Foreground::active_window() {
    return static_cast<platform::WindowId>(reinterpret_cast<std::uintptr_t>(GetForegroundWindow()));
}

std::string Win32Foreground::window_title(platform::WindowId window) {
    const HWND handle = handle_of(window);
    const int length = GetWindowTextLengthW(handle);
    if (length < 1) return {};
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int read = GetWindowTextW(handle, title.data(), length + 1);
    if (read < 1) return {};
    title.resize(static_cast<std::size_t>(read));
    return to_utf8_lossy(title);
}

std::optional<std::string> Win32Foreground::process_image_path(platform::WindowId window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(handle_of(window), &process_id);
    if (process_id == 0) return std::nullopt;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return std::nullopt;
    std::wstring path(kImagePathBuffer, L'\0');
    DWORD size = kImagePathBuffer;
    const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &size);
    CloseHandle(process);
    if (!read) return std::nullopt;
    path.resize(size);
    return to_utf8_lossy(path);
}

void Win32Foreground::visit_text_fields(platform::WindowId window, std::size_t limit,
                                        const std::function<bool(const std::optional<std::string>&)>& visit) {
    visit_edit_controls(handle_of(window), limit, visit);
}

}  // namespace quib::windows_platform
