#pragma once

#include <string>
#include <string_view>

namespace quib::windows_platform {

// Win32 speaks UTF-16; the core speaks UTF-8. Neither direction fails: an
// invalid UTF-8 sequence, or a lone surrogate, becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

}  // namespace quib::windows_platform
