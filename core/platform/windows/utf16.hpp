#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quib::windows_platform {

// Win32's wide strings are UTF-16; the core speaks UTF-8.

// The text as UTF-16; invalid UTF-8 sequences become U+FFFD.
std::wstring to_utf16(std::string_view utf8);

// The UTF-16 text as UTF-8; no value when it holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view utf16);

// The same, with every unpaired surrogate replaced by U+FFFD.
std::string to_utf8_lossy(std::wstring_view utf16);

}  // namespace quib::windows_platform
