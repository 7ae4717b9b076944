#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quib {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// How many UTF-16 code units the text takes (two for each character above
// U+FFFF). The text must be valid UTF-8.
std::size_t utf16_length(std::string_view utf8);

// Latin-1 (ISO 8859-1) bytes, as X11's STRING type holds them, as UTF-8.
std::string latin1_to_utf8(std::string_view latin1);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quib
