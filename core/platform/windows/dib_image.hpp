#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/platform/rgba_image.hpp"

namespace quib::windows_platform {

// A packed device-independent bitmap as the clipboard holds it (CF_DIB,
// CF_DIBV5): a header, bit masks when it has them, then the rows. Reads
// 24- and 32-bit pixels, bottom-up or top-down, plain or with bit fields; no
// value for other layouts, damaged data or an image beyond `limits`. A 32-bit
// bitmap whose alpha is zero throughout counts as opaque: that is how most
// programs leave the byte they do not use.
std::optional<platform::RgbaImage> rgba_from_dib(std::span<const std::uint8_t> dib,
                                                 const platform::ImageLimits& limits);

// The pixels as a CF_DIBV5: a version-5 header with explicit masks for
// red, green, blue and alpha, 32 bits per pixel, rows bottom-up (the order
// the most programs read right). Empty when the image holds no pixels or
// its size does not match width × height × 4.
std::vector<std::uint8_t> dib_from_rgba(const platform::RgbaImage& image);

}  // namespace quib::windows_platform
