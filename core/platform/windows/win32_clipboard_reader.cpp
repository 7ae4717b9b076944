#include "core/platform/windows/win32_clipboard_reader.hpp"

#include "core/platform/windows/clipboard_formats.hpp"
#include "core/platform/windows/clipboard_session.hpp"
#include "core/platform/windows/dib_image.hpp"

namespace quib::windows_platform {

std::optional<std::string> Win32ClipboardReader::read_text() {
    ClipboardSession clipboard(nullptr);
    return clipboard.unicode_text();
}

std::optional<platform::RgbaImage> Win32ClipboardReader::read_image(const platform::ImageLimits& limits) {
    std::optional<std::vector<std::uint8_t>> png;
    std::optional<std::vector<std::uint8_t>> dib;
    {
        // Decoding happens after the clipboard is free for others again.
        ClipboardSession clipboard(nullptr);
        if (!clipboard.opened()) return std::nullopt;
        png = clipboard.bytes(named_format(kPngFormat));
        if (!png) dib = clipboard.bytes(CF_DIBV5);
        if (!png && !dib) dib = clipboard.bytes(CF_DIB);
    }
    if (png) {
        auto decoded = png_.decode(*png, limits, platform::PngInput::AnyConverted);
        if (decoded) return std::move(decoded).value();
        return std::nullopt;
    }
    if (dib) return rgba_from_dib(*dib, limits);
    return std::nullopt;
}

bool Win32ClipboardReader::marked_secret() {
    return IsClipboardFormatAvailable(named_format(kExcludeFromMonitoringFormat)) != FALSE;
}

}  // namespace quib::windows_platform
