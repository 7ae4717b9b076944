/*
 * Puts text and images on the Windows clipboard through replace_clipboard. A hidden owner window,
 * created at construction, lets the program tell later whether the clipboard still holds what it
 * wrote. Text goes as CF_UNICODETEXT, and secret text gets three extra marking formats. Images go
 * as a DIB, plus a PNG when encoding succeeds.
 */
#include "core/platform/windows/win32_clipboard.hpp"

#include <array>
#include <vector>

#include "core/platform/windows/clipboard_formats.hpp"
#include "core/platform/windows/clipboard_session.hpp"
#include "core/platform/windows/dib_image.hpp"
#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {
namespace {

// Views count elements as raw bytes without copying, so the span is valid only while the data
// lives.
template <typename T>
std::span<const std::uint8_t> bytes_of(const T* data, std::size_t count) {
    return {reinterpret_cast<const std::uint8_t*>(data), count * sizeof(T)};
}

}  // namespace

Win32Clipboard::Win32Clipboard(platform::PngCodec& png)
    : png_(png), reader_(png), owner_(L"QuibClipboardOwner", L"QuibClipboardOwner", nullptr) {}

Status Win32Clipboard::write_secret_text(std::string_view text) { return write_unicode_text(text, true); }

Status Win32Clipboard::write_text(std::string_view text) { return write_unicode_text(text, false); }

Status Win32Clipboard::write_unicode_text(std::string_view text, bool secret) {
    std::wstring wide = to_utf16(text);
    static constexpr DWORD kNo = 0;
    // Using wide.size() + 1 includes the terminating null in the copied bytes.
    std::vector<ClipboardSession::Item> items{{CF_UNICODETEXT, bytes_of(wide.c_str(), wide.size() + 1)}};
    if (secret) {
        for (const wchar_t* mark : {kExcludeFromMonitoringFormat, kHistoryFormat, kCloudFormat}) {
            // Each mark carries one DWORD of 0, taken from a static so that its bytes outlive the
            // items.
            items.push_back({named_format(mark), bytes_of(&kNo, 1)});
        }
    }
    Status written = replace_clipboard(owner_.handle(), items);
    // This zeroing must come after replace_clipboard, because the text item's span points into
    // wide.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return written;
}

Status Win32Clipboard::write_image(const platform::RgbaImage& image) {
    const std::vector<std::uint8_t> dib = dib_from_rgba(image);
    if (dib.empty()) return CoreError::other("the image holds no pixels");
    const auto png = png_.encode(image);
    std::vector<ClipboardSession::Item> items{{CF_DIBV5, dib}};
    // The DIB is always offered; the PNG is added only when encoding succeeds, and its absence
    // does not fail the write.
    if (png) items.push_back({named_format(kPngFormat), *png});
    return replace_clipboard(owner_.handle(), items);
}

void Win32Clipboard::empty() {
    (void)replace_clipboard(owner_.handle(), {});
}

// Compares the clipboard's owner with the hidden window, and gives false when that window has no
// handle.
bool Win32Clipboard::owns_content() const {
    return owner_.handle() != nullptr && GetClipboardOwner() == owner_.handle();
}

}  // namespace quib::windows_platform
