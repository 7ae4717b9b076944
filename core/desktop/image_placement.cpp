/*
 * Decodes Base64 PNG text into RGBA pixels and puts them on the clipboard, calling the optional
 * hook with the pixels first. Nothing reaches the clipboard unless both decoding steps succeed.
 */
#include "core/desktop/image_placement.hpp"

#include <variant>

#include "core/common/base64.hpp"

namespace quib::desktop {

Result<OrderedJson> clip_place_image(platform::Clipboard& clipboard, platform::PngCodec& png,
                                     std::string_view png_b64,
                                     const std::function<void(const platform::RgbaImage&)>& placing) {
    auto bytes = base64_decode(png_b64);
    // A Base64 error and a codec refusal return the same "bad png", so callers cannot tell them
    // apart.
    if (std::holds_alternative<Base64Error>(bytes)) return CoreError::other("bad png");
    auto image = png.decode(std::get<Bytes>(bytes), kClipboardImageLimits, platform::PngInput::RgbaOnly);
    if (!image) return CoreError::other("bad png");
    const auto& pixels = image.value();
    if (placing) placing(pixels);
    if (auto written = clipboard.write_image(pixels); !written) {
        return CoreError::other("clipboard image: " + written.error().message);
    }
    return OrderedJson(nullptr);
}

}  // namespace quib::desktop
