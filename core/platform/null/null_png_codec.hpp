#pragma once

#include "core/platform/png_codec.hpp"

namespace quib::platform {

// For programs that handle no images: nothing is encoded, every file refused.
class NullPngCodec final : public PngCodec {
public:
    std::optional<std::vector<std::uint8_t>> encode(const RgbaImage&) override { return std::nullopt; }
    Result<RgbaImage> decode(std::span<const std::uint8_t>, const ImageLimits&, PngInput) override {
        return CoreError::other("this program handles no images");
    }
};

}  // namespace quib::platform
