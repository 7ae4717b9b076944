#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/result.hpp"
#include "core/platform/rgba_image.hpp"

namespace quib::platform {

// Which PNG files a decode accepts.
enum class PngInput {
    RgbaOnly,      // colour type RGBA with 8 bits per channel, nothing else
    AnyConverted,  // any valid PNG, converted to RGBA with 8 bits per channel
};

// PNG files to and from RGBA pixels.
class PngCodec {
public:
    virtual ~PngCodec() = default;

    // A non-interlaced PNG of colour type RGBA, 8 bits per channel; no value
    // when the image cannot be encoded (no pixels, or a size that does not
    // match width × height × 4).
    virtual std::optional<std::vector<std::uint8_t>> encode(const RgbaImage& image) = 0;

    // The file's pixels, or the reason it was refused (not a PNG, damaged,
    // of another layout than `input` allows, or beyond `limits`).
    virtual Result<RgbaImage> decode(std::span<const std::uint8_t> png, const ImageLimits& limits,
                                     PngInput input) = 0;
};

}  // namespace quib::platform
