#pragma once

#include <windows.h>

#include "core/platform/rgba_image.hpp"

namespace quib::windows_platform {

// An icon with the image's colours and transparency; null when it cannot be
// made. The caller destroys it.
HICON icon_from_rgba(const platform::RgbaImage& image);

}  // namespace quib::windows_platform
