/*
 * Converts between UTF-8 and UTF-16 by hand, without Win32 calls. UTF-8 is first made well-formed
 * by utf8_lossy, then decoded one sequence at a time, with code points above the BMP split into
 * surrogate pairs. UTF-16 is read unit by unit: pairs are joined, lone surrogates become U+FFFD,
 * and each code point is written as one to four UTF-8 bytes.
 */
#include "core/platform/windows/wide_text.hpp"

#include "core/common/utf8.hpp"

namespace quib::windows_platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point's range picks the byte count; for example, U+2026 gives E2 80 A6. to_utf8 never
// passes it a surrogate.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    // Well-formed from here on, so the decoding below needs no checks.
    const std::string text = utf8_lossy(utf8);
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone sets the length. This holds only because the text is well-formed, so
        // no continuation byte can start a sequence.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // For example, U+1F511 minus 0x10000 is 0xF511, which gives a high unit of 0xD800 + 0x3D =
        // 0xD83D and a low unit of 0xDC00 + 0x111 = 0xDD11.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

std::string to_utf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Going through char16_t reads each unit as an unsigned 16-bit value.
        const char32_t c = static_cast<char16_t>(wide[i]);
        // A pair needs a high unit directly followed by a low one, and the index then skips the
        // low unit it has used.
        if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
            const char32_t low = static_cast<char16_t>(wide[++i]);
            append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace quib::windows_platform
