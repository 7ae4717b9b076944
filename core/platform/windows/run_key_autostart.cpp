/*
 * Turns sign-in autostart on and off by writing or deleting a named REG_SZ value under the current
 * user's Run key. The value holds the quoted executable path. This file also reads the running
 * executable's path, doubling the buffer until the whole path fits.
 */
#include "core/platform/windows/run_key_autostart.hpp"

#include <windows.h>

#include <vector>

#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {

// The quotes keep a path with spaces, such as one under "Program Files", as one program name.
std::wstring RunKeyAutostart::command_line() const { return L"\"" + to_utf16(program_) + L"\""; }

bool RunKeyAutostart::enable() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    const std::wstring value = command_line();
    // REG_SZ data counts its terminating null, so a 10-character line takes 22 bytes.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key, value_name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool RunKeyAutostart::disable() {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    // With no Run key there can be no value, so the entry already counts as removed.
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    const LSTATUS status = RegDeleteValueW(key, value_name_.c_str());
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::string this_program_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A length equal to the buffer means the path was cut. Sizes go 260, 520, … 33280; at
        // 33280 the check gives up.
        if (length < path.size()) return to_utf8_lossy(std::wstring_view(path.data(), length));
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
}

}  // namespace quib::windows_platform
