#pragma once

#include "core/platform/clipboard.hpp"
#include "core/platform/png_codec.hpp"
#include "core/platform/windows/handled_window.hpp"
#include "core/platform/windows/win32_clipboard_reader.hpp"

namespace quib::windows_platform {

// The Windows clipboard as this program writes it. What is written stays on
// the clipboard after the program ends. A secret goes as CF_UNICODETEXT
// together with the three marks of clipboard_formats.hpp in the same
// transaction; an image goes as CF_DIBV5 and as "PNG". A message-only window
// of its own owns what it writes. Make it on the thread that runs the
// message loop (it is destroyed there); its calls work from any thread.
class Win32Clipboard final : public platform::Clipboard {
public:
    explicit Win32Clipboard(platform::PngCodec& png);

    std::optional<std::string> read_text() override { return reader_.read_text(); }
    std::optional<platform::RgbaImage> read_image(const platform::ImageLimits& limits) override {
        return reader_.read_image(limits);
    }
    bool marked_secret() override { return reader_.marked_secret(); }
    Status write_secret_text(std::string_view text) override;
    Status write_text(std::string_view text) override;
    Status write_image(const platform::RgbaImage& image) override;
    void empty() override;

    // Whether what the clipboard holds was written by this clipboard.
    bool owns_content() const;

private:
    Status write_unicode_text(std::string_view text, bool secret);

    platform::PngCodec& png_;
    Win32ClipboardReader reader_;
    HandledWindow owner_;
};

}  // namespace quib::windows_platform
