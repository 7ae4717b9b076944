/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each in two passes: a size
 * query with no buffer, then the conversion into a string of exactly that size.
 */
#include "core/platform/windows/utf16.hpp"

#include <windows.h>

#include <climits>

namespace quib::windows_platform {
namespace {

std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
    // A zero length would make the size query report 0, which below counts as failure, so empty
    // input returns empty output first.
    if (utf16.empty()) return std::string();
    // The Win32 calls take int lengths, so anything longer is refused.
    if (utf16.size() > INT_MAX) return std::nullopt;
    const int length = static_cast<int>(utf16.size());
    const int needed = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::wstring to_utf16(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > INT_MAX) return std::wstring();
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring utf16(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, utf16.data(), needed);
    return utf16;
}

// With WC_ERR_INVALID_CHARS an unpaired surrogate fails the size query and gives no value; without
// the flag it is replaced, so the lossy form falls back to empty only when convert itself gives
// up.
std::optional<std::string> to_utf8(std::wstring_view utf16) { return convert(utf16, WC_ERR_INVALID_CHARS); }

std::string to_utf8_lossy(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

}  // namespace quib::windows_platform
