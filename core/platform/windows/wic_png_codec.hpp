#pragma once

#include "core/platform/png_codec.hpp"

namespace quib::windows_platform {

// PNG files through the Windows Imaging Component. Callable from any thread:
// each call sets up COM for itself. The layout and the size are judged from
// the file's header before any pixel is decoded.
class WicPngCodec final : public platform::PngCodec {
public:
    std::optional<std::vector<std::uint8_t>> encode(const platform::RgbaImage& image) override;
    Result<platform::RgbaImage> decode(std::span<const std::uint8_t> png, const platform::ImageLimits& limits,
                                       platform::PngInput input) override;
};

}  // namespace quib::windows_platform
