/*
 * Builds a readable text for a Win32 error code from the system's US English message table.
 */
#include "core/platform/windows/windows_error.hpp"

#include <windows.h>

#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        std::wstring_view message(buffer, length);
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
            message.remove_suffix(1);
        }
        text = to_utf8_lossy(message);
    }
    // FormatMessageW allocated the buffer itself, so it is released with LocalFree even when no
    // text was taken from it.
    if (buffer != nullptr) LocalFree(buffer);
    const std::string number = "(" + std::to_string(code) + ")";
    // When there is no text, a code c comes out as "error (c)".
    return text.empty() ? "error " + number : text + " " + number;
}

}  // namespace quib::windows_platform
