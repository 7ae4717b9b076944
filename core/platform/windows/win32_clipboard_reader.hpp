#pragma once

#include "core/platform/clipboard.hpp"
#include "core/platform/png_codec.hpp"

namespace quib::windows_platform {

// Reads the clipboard on the calling thread. Texts come from CF_UNICODETEXT
// (which Windows also makes from the ANSI formats). Images come from the
// registered format "PNG" when a program offers it (it keeps the alpha
// channel), else from CF_DIBV5 or CF_DIB (which Windows also makes from a
// plain bitmap). What a program marks with
// "ExcludeClipboardContentFromMonitorProcessing" counts as a secret.
class Win32ClipboardReader final : public platform::ClipboardReader {
public:
    explicit Win32ClipboardReader(platform::PngCodec& png) : png_(png) {}

    std::optional<std::string> read_text() override;
    std::optional<platform::RgbaImage> read_image(const platform::ImageLimits& limits) override;
    bool marked_secret() override;

private:
    platform::PngCodec& png_;
};

}  // namespace quib::windows_platform
