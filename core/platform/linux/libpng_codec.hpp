#pragma once

#include "core/platform/png_codec.hpp"

namespace quib::linux_platform {

// PNG through libpng. Decoding checks the header against the limits before
// it allocates anything for the pixels, and caps the memory of ancillary
// chunks, so a hostile file costs no more than the limits allow.
class LibpngCodec final : public platform::PngCodec {
public:
    std::optional<std::vector<std::uint8_t>> encode(const platform::RgbaImage& image) override;
    Result<platform::RgbaImage> decode(std::span<const std::uint8_t> png,
                                                          const platform::ImageLimits& limits,
                                                          platform::PngInput input) override;
};

}  // namespace quib::linux_platform
