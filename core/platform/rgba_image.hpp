#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quib::platform {

// Pixels as the clipboard and the PNG codec exchange them: rows top to
// bottom, 4 bytes per pixel in the order red, green, blue, alpha.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const RgbaImage&) const = default;
};

// Bounds on an image that is decoded: beyond them it is refused unread.
struct ImageLimits {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    std::size_t max_pixel_bytes = 0;  // width × height × 4
};

}  // namespace quib::platform
