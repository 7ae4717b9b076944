#pragma once

#include "core/platform/rgba_image.hpp"

namespace quib::desktop {

// How large a clipboard image may be for the program to decode it at all,
// whether it is read from the clipboard or placed there for another device:
// 16384 pixels per side and 256 MiB of RGBA pixel data. Another device may
// share a PNG that decodes far beyond what the watcher reports (a 4000 × 3000
// screenshot holds 48 MB of pixels), so both directions take the same bounds.
inline constexpr platform::ImageLimits kClipboardImageLimits{16384, 16384, 256u << 20};

}  // namespace quib::desktop
