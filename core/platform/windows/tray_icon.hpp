#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quib::windows_platform {

// The tray icon compiled into the program: a 64 × 64 RGBA PNG (the same
// picture as on Linux).
extern const unsigned char tray_icon_png[];
extern const std::size_t tray_icon_png_size;

inline std::span<const std::uint8_t> tray_icon() { return {tray_icon_png, tray_icon_png_size}; }

}  // namespace quib::windows_platform
